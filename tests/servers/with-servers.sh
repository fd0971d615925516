#!/usr/bin/env bash
# Runs a command with the servers that tests and measurements need: Xvfb and a private
# PulseAudio daemon whose default source is a FIFO microphone. Both are stopped by
# process id afterwards, whatever the outcome, and so is every daemon that the command
# started under $QUILMARO_TEST_TMP, even if it crashed.
#   with-servers.sh COMMAND [ARGS...]
# The command sees DISPLAY, PULSE_SERVER and PULSE_COOKIE (the shared daemon),
# QUILMARO_TEST_PULSE_DIR (its directory; the microphone is mic.fifo there),
# QUILMARO_TEST_TMP (a scratch folder), QUILMARO_TEST_SERVERS (this folder), and its own
# XDG_RUNTIME_DIR and XDG_CONFIG_HOME.
set -euo pipefail
servers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quilmaro-servers.XXXXXX")
cleanup() {
    while IFS= read -r pidfile; do
        "$servers/pulse.sh" stop "$(dirname "$pidfile")" || true
    done < <(find "$tmp" -name pulse.pid 2>/dev/null)
    "$servers/xvfb.sh" stop "$tmp/x" || true
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

"$servers/xvfb.sh" start "$tmp/x"
"$servers/pulse.sh" start "$tmp/pulse"

export $("$servers/xvfb.sh" env "$tmp/x")
export $("$servers/pulse.sh" env "$tmp/pulse")
export QUILMARO_TEST_PULSE_DIR=$tmp/pulse
export QUILMARO_TEST_TMP=$tmp
export QUILMARO_TEST_SERVERS=$servers
export XDG_RUNTIME_DIR=$tmp/runtime XDG_CONFIG_HOME=$tmp/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

"$@"
