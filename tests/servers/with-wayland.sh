#!/usr/bin/env bash
# Runs a command on a private Wayland desktop (see wayland.sh), stopped by process id
# afterwards whatever the outcome. Exits 77 (a skip for CTest) with a message where the
# desktop's packages are not installed.
#   with-wayland.sh gnome|gnome-shell|kde COMMAND [ARGS...]
# The command sees the desktop's variables (WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS,
# XDG_RUNTIME_DIR, HOME...), QUILMARO_WAYLAND_DIR (the rig's folder) and, on GNOME,
# QUILMARO_WAYLAND_KEEPER (the pid to send SIGUSR1 for pointer focus).
set -euo pipefail
servers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop=${1:?usage: with-wayland.sh gnome|gnome-shell|kde COMMAND [ARGS...]}
shift

if ! "$servers/wayland.sh" available "$desktop"; then
    echo "SKIPPED: the $desktop Wayland rig's packages are not installed (scripts/install-deps.sh test)"
    exit 77
fi
dir=$(mktemp -d "${QUILMARO_TEST_TMP:-${TMPDIR:-/tmp}}/wayland-$desktop.XXXXXX")
cleanup() { "$servers/wayland.sh" stop "$dir" || true; }
trap cleanup EXIT INT TERM
"$servers/wayland.sh" start "$desktop" "$dir"
unset DISPLAY
set -a
. "$dir/env"
set +a
export QUILMARO_WAYLAND_DIR=$dir
[ -f "$dir/keeper.pid" ] && export QUILMARO_WAYLAND_KEEPER=$(cat "$dir/keeper.pid")
"$@"
