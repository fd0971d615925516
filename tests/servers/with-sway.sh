#!/usr/bin/env bash
# Runs a command on a private headless sway desktop (see sway.sh), stopped by process id
# afterwards whatever the outcome. Exits 77 (a skip for CTest) with a message where sway
# is not installed.
#   with-sway.sh COMMAND [ARGS...]
# The command sees the desktop's variables (WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS,
# XDG_RUNTIME_DIR, HOME...) and QUILMARO_WAYLAND_DIR (the rig's folder).
set -euo pipefail
servers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! "$servers/sway.sh" available; then
    echo "SKIPPED: sway is not installed (scripts/install-deps.sh test)"
    exit 77
fi
# Not under QUILMARO_TEST_TMP: the compositor's user must be able to reach its folder.
dir=$(mktemp -d "${TMPDIR:-/tmp}/quilmaro-sway.XXXXXX")
cleanup() {
    "$servers/sway.sh" stop "$dir" || true
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM
"$servers/sway.sh" start "$dir"
set -a
. "$dir/env"
set +a
unset DISPLAY
export QUILMARO_WAYLAND_DIR=$dir
"$@"
