#!/usr/bin/env bash
# Renders the two pictures of the window the README shows, the main view and
# the Advanced panel at 100 % (1200 x 750), and copies them into docs/.
# They come from the editor test that renders the whole view after a few
# seconds of loud programme, run alone on a virtual display, so the pictures
# always show the interface as the code draws it. Builds (Release) what it
# needs first; the build dependencies must be there (scripts/deps.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OZL_BUILD_DIR:-$root/build/release}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target ozl_editor_tests -j "$jobs"

shots="$build/editor-shots"
rm -f "$shots/main-view-standard.png" "$shots/main-view-standard-advanced.png"
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/ozl_editor_tests" \
    --gtest_filter='MainViewPaint.WholeViewInBothPalettesWithThePanelClosedAndOpen'

mkdir -p "$root/docs"
cp "$shots/main-view-standard.png" "$root/docs/main-view.png"
cp "$shots/main-view-standard-advanced.png" "$root/docs/advanced-panel.png"
echo "Pictures: $root/docs/main-view.png, $root/docs/advanced-panel.png"
