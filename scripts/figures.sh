#!/usr/bin/env bash
# Measures and prints the program's figures (latency, CPU, memory) through real
# servers: Xvfb and each private sound server the machine can start (PulseAudio and
# PipeWire, the latter through its PulseAudio layer and through its own API), as a table
# with a column for each. Not a test.
#   figures.sh              latency, CPU, memory (about twenty-five minutes)
#   figures.sh --pipewire   the two PipeWire paths only, side by side (about ten minutes)
#   figures.sh --soak [M [pipewire]]   memory growth over M minutes (10) with the
#                           oscilloscope hidden, then shown; on PipeWire's own interface
#   figures.sh --latency    press to click alone: on X11, on GNOME and on sway (a few minutes)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILMARO_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh"
if [ "${1:-}" = --latency ]; then
    shift
    "$root/tests/servers/with-servers.sh" python3 "$root/tests/e2e/figures.py" --x11-latency \
        "$build/quilmaro" "$build/tests/e2e/x_recorder" "$@"
else
    "$root/tests/servers/with-servers.sh" \
        python3 "$root/tests/e2e/figures.py" "$build/quilmaro" "$build/tests/e2e/x_recorder" "$@"
fi
# The same presses on Wayland desktops (headless GNOME through its portal, headless sway
# through the virtual pointer), where their packages are installed.
[ "${1:-}" = --soak ] || [ "${1:-}" = --pipewire ] && exit 0
"$root/tests/servers/with-servers.sh" "$root/tests/servers/with-wayland.sh" gnome \
    /usr/bin/python3 "$root/tests/e2e/figures.py" --wayland "$build/quilmaro" \
    "$build/tests/wayland/wl_recorder" "$@" || [ $? = 77 ]
"$root/tests/servers/with-servers.sh" "$root/tests/servers/with-sway.sh" \
    /usr/bin/python3 "$root/tests/e2e/figures.py" --sway "$build/quilmaro" \
    "$build/tests/wayland/wl_recorder" "$@" || [ $? = 77 ]
