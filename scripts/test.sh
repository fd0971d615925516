#!/usr/bin/env bash
# Installs what is needed, builds, starts the servers the tests need (Xvfb and a
# private PulseAudio daemon with a FIFO microphone), runs every test, and stops the
# servers by process id afterwards, whatever the outcome.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
servers=$root/tests/servers

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quilmaro-tests.XXXXXX")
cleanup() {
    # Every daemon a test started under $tmp is stopped too, even if the test crashed.
    while IFS= read -r pidfile; do
        "$servers/pulse.sh" stop "$(dirname "$pidfile")" || true
    done < <(find "$tmp" -name pulse.pid 2>/dev/null)
    "$servers/xvfb.sh" stop "$tmp/x" || true
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

"$servers/xvfb.sh" start "$tmp/x"
"$servers/pulse.sh" start "$tmp/pulse"

export $("$servers/xvfb.sh" env "$tmp/x")
export $("$servers/pulse.sh" env "$tmp/pulse")
export QUILMARO_TEST_PULSE_DIR=$tmp/pulse  # the shared daemon; its microphone is mic.fifo
export QUILMARO_TEST_TMP=$tmp               # tests put their own servers and files here
export QUILMARO_TEST_SERVERS=$servers
export XDG_RUNTIME_DIR=$tmp/runtime XDG_CONFIG_HOME=$tmp/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

ctest --test-dir "${QUILMARO_BUILD_DIR:-$root/build}" --output-on-failure --timeout 600 "$@"
