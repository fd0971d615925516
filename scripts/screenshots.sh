#!/usr/bin/env bash
# Takes the README's screenshots of the real program under Xvfb into docs/screenshots/:
# English, each window with mutter's title bar.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILMARO_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh" screenshots
"$root/scripts/build.sh"
# A screen with room for the Switches window and its title bar.
QUILMARO_XVFB_SCREEN=1440x960x24 "$root/tests/servers/with-servers.sh" \
    python3 "$root/tests/e2e/screenshots.py" "$build/quilmaro" "$root/docs/screenshots"
