#!/usr/bin/env bash
# A private headless sway desktop for tests: the compositor (which refuses to run as
# root) as the unprivileged user nobody in a folder of its own, and a private session
# bus that activates nothing, so no remote-desktop portal answers there.
#   sway.sh start DIR      start it; its variables go to DIR/env
#   sway.sh stop DIR       stop everything it started, by process id
#   sway.sh available      exit 0 when the packages are installed
# The test process stays root: WAYLAND_DISPLAY names the socket by its full path, and
# XDG_RUNTIME_DIR is a folder of root's own.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/stopping.sh"
cmd=${1:?usage: sway.sh start DIR | stop DIR | available}
user=nobody

available() {
    command -v sway && command -v setpriv && command -v dbus-daemon
} >/dev/null 2>&1

start() {
    local dir=$1 uid gid
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    chmod 755 "$dir"
    mkdir -p "$dir/sway-run" "$dir/sway-home" "$dir/run" "$dir/home"
    chown "$uid:$gid" "$dir/sway-run" "$dir/sway-home"
    # Root reaches the socket through the folder; nobody else does.
    chmod 711 "$dir/sway-run"
    chmod 700 "$dir/run"
    cat >"$dir/sway.config" <<CONF
output * bg #303030 solid_color
default_border none
focus_follows_mouse no
# Where X clients reach Xwayland, which sway starts on the first one.
exec sh -c 'echo "\$DISPLAY" > ${dir}/sway-run/x-display'
CONF
    chmod 644 "$dir/sway.config"
    local out
    out=$(dbus-daemon --config-file="$(dirname "${BASH_SOURCE[0]}")/private-bus.conf" --address="unix:dir=$dir" --print-address=1 --print-pid=1 --fork)
    echo "$out" | sed -n 2p >"$dir/bus.pid"
    (cd "$dir" && exec setpriv --reuid="$uid" --regid="$gid" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$dir/sway-home" XDG_RUNTIME_DIR="$dir/sway-run" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        WLR_HEADLESS_OUTPUTS=1 \
        sway -c "$dir/sway.config") </dev/null >"$dir/compositor.log" 2>&1 &
    echo $! >"$dir/compositor.pid"
    local socket=
    for _ in $(seq 1 600); do
        socket=$(find "$dir/sway-run" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)
        [ -n "$socket" ] && break
        kill -0 "$(cat "$dir/compositor.pid")" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$socket" ]; then
        echo "sway.sh: sway did not come up; see $dir/compositor.log" >&2
        return 1
    fi
    cat >"$dir/env" <<ENV
DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
XDG_RUNTIME_DIR=$dir/run
HOME=$dir/home
WAYLAND_DISPLAY=$socket
XDG_SESSION_TYPE=wayland
XDG_CURRENT_DESKTOP=sway
ENV
}

stop() {
    stop_pid_files "$1" compositor bus
}

case "$cmd" in
start)
    dir=${2:?}
    if ! start "$dir"; then
        stop "$dir"
        exit 1
    fi
    ;;
stop) stop "${2:?}" ;;
available) available ;;
*) echo "usage: sway.sh start DIR | stop DIR | available" >&2; exit 2 ;;
esac
