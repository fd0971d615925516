#!/usr/bin/python3
"""Keeps one session of GNOME's own remote desktop open on a headless mutter, so that its
seat has a keyboard and a pointer (a virtual device joins the seat at its first event).
SIGUSR1 moves the pointer 1 px and back: a window newly under it gets pointer focus.
Prints "holding <session path>" once ready."""
import signal
import time

from gi.repository import Gio, GLib

SERVICE = 'org.gnome.Mutter.RemoteDesktop'
SESSION = SERVICE + '.Session'
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(path, interface, method, args=None):
    return bus.call_sync(SERVICE, path, interface, method, args, None,
                         Gio.DBusCallFlags.NONE, 25000, None)  # GNOME Shell starts slowly




def create_session():
    # GNOME Shell answers only once its start-up is done, which on a loaded machine can
    # outlast one call's timeout: a call that timed out is made again, for up to 110 s.
    deadline = time.monotonic() + 110
    while True:
        try:
            return call('/org/gnome/Mutter/RemoteDesktop', SERVICE, 'CreateSession').unpack()[0]
        except GLib.Error as error:
            timed_out = error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT)
            if not timed_out or time.monotonic() > deadline:
                raise
            print('CreateSession timed out; asking again', flush=True)


session = create_session()
call(session, SESSION, 'Start')


def nudge():
    for dx in (1.0, -1.0):
        call(session, SESSION, 'NotifyPointerMotionRelative', GLib.Variant('(dd)', (dx, 0.0)))
    return True


nudge()
for pressed in (True, False):  # Shift: brings the keyboard onto the seat
    call(session, SESSION, 'NotifyKeyboardKeycode', GLib.Variant('(ub)', (42, pressed)))
# GNOME Shell shows its overview at start, on a loaded machine only seconds after its
# display is up, and the overview keeps the keyboard from windows: closed whenever it
# opens, for the life of the rig (told when it changes, and looked at every half second
# as well). A bare mutter has no overview: nothing answers there.
SHELL = 'org.gnome.Shell'


def close_overview(*_):
    try:
        (active,) = bus.call_sync(SHELL, '/org/gnome/Shell', 'org.freedesktop.DBus.Properties',
                                  'Get', GLib.Variant('(ss)', (SHELL, 'OverviewActive')), None,
                                  Gio.DBusCallFlags.NO_AUTO_START, 5000, None).unpack()
        if active:
            bus.call_sync(SHELL, '/org/gnome/Shell', 'org.freedesktop.DBus.Properties', 'Set',
                          GLib.Variant('(ssv)', (SHELL, 'OverviewActive', GLib.Variant('b', False))),
                          None, Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
            print('closed the overview', flush=True)
    except GLib.Error:
        pass  # no GNOME Shell (a bare mutter), or it is still starting
    return True


bus.signal_subscribe(SHELL, 'org.freedesktop.DBus.Properties', 'PropertiesChanged',
                     '/org/gnome/Shell', None, Gio.DBusSignalFlags.NONE, close_overview)
GLib.timeout_add(500, close_overview)
close_overview()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, nudge)
print('holding', session, flush=True)
GLib.MainLoop().run()
