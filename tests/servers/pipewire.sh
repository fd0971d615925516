#!/usr/bin/env bash
# A private PipeWire session (pipewire, WirePlumber, pipewire-pulse on a private session
# bus) serving the PulseAudio protocol, whose default source is a FIFO microphone.
#   pipewire.sh start DIR   start it in DIR (created if missing); prints nothing on success
#   pipewire.sh stop DIR    stop every daemon started in DIR, each by its process id
#   pipewire.sh env DIR     print the client variables (PULSE_SERVER=..., PULSE_COOKIE=...,
#                           PIPEWIRE_RUNTIME_DIR=...: its own socket is DIR/run/pipewire-0)
# The microphone is DIR/mic.fifo: u8, 11025 frames/s, stereo, as with pulse.sh. The graph
# runs at 48 kHz (PipeWire's default), so samples arrive resampled; PW_RATE=11025 runs it
# at the microphone's rate instead. Unlike PulseAudio, the pipe source plays silence while
# nothing is written.
set -euo pipefail
servers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$servers/stopping.sh"

cmd=${1:?usage: pipewire.sh start|stop|env DIR}
dir=${2:?usage: pipewire.sh start|stop|env DIR}
daemons=(pipewire-pulse wireplumber pipewire dbus)  # in stopping order

client_env() {
    echo "PULSE_SERVER=unix:$dir/native"
    echo "PULSE_COOKIE=$dir/cookie"
    echo "PIPEWIRE_RUNTIME_DIR=$dir/run"
}

pactl_() { env PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/cookie" pactl "$@"; }

# Starts one daemon of the session with everything pointed into DIR.
launch() {
    local name=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR \
        -u PULSE_SERVER -u PULSE_SOURCE \
        HOME="$dir" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" \
        XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" \
        "$@" </dev/null >>"$dir/pa.log" 2>&1 &
    echo $! >"$dir/$name.pid"
}

# Waits up to 10 s for a command to succeed.
await() {
    local what=$1
    shift
    for _ in $(seq 1 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "pipewire.sh: $what did not come up; see $dir/pa.log" >&2
    return 1
}

default_source_is_fifo() { pactl_ info | grep -q '^Default Source: fifo_mic$'; }

start() {
    mkdir -p "$dir/run" "$dir/state" "$dir/data" \
        "$dir/config/pipewire/pipewire.conf.d" "$dir/config/pipewire/pipewire-pulse.conf.d" \
        "$dir/config/wireplumber/bluetooth.lua.d"
    chmod 700 "$dir/run"
    # The pipe module fails silently on an existing path.
    rm -f "$dir/mic.fifo" "$dir/native" "$dir/bus" "$dir/pa.log"
    cat >"$dir/config/pipewire/pipewire-pulse.conf.d/50-socket.conf" <<CONF
pulse.properties = { server.address = [ "unix:$dir/native" ] }
CONF
    rm -f "$dir/config/pipewire/pipewire.conf.d/50-rate.conf"
    if [ -n "${PW_RATE:-}" ]; then
        cat >"$dir/config/pipewire/pipewire.conf.d/50-rate.conf" <<CONF
context.properties = { default.clock.rate = $PW_RATE default.clock.allowed-rates = [ $PW_RATE ] }
CONF
    fi
    # Without a system bus WirePlumber's Bluetooth part makes it quit.
    echo '-- no Bluetooth in a headless test session' \
        >"$dir/config/wireplumber/bluetooth.lua.d/90-enable-all.lua"

    # WirePlumber quits without a session bus: the session gets a private one.
    launch dbus dbus-daemon --config-file="$servers/private-bus.conf" --address="unix:path=$dir/bus" --nofork --nopidfile
    await "the session bus" test -S "$dir/bus" || return 1
    launch pipewire pipewire
    await pipewire test -S "$dir/run/pipewire-0" || return 1
    launch wireplumber wireplumber
    launch pipewire-pulse pipewire-pulse
    await pipewire-pulse pactl_ info || return 1
    pactl_ load-module module-pipe-source source_name=fifo_mic file="$dir/mic.fifo" \
        format=u8 rate=11025 channels=2 >/dev/null
    pactl_ load-module module-null-sink sink_name=null_out >/dev/null
    # WirePlumber may pick its own default a moment later: set ours until it holds.
    for _ in $(seq 1 100); do
        pactl_ set-default-source fifo_mic >/dev/null 2>&1 || true
        pactl_ set-default-sink null_out >/dev/null 2>&1 || true
        default_source_is_fifo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "pipewire.sh: the FIFO source did not become the default; see $dir/pa.log" >&2
    return 1
}

case "$cmd" in
start)
    if ! start; then
        "$0" stop "$dir" || true
        exit 1
    fi
    ;;
stop)
    stop_pid_files "$dir" "${daemons[@]}"
    ;;
env)
    client_env
    ;;
*)
    echo "usage: pipewire.sh start|stop|env DIR" >&2
    exit 2
    ;;
esac
