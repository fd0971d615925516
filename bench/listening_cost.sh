#!/usr/bin/env bash
# Prints what listening costs on each private sound server the machine can start
# (PulseAudio, PipeWire's own interface), each figure beside its goal: wake-ups, the whole
# cost against the server's own recording client, press to click, peak memory. About three
# minutes a server. Needs a build (scripts/build.sh).
#   listening_cost.sh [--server pulse|pipewire] [presses]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILMARO_BUILD_DIR:-$root/build}
exec "$root/tests/servers/with-servers.sh" python3 "$root/bench/listening_cost.py" \
    "$build/quilmaro" "$build/tests/e2e/x_recorder" "$@"
