#!/usr/bin/env bash
# Runs a command with the servers that tests and measurements need: Xvfb and a private
# sound server whose default source is a FIFO microphone (PulseAudio where its daemon is
# installed, otherwise a PipeWire session). All are stopped by process id afterwards,
# whatever the outcome, and so is every server that the command started under
# $QUILMARO_TEST_TMP, even if it crashed.
#   with-servers.sh COMMAND [ARGS...]
# The command sees DISPLAY, PULSE_SERVER and PULSE_COOKIE (the shared server),
# QUILMARO_TEST_PULSE_DIR (its directory; the microphone is mic.fifo there),
# QUILMARO_TEST_SOUND_SERVERS (the kinds of sound server this machine can start, each the
# name of its script here: "pulse pipewire", or one of them), QUILMARO_TEST_TMP (a scratch
# folder), QUILMARO_TEST_SERVERS (this folder), and its own XDG_RUNTIME_DIR and
# XDG_CONFIG_HOME.
set -euo pipefail
servers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quilmaro-servers.XXXXXX")
cleanup() {
    while IFS= read -r pidfile; do
        "$servers/pulse.sh" stop "$(dirname "$pidfile")" || true
    done < <(find "$tmp" -name pulse.pid 2>/dev/null)
    while IFS= read -r pidfile; do
        "$servers/pipewire.sh" stop "$(dirname "$pidfile")" || true
    done < <(find "$tmp" -name dbus.pid 2>/dev/null)
    "$servers/xvfb.sh" stop "$tmp/x" || true
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# A PipeWire desktop has no PulseAudio daemon (installing one would remove its sound).
kinds=()
command -v pulseaudio >/dev/null && kinds+=(pulse)
command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null &&
    command -v wireplumber >/dev/null && kinds+=(pipewire)
if [ ${#kinds[@]} -eq 0 ]; then
    echo "with-servers.sh: neither pulseaudio nor pipewire, pipewire-pulse and wireplumber are installed" >&2
    exit 1
fi
export QUILMARO_TEST_SOUND_SERVERS="${kinds[*]}"

"$servers/xvfb.sh" start "$tmp/x"
"$servers/${kinds[0]}.sh" start "$tmp/pulse"

export $("$servers/xvfb.sh" env "$tmp/x")
export $("$servers/${kinds[0]}.sh" env "$tmp/pulse")
export QUILMARO_TEST_PULSE_DIR=$tmp/pulse
export QUILMARO_TEST_TMP=$tmp
export QUILMARO_TEST_SERVERS=$servers
export XDG_RUNTIME_DIR=$tmp/runtime XDG_CONFIG_HOME=$tmp/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

"$@"
