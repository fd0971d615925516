#!/usr/bin/python3
"""Keeps one session of GNOME's own remote desktop open on a headless mutter, so that its
seat has a keyboard and a pointer (a virtual device joins the seat at its first event).
SIGUSR1 moves the pointer 1 px and back: a window newly under it gets pointer focus.
Prints "holding <session path>" once ready."""
import signal

from gi.repository import Gio, GLib

SERVICE = 'org.gnome.Mutter.RemoteDesktop'
SESSION = SERVICE + '.Session'
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(path, interface, method, args=None):
    return bus.call_sync(SERVICE, path, interface, method, args, None,
                         Gio.DBusCallFlags.NONE, 25000, None)  # GNOME Shell starts slowly


(session,) = call('/org/gnome/Mutter/RemoteDesktop', SERVICE, 'CreateSession').unpack()
call(session, SESSION, 'Start')


def nudge():
    for dx in (1.0, -1.0):
        call(session, SESSION, 'NotifyPointerMotionRelative', GLib.Variant('(dd)', (dx, 0.0)))
    return True


nudge()
for pressed in (True, False):  # Shift: brings the keyboard onto the seat
    call(session, SESSION, 'NotifyKeyboardKeycode', GLib.Variant('(ub)', (42, pressed)))
# Escape: GNOME Shell starts in its overview, which would keep the keyboard from windows.
for pressed in (True, False):
    call(session, SESSION, 'NotifyKeyboardKeycode', GLib.Variant('(ub)', (1, pressed)))
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, nudge)
print('holding', session, flush=True)
GLib.MainLoop().run()
