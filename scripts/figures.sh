#!/usr/bin/env bash
# Measures and prints the program's figures (latency, CPU, memory) through real
# servers: Xvfb and a private PulseAudio daemon. Not a test; takes about a minute.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
servers=$root/tests/servers
build=${QUILMARO_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quilmaro-figures.XXXXXX")
cleanup() {
    while IFS= read -r pidfile; do
        "$servers/pulse.sh" stop "$(dirname "$pidfile")" || true
    done < <(find "$tmp" -name pulse.pid 2>/dev/null)
    "$servers/xvfb.sh" stop "$tmp/x" || true
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM
"$servers/xvfb.sh" start "$tmp/x"
export $("$servers/xvfb.sh" env "$tmp/x")
export QUILMARO_TEST_TMP=$tmp QUILMARO_TEST_SERVERS=$servers
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

python3 "$root/tests/e2e/figures.py" "$build/quilmaro" "$build/tests/e2e/x_recorder" "$@"
