#!/usr/bin/python3
"""Answers the GNOME portal's remote-desktop question through AT-SPI, as a person would:
Share (after ticking "Allow remote interaction", without which Share stays insensitive)
or Cancel. usage: consent.py Share|Cancel [seconds to wait for the dialog]"""
import sys
import time

import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

answer = sys.argv[1]
deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 30)


def tree(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child:
            yield from tree(child)


def sensitive(node):
    node.clear_cache()
    return node.get_state_set().contains(Atspi.StateType.SENSITIVE)


def dialog():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app and app.get_name() == 'xdg-desktop-portal-gnome' and app.get_child_count():
                return app.get_child_at_index(0)
        except GLib.Error:
            continue  # an application that has ended since the list was made
    return None


while time.monotonic() < deadline:
    window = dialog()
    nodes = list(tree(window)) if window else []
    buttons = [n for n in nodes if n.get_role_name() == 'push button'
               and n.get_name().endswith(answer)]
    if not buttons:
        time.sleep(0.1)
        continue
    button = buttons[0]
    if answer == 'Share' and not sensitive(button):
        # GTK 4 never reports the box as checked: tick each exactly once.
        for box in (n for n in nodes if n.get_role_name() == 'check box'):
            Atspi.Action.do_action(box, 0)
        until = time.monotonic() + 3
        while not sensitive(button) and time.monotonic() < until:
            time.sleep(0.05)
    Atspi.Action.do_action(button, 0)
    print('answered', answer, flush=True)
    sys.exit(0)

def names():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            yield f'{app.get_name()}({app.get_child_count()})' if app else '-'
        except GLib.Error:
            yield '(ended)'


print('no remote-desktop question appeared; applications:', ', '.join(names()), flush=True)
sys.exit(1)
