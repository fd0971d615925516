#!/usr/bin/env bash
# A private Wayland desktop for tests: its own session bus, a headless compositor, and
# the desktop portal with that desktop's back-end (started by the bus on first use).
#   wayland.sh start gnome|gnome-shell|kde DIR   start it; its variables go to DIR/env
#   wayland.sh stop DIR              stop everything it started, by process id
#   wayland.sh env DIR               print its variables (NAME=value lines)
#   wayland.sh available gnome|kde   exit 0 when the packages are installed
# A service file in DIR/services comes before the system's of the same name (after the
# bus's ReloadConfig): a test can keep a service from being started that way.
# GNOME is mutter --headless; a helper session holds a virtual keyboard and pointer on
# its seat (a headless seat has none until one joins) and moves the pointer 1 px on
# SIGUSR1 so that a new window under it gets pointer focus (its pid: DIR/keeper.pid).
# gnome-shell is the real GNOME Shell (--headless) with the same helper session; it needs
# a system bus, a private one that starts nothing. QUILMARO_WAYLAND_X11=1 starts GNOME's
# Xwayland too (DISPLAY and XAUTHORITY). QUILMARO_WAYLAND_LAYOUT (such as es) gives GNOME
# Shell and KDE Plasma that keyboard layout.
# KDE Plasma is kwin_wayland --virtual; QUILMARO_WAYLAND_LAYOUT (such as es) gives it
# that keyboard layout.
set -euo pipefail
servers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$servers/stopping.sh"
cmd=${1:?usage: wayland.sh start gnome|gnome-shell|kde DIR | stop DIR | env DIR | available gnome|gnome-shell|kde}

available() {
    case "$1" in
    gnome) command -v mutter && test -x /usr/libexec/xdg-desktop-portal-gnome &&
           /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' ;;
    gnome-shell) command -v gnome-shell && command -v gsettings && available gnome ;;
    kde) command -v kwin_wayland && test -x /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde ;;
    *) false ;;
    esac >/dev/null 2>&1 && test -x /usr/libexec/xdg-desktop-portal && command -v dbus-daemon >/dev/null
}

# Waits for a line in a log while its process lives: generously, as a desktop starts
# slowly on a busy machine, and without cost when it is quick.
wait_for() { # FILE PATTERN PID (up to two minutes: GNOME Shell starts slowly under load)
    for _ in $(seq 1 1200); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        kill -0 "$3" 2>/dev/null || break
        sleep 0.1
    done
    echo "wayland.sh: '$2' did not appear in $1, which says:" >&2
    tail -n 20 "$1" >&2 || true
    return 1
}

# A system bus of the rig's own (GNOME Shell needs one): no services, every call allowed.
start_system_bus() {
    local dir=$1 out
    sed -e 's|<type>session</type>|<type>system</type>|' -e '/standard_session_servicedirs/d' -e '/<servicedir>/d' \
        "$dir/bus.conf" >"$dir/system-bus.conf"
    out=$(dbus-daemon --config-file="$dir/system-bus.conf" --print-address=1 --print-pid=1 --fork)
    echo "$out" | sed -n 2p >"$dir/system-bus.pid"
    DBUS_SYSTEM_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
    export DBUS_SYSTEM_BUS_ADDRESS
    echo "DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS" >>"$dir/env"
}

start() {
    local desktop=$1 dir=$2
    mkdir -p "$dir/run" "$dir/home" "$dir/services"
    chmod 700 "$dir/run"
    cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    local out
    out=$(dbus-daemon --config-file="$dir/bus.conf" --print-address=1 --print-pid=1 --fork)
    echo "$out" | sed -n 2p >"$dir/bus.pid"
    local desktop_name=GNOME
    [ "$desktop" = kde ] && desktop_name=KDE
    cat >"$dir/env" <<ENV
DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
XDG_RUNTIME_DIR=$dir/run
HOME=$dir/home
WAYLAND_DISPLAY=quilmaro-wl
XDG_SESSION_TYPE=wayland
XDG_CURRENT_DESKTOP=$desktop_name
GDK_BACKEND=wayland
ENV
    set -a
    . "$dir/env"
    set +a
    unset DISPLAY
    # What the bus-activated portal and its back-end see.
    dbus-update-activation-environment DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR HOME \
        WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP GDK_BACKEND

    if [ "$desktop" = gnome ] || [ "$desktop" = gnome-shell ]; then
        local x11=--no-x11 compositor=mutter
        [ "${QUILMARO_WAYLAND_X11:-}" = 1 ] && x11=
        if [ "$desktop" = gnome-shell ]; then
            compositor=gnome-shell
            start_system_bus "$dir"
            [ -n "${QUILMARO_WAYLAND_LAYOUT:-}" ] &&
                gsettings set org.gnome.desktop.input-sources sources "[('xkb', '$QUILMARO_WAYLAND_LAYOUT')]"
        fi
        $compositor --headless --wayland $x11 --virtual-monitor 1280x1024 \
            --wayland-display quilmaro-wl </dev/null >"$dir/compositor.log" 2>&1 &
        echo $! >"$dir/compositor.pid"
        wait_for "$dir/compositor.log" "Using Wayland display name" "$(cat "$dir/compositor.pid")"
        if [ -z "$x11" ]; then
            wait_for "$dir/compositor.log" "Using public X11 display" "$(cat "$dir/compositor.pid")"
            sed -n 's/.*Using public X11 display \(:[0-9]*\).*/DISPLAY=\1/p' "$dir/compositor.log" |
                head -1 >>"$dir/env"
            # X clients need the cookie mutter made.
            echo "XAUTHORITY=$(ls "$dir"/run/.mutter-Xwaylandauth.* | head -1)" >>"$dir/env"
        fi
        # GNOME Shell offers its remote desktop a few seconds after its display.
        for _ in $(seq 1 600); do
            dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.RemoteDesktop 2>/dev/null |
                grep -q true && break
            sleep 0.1
        done
        /usr/bin/python3 "$servers/wayland-keeper.py" </dev/null >"$dir/keeper.log" 2>&1 &
        echo $! >"$dir/keeper.pid"
        wait_for "$dir/keeper.log" "^holding" "$(cat "$dir/keeper.pid")"
    else
        if [ -n "${QUILMARO_WAYLAND_LAYOUT:-}" ]; then
            mkdir -p "$dir/home/.config"
            printf '[Layout]\nLayoutList=%s\nUse=true\n' "$QUILMARO_WAYLAND_LAYOUT" \
                >"$dir/home/.config/kxkbrc"
        fi
        # The packaged binary carries a file capability that some containers refuse to
        # run; a copy has none.
        cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"
        XDG_CONFIG_HOME=$dir/home/.config QT_QPA_PLATFORM=offscreen "$dir/kwin_wayland" --virtual --socket quilmaro-wl \
            --width 1280 --height 1024 --no-lockscreen --no-global-shortcuts --no-kactivities \
            </dev/null >"$dir/compositor.log" 2>&1 &
        echo $! >"$dir/compositor.pid"
        for _ in $(seq 1 600); do
            [ -S "$dir/run/quilmaro-wl" ] && return 0
            kill -0 "$(cat "$dir/compositor.pid")" 2>/dev/null || break
            sleep 0.1
        done
        echo "wayland.sh: kwin_wayland did not come up; see $dir/compositor.log" >&2
        return 1
    fi
}

# The processes connected to the rig's bus: the compositor, the keeper and whatever the
# bus started (portals, AT-SPI), which the bus does not keep as its children.
bus_clients() {
    local address=$1 name
    for name in $(dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus \
                      /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null |
                  sed -n 's/^ *string "\(:[^"]*\)"$/\1/p'); do
        dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
            sed -n 's/^ *uint32 \([0-9]*\)$/\1/p'
    done
}

# The processes started inside the rig that no longer show on its bus, such as a child
# GNOME Shell forked that hung before it could run its program (seen under load, left
# behind with the desktop's command line): they carry the rig's runtime folder. This
# script and those that called it carry it too, and are left alone.
rig_orphans() {
    local dir=$1 pid ours=" " up=$$
    while [ -n "$up" ] && [ "$up" -gt 1 ]; do
        ours+="$up "
        up=$(awk '{print $4}' "/proc/$up/stat" 2>/dev/null || true)
    done
    for pid in $(grep -lzxF "XDG_RUNTIME_DIR=$dir/run" /proc/[0-9]*/environ 2>/dev/null |
                 cut -d/ -f3); do
        [[ "$ours" == *" $pid "* ]] || echo "$pid"
    done
    return 0
}

stop() {
    local dir=$1 pids=() name address
    [ -f "$dir/env" ] && address=$(sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p' "$dir/env")
    if [ -n "${address:-}" ] && [ -f "$dir/bus.pid" ]; then
        for pid in $(bus_clients "$address"); do
            [ "$pid" != "$$" ] && pids+=("$pid")
        done
    fi
    for pid in $(rig_orphans "$dir"); do pids+=("$pid"); done
    for name in keeper compositor bus system-bus; do
        [ -f "$dir/$name.pid" ] && pids+=("$(cat "$dir/$name.pid")")
        rm -f "$dir/$name.pid"
    done
    [ ${#pids[@]} -gt 0 ] && stop_pids $(printf '%s\n' "${pids[@]}" | sort -u)
    return 0
}

case "$cmd" in
start)
    desktop=${2:?} dir=${3:?}
    # A desktop that hangs as it starts (GNOME Shell once left every call unanswered for
    # two minutes on a machine running three test suites) is started once more afresh.
    for try in 1 2; do
        start "$desktop" "$dir" && exit 0
        echo "wayland.sh: the $desktop desktop did not come up (try $try of 2); its log ends:" >&2
        tail -n 30 "$dir/compositor.log" >&2 || true
        stop "$dir"
        rm -rf "$dir/run" "$dir/home" "$dir/services" "$dir"/*.log "$dir"/*.conf "$dir/env"
    done
    exit 1
    ;;
stop) stop "${2:?}" ;;
env) cat "${2:?}/env" ;;
available) available "${2:?}" ;;
*) echo "usage: wayland.sh start gnome|gnome-shell|kde DIR | stop DIR | env DIR | available gnome|gnome-shell|kde" >&2; exit 2 ;;
esac
