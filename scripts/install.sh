#!/usr/bin/env bash
# Installs the build dependencies, builds the plug-in (Release) and installs
# "Ozra's Limiter.vst3" into ~/.vst3, where Linux hosts look for VST3 plug-ins.
# Run it as your normal user: it calls sudo for apt-get only, and the bundle
# goes to your own ~/.vst3 (run through sudo, to the ~/.vst3 of the user who
# called sudo).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/as-user.sh"
run_as_invoking_user "$root/scripts/install.sh" "$@"
build="${OZL_BUILD_DIR:-$root/build/release}"
jobs="$(nproc)"

"$root/scripts/deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target OzrasLimiter_VST3 -j "$jobs"

bundle="$build/OzrasLimiter_artefacts/Release/VST3/Ozra's Limiter.vst3"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Ozra's Limiter.vst3"
cp -R "$bundle" "$destination/"
echo "Installed: $destination/Ozra's Limiter.vst3"
