# Ending the test servers by process id, sourced by the server scripts here.

# Whether a process still runs: a zombie has ended (an orphan may wait seconds to be
# reaped, and kill -0 still reaches it).
alive() {
    [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]
}

# Ends every process given: all asked at once (SIGTERM), forced (SIGKILL) after a grace
# of up to five seconds that ends as soon as none runs.
stop_pids() {
    local pid left
    for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 1 50); do
        left=0
        for pid in "$@"; do alive "$pid" && left=1; done
        [ "$left" = 0 ] && return 0
        sleep 0.1
    done
    for pid in "$@"; do kill -9 "$pid" 2>/dev/null || true; done
}

# Ends the processes whose ids DIR/NAME.pid hold, one NAME after the other in the order
# given, and removes those files; a missing file is a process already ended.
stop_pid_files() {
    local dir=$1 name pid
    shift
    for name in "$@"; do
        [ -f "$dir/$name.pid" ] || continue
        pid=$(cat "$dir/$name.pid")
        rm -f "$dir/$name.pid"
        [ -n "$pid" ] && stop_pids "$pid"
    done
    return 0
}
