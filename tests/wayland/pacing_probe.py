#!/usr/bin/python3
"""How far apart a remote-desktop client's events must be for the compositor to type
each character right. On the running desktop (with-wayland.sh gnome-shell, with
QUILMARO_WAYLAND_LAYOUT=es for the characters below), it types A ! @ € ñ ten times each
through GNOME's own remote desktop, as the program does (each event after the previous
one's answer, then at least GAP ms), for each GAP, into a recording window, and prints
how many came out right. usage: pacing_probe.py WL_RECORDER [GAP_MS...]"""
import os
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

SERVICE = "org.gnome.Mutter.RemoteDesktop"
CHARACTERS = {"A": 0x41, "exclam": 0x21, "at": 0x40, "EuroSign": 0x20AC, "ntilde": 0xF1}
MODIFIERS = ("Shift", "ISO_Level3", "Alt", "Control", "Mode_switch")
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(path, interface, method, args=None):
    return bus.call_sync(SERVICE, path, interface, method, args, None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def typed(log):
    """The non-modifier keys pressed, by keysym name."""
    with open(log) as lines:
        parts = [line.split() for line in lines]
    return [p[4] for p in parts if len(p) >= 5 and p[1] == "key" and p[3] == "pressed"
            and not p[4].startswith(MODIFIERS)]


def main():
    recorder_path = sys.argv[1]
    gaps = [int(g) for g in sys.argv[2:]] or [0, 1, 2, 3, 5, 8, 10, 15]
    (session,) = call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession").unpack()
    call(session, SERVICE + ".Session", "Start")
    log = tempfile.mktemp(prefix="pacing-", dir=os.environ.get("QUILMARO_WAYLAND_DIR"))
    with open(log, "w") as out:
        recorder = subprocess.Popen([recorder_path], stdout=out)
    try:
        deadline = time.monotonic() + 10
        while "keyboard-enter" not in open(log).read():
            if time.monotonic() > deadline:
                sys.exit("the recording window did not get the keyboard")
            time.sleep(0.05)
        for gap in gaps:
            right = 0
            for name, keysym in CHARACTERS.items():
                for _ in range(10):
                    before = len(typed(log))
                    for pressed in (True, False):
                        call(session, SERVICE + ".Session", "NotifyKeyboardKeysym",
                             GLib.Variant("(ub)", (keysym, pressed)))
                        time.sleep(gap / 1000)
                    time.sleep(0.1)  # a switch press is never faster
                    got = typed(log)[before:]
                    right += got == [name]
            print(f"gap {gap:3d} ms: {right:3d} of {10 * len(CHARACTERS)} right", flush=True)
    finally:
        recorder.kill()
        call(session, SERVICE + ".Session", "Stop")


main()
