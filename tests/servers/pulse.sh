#!/usr/bin/env bash
# A private PulseAudio daemon whose default source is a FIFO microphone.
#   pulse.sh start DIR   start it in DIR (created if missing); prints nothing on success
#   pulse.sh stop DIR    stop the daemon started in DIR, by its process id
#   pulse.sh env DIR     print the client variables (PULSE_SERVER=..., PULSE_COOKIE=...)
# The microphone is DIR/mic.fifo: u8, 11025 frames/s, stereo. Write whole frames only.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/stopping.sh"

cmd=${1:?usage: pulse.sh start|stop|env DIR}
dir=${2:?usage: pulse.sh start|stop|env DIR}

client_env() {
    echo "PULSE_SERVER=unix:$dir/native"
    echo "PULSE_COOKIE=$dir/cookie"
}

case "$cmd" in
start)
    mkdir -p "$dir/run"
    # The pipe module fails silently on an existing path.
    rm -f "$dir/mic.fifo" "$dir/native"
    cat >"$dir/pa.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-pipe-source source_name=fifo_mic file=$dir/mic.fifo format=u8 rate=11025 channels=2
load-module module-null-sink sink_name=null_out
set-default-source fifo_mic
set-default-sink null_out
PA
    env -u DISPLAY HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/run" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
        pulseaudio -n -F "$dir/pa.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --log-target=file:"$dir/pa.log" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/pulse.pid"
    for _ in $(seq 1 100); do
        if env PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/cookie" \
            pactl info 2>/dev/null | grep -q '^Default Source: fifo_mic$'; then
            exit 0
        fi
        kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null || break
        sleep 0.1
    done
    echo "pulse.sh: the private PulseAudio daemon did not come up; see $dir/pa.log" >&2
    "$0" stop "$dir" || true
    exit 1
    ;;
stop)
    stop_pid_files "$dir" pulse
    ;;
env)
    client_env
    ;;
*)
    echo "usage: pulse.sh start|stop|env DIR" >&2
    exit 2
    ;;
esac
