#!/usr/bin/env bash
# Builds and runs the whole test suite: installs dependencies and the plug-in
# (as scripts/install.sh does), builds the tests against the same build, runs
# the engine tests again unoptimised under AddressSanitizer and
# UndefinedBehaviorSanitizer, gives the XML readers a short fuzz run, then runs
# every test with CTest.
# Run it as your normal user, as install.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/as-user.sh"
run_as_invoking_user "$root/scripts/test.sh" "$@"
export OZL_BUILD_DIR="${OZL_BUILD_DIR:-$root/build/release}"
jobs="$(nproc)"

"$root/scripts/install.sh"
cmake --build "$OZL_BUILD_DIR" -j "$jobs"

# Sanitizers: the engine has no framework, so this build is small. It is
# unoptimised (-O0), so the engine's tests also run where every function that
# is not always inlined is a real call: a vector loop that handed a wide
# vector across its builds would fail here, not in the Release build.
sanitized="$root/build/sanitize"
cmake -S "$root" -B "$sanitized" -DCMAKE_BUILD_TYPE=Debug \
    -DOZL_WITH_PLUGIN=OFF -DOZL_WITH_BENCH=OFF -DOZL_SANITIZE=ON
cmake --build "$sanitized" -j "$jobs"
# Reports name functions and lines only with the symbolizer (Debian's llvm-14).
if symbolizer="$(command -v llvm-symbolizer || command -v llvm-symbolizer-14)"; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$sanitized" -j "$jobs" --output-on-failure --timeout 600

# A short libFuzzer run over the XML readers (state and preset documents).
fuzz="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOZL_WITH_PLUGIN=OFF -DOZL_WITH_BENCH=OFF -DOZL_FUZZ=ON
cmake --build "$fuzz" --target ozl_state_fuzz -j "$jobs"
mkdir -p "$fuzz/corpus"
# Its progress goes to a log; one line sums it up (and names a crashing input).
log="$fuzz/fuzz.log"
status=0
"$fuzz/tests/fuzz/ozl_state_fuzz" -dict="$root/tests/fuzz/state.dict" -timeout=10 -artifact_prefix="$fuzz/" \
    -max_total_time="${OZL_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 "$fuzz/corpus" "$root/tests/fuzz/seeds" \
    > "$log" 2>&1 || status=$?
runs="$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)"
coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d ' ' -f 2)"
if [ "$status" -ne 0 ]; then
    input="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)"
    echo "Fuzz: FAILED (exit $status), coverage ${coverage:-?} edges, crashing input: ${input:-none written}; log: $log"
    exit 1
fi
echo "Fuzz: ${runs:-?} runs, coverage ${coverage:-?} edges, no crash; log: $log"

# The editor tests and the hosted editor tests need an X display and fail
# without one; a virtual one serves when there is none.
run=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    run=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
"${run[@]}" ctest --test-dir "$OZL_BUILD_DIR" -j "$jobs" --output-on-failure --timeout 900
