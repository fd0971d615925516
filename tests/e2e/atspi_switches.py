#!/usr/bin/python3
"""The Switches window as a screen reader sees it, over AT-SPI: opens it from the program's
Options menu, lists its controls, and sets one spin box's value, as an assistive tool would.
Prints one JSON object. Runs with the system's python3 (GObject introspection) on the
session bus given in the environment.

usage: atspi_switches.py <program pid> <menu item name> <window name> <spin box name> <value>"""

import json
import sys
import time

import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# Roles a person works, each of which must be named and take the focus.
CONTROLS = {'spin button', 'slider', 'combo box', 'push button', 'check box', 'radio button',
            'text', 'entry'}


def tree(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child:
            yield from tree(child)


def application(pid):
    """The program's entry on the accessibility bus that holds its windows. A program can
    be listed more than once under its process id (an entry without windows first), so
    every entry of the process is searched; None while none has a window."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app and app.get_process_id() == pid and app.get_child_count() > 0:
                return app
        except GLib.Error:
            continue  # an application that has ended since the list was made
    return None


def labels(node):
    """What names the control besides its own name: the labels that say they are for it
    (a screen reader reads a combo box's label this way; its own name is its choice)."""
    names = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            names += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
    return names


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def wait_for(find, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    return None


def main():
    pid, item_name, window_name, spin_name, value = sys.argv[1:6]
    app = wait_for(lambda: application(int(pid)), 20)
    if not app:
        return {'error': 'the program is not on the accessibility bus'}
    item = next((n for n in tree(app)
                 if n.get_role_name() == 'menu item' and n.get_name() == item_name), None)
    if not item:
        return {'error': f'no menu item {item_name!r}'}
    Atspi.Action.do_action(item, 0)

    def window():
        for frame in (app.get_child_at_index(i) for i in range(app.get_child_count())):
            if frame and frame.get_name() == window_name and showing(frame):
                return frame
        return None

    frame = wait_for(window, 10)
    if not frame:
        return {'error': f'no window {window_name!r} came up'}
    controls = [n for n in tree(frame) if n.get_role_name() in CONTROLS and showing(n)]
    found = {
        'controls': [[n.get_role_name(), n.get_name(), labels(n)] for n in controls],
        'unnamed': [n.get_role_name() for n in controls
                    if not n.get_name().strip() and not any(labels(n))],
        'unfocusable': [n.get_name() for n in controls
                        if not n.get_state_set().contains(Atspi.StateType.FOCUSABLE)],
    }
    spins = [n for n in controls if n.get_role_name() == 'spin button'
             and n.get_name() == spin_name]
    if not spins:
        found['error'] = f'no spin box {spin_name!r}'
        return found
    found['set'] = Atspi.Value.set_current_value(spins[0], float(value))
    found['value'] = Atspi.Value.get_current_value(spins[0])
    return found


if __name__ == '__main__':
    print(json.dumps(main()), flush=True)
