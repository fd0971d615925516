#!/usr/bin/env bash
# Builds the unit and window tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in a folder of their own (build-sanitize/, or QUILMARO_SANITIZE_DIR) and runs them.
# Any report fails the run. The suppressions (scripts/lsan.supp) are leaks inside libdbus
# and libspeechd; nothing of the program's own is suppressed.
#   sanitize.sh [GTEST_FILTER]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILMARO_SANITIZE_DIR:-$root/build-sanitize}
jobs=$(nproc 2>/dev/null || echo 2)
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

"$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DQUILMARO_BUILD_TESTS=ON -DQUILMARO_BUILD_BENCHMARKS=OFF >/dev/null

# The tests that need no server beyond an X display and a private bus they start.
tests=(
    tests/capture/capture_decode_test
    tests/capture/capture_cycle_test
    tests/switching/switching_logic_test
    tests/switching/switching_controller_test
    tests/switching/switching_wayland_keysyms_test
    tests/switching/switching_wayland_events_test
    tests/wlroots/wlroots_keymap_test
    tests/app/test_app_settings_file
    tests/app/test_app_windows
    tests/windows/windows_test
    tests/windows/desktop_notices_test
)
targets=()
for t in "${tests[@]}"; do targets+=("$(basename "$t")"); done
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# The slow unwinder at every allocation: libraries built without frame pointers break the
# fast one's stacks, and a suppression can only match a whole stack.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
failed=()
for t in "${tests[@]}"; do
    echo "== $t"
    if ! "$root/tests/servers/with-xvfb.sh" "$build/$t" --gtest_brief=1 \
        ${1:+--gtest_filter="$1"}; then
        failed+=("$t")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "sanitize.sh: failed: ${failed[*]}" >&2
    exit 1
fi
echo "sanitize.sh: every test clean under AddressSanitizer and UndefinedBehaviorSanitizer"
