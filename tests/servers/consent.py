#!/usr/bin/python3
"""Answers the GNOME portal's remote-desktop question through AT-SPI, as a person would:
Share (after ticking "Allow remote interaction", without which Share stays insensitive)
or Cancel. usage: consent.py Share|Cancel [seconds to wait for the dialog] [every]
With "every" it answers each question that comes until the time is up, as a person
sitting there would: a desktop that restarts asks anew."""
import sys
import time

import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

answer = sys.argv[1]
deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 30)
every = len(sys.argv) > 3 and sys.argv[3] == 'every'
answered = 0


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


def names():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            yield f'{app.get_name()}({app.get_child_count()})' if app else '-'
        except GLib.Error:
            yield '(ended)'


clicked = None  # when the answer's button was last pressed
ticked = None   # when the check boxes were last ticked
while time.monotonic() < deadline:
    try:
        window = dialog()
        nodes = list(tree(window)) if window else []
        buttons = [n for n in nodes if n.get_role_name() == 'push button'
                   and n.get_name().endswith(answer)]
    except GLib.Error:
        nodes, buttons = [], []  # the dialog went while it was read
    if not buttons:
        if clicked is not None:  # the dialog has gone: the desktop took the answer
            print('answered', answer, flush=True)
            if not every:
                sys.exit(0)
            answered += 1
            clicked = ticked = None
        time.sleep(0.1)
        continue
    button = buttons[0]
    try:
        insensitive = answer == 'Share' and not sensitive(button)
    except GLib.Error:
        continue
    if insensitive:
        # Share waits for "Allow remote interaction", which a busy desktop applies late.
        # GTK 4 never reports the box as checked: each is ticked once, and again only
        # when Share has stayed insensitive so long that the tick must have been lost.
        if ticked is None or time.monotonic() - ticked > 10:
            for box in (n for n in nodes if n.get_role_name() == 'check box'):
                try:
                    Atspi.Action.do_action(box, 0)
                except GLib.Error:
                    pass  # read again next time round
            ticked = time.monotonic()
        time.sleep(0.05)
        continue
    # Pressed again only when the dialog is still there long after: a press a busy
    # dialog did not take.
    if clicked is None or time.monotonic() - clicked > 5:
        try:
            Atspi.Action.do_action(button, 0)
            clicked = time.monotonic()
        except GLib.Error:
            pass  # the dialog went meanwhile
    time.sleep(0.1)

if every and answered and clicked is None:
    sys.exit(0)
if clicked is not None:
    print(f'pressed {answer}, but the dialog stayed', flush=True)
elif ticked is not None:
    print('Share stayed insensitive after "Allow remote interaction" was ticked', flush=True)
else:
    print('no remote-desktop question appeared; applications:', ', '.join(names()), flush=True)
sys.exit(1)
