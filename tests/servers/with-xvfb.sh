#!/usr/bin/env bash
# Runs a command on an X server of its own (see xvfb.sh), stopped by process id
# afterwards whatever the outcome: tests that own the pointer, the keyboard focus or the
# X connection's events run beside others this way.
#   with-xvfb.sh COMMAND [ARGS...]
# The command sees DISPLAY (the private server) and XDG_RUNTIME_DIR (a folder of its own).
set -euo pipefail
servers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

dir=$(mktemp -d "${TMPDIR:-/tmp}/quilmaro-x.XXXXXX")
cleanup() {
    "$servers/xvfb.sh" stop "$dir/x" || true
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM
"$servers/xvfb.sh" start "$dir/x"
export $("$servers/xvfb.sh" env "$dir/x")
mkdir -m 700 "$dir/runtime"
export XDG_RUNTIME_DIR=$dir/runtime
"$@"
