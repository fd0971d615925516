#!/usr/bin/env bash
# Installs what building and running need (no sound server, no test tools), builds the
# program, and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh" run
"$root/scripts/build.sh" --program-only
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Quilmaro is built (${QUILMARO_BUILD_DIR:-$root/build}/quilmaro), but there is no display to show it on: start it from a desktop session." >&2
    exit 1
fi
exec "${QUILMARO_BUILD_DIR:-$root/build}/quilmaro" "$@"
