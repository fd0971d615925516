#!/usr/bin/env bash
# A private X server for tests.
#   xvfb.sh start DIR   start Xvfb on a free display; its number goes to DIR/display
#   xvfb.sh stop DIR    stop it, by its process id
#   xvfb.sh env DIR     print DISPLAY=:N
# QUILMARO_XVFB_SCREEN sets the screen (default 1280x800x24).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/stopping.sh"

cmd=${1:?usage: xvfb.sh start|stop|env DIR}
dir=${2:?usage: xvfb.sh start|stop|env DIR}

case "$cmd" in
start)
    mkdir -p "$dir"
    rm -f "$dir/display"
    Xvfb -displayfd 3 -screen 0 "${QUILMARO_XVFB_SCREEN:-1280x800x24}" -nolisten tcp 3>"$dir/display" \
        </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 1 100); do
        if [ -s "$dir/display" ] && DISPLAY=":$(head -n1 "$dir/display")" xdpyinfo >/dev/null 2>&1; then
            exit 0
        fi
        kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || break
        sleep 0.1
    done
    echo "xvfb.sh: Xvfb did not come up; see $dir/xvfb.log" >&2
    "$0" stop "$dir" || true
    exit 1
    ;;
stop)
    stop_pid_files "$dir" xvfb
    ;;
env)
    echo "DISPLAY=:$(head -n1 "$dir/display")"
    ;;
*)
    echo "usage: xvfb.sh start|stop|env DIR" >&2
    exit 2
    ;;
esac
