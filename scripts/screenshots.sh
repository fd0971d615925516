#!/usr/bin/env bash
# Takes the README's screenshots of the real program under Xvfb into docs/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILMARO_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh" test
# The image tools are needed here only.
if ! command -v xwdtopnm >/dev/null || ! command -v xwd >/dev/null || ! command -v trayer >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends netpbm x11-apps trayer >/dev/null
fi
"$root/scripts/build.sh"
"$root/tests/servers/with-servers.sh" \
    python3 "$root/tests/e2e/screenshots.py" "$build/quilmaro" "$root/docs/screenshots"
