#!/usr/bin/env bash
# Takes the README's screenshots of the real program under Xvfb into docs/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
servers=$root/tests/servers
build=${QUILMARO_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
# The image tools are needed here only.
if ! command -v xwdtopnm >/dev/null || ! command -v xwd >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends netpbm x11-apps >/dev/null
fi
"$root/scripts/build.sh"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quilmaro-shots.XXXXXX")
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

python3 "$root/tests/e2e/screenshots.py" "$build/quilmaro" "$root/docs/screenshots"
