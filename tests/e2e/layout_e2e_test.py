"""The whole program on a real desktop (GNOME Shell, KDE Plasma) with a Spanish keyboard
layout: characters the layout types with Shift or AltGr arrive as themselves in a
recording Wayland window, and one the layout cannot type leaves the keyboard where it was.

usage: env QUILMARO_WAYLAND_LAYOUT=es with-wayland.sh gnome-shell|kde \\
           layout_e2e_test.py <build/quilmaro> <wl_recorder> [test names]"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wayland_e2e_test  # noqa: E402
from harness import LOUD, SILENCE  # noqa: E402
from wayland_e2e_test import WaylandSession  # noqa: E402

PRESSES = 10
# The left and the right switch's character in one run of the program, with the name the
# recording window gives the key it receives for each.
PAIRS = [(("A", "A"), ("!", "exclam")),
         (("@", "at"), ("€", "EuroSign"))]
MODIFIERS = ("Shift", "ISO_Level3")


def typed(session):
    """The keys pressed in the recording window, without the modifiers that made them."""
    return [what.split()[2] for _, what in session.recorder.events()
            if what.startswith("key pressed") and not what.split()[2].startswith(MODIFIERS)]


def wait_typed(session, count, timeout=10):
    deadline = time.monotonic() + timeout
    while len(typed(session)) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.5)  # nothing more may come
    return typed(session)


def still_down(session):
    """The keys pressed and not released, by the name of their press: KDE's portal releases
    the Shift it adds before the key, so a key's release may carry another name."""
    down = {}
    for line in session.recorder.lines():
        parts = line.split()
        if len(parts) >= 5 and parts[1] == "key":
            if parts[3] == "pressed":
                down[parts[2]] = parts[4]
            else:
                down.pop(parts[2], None)
    return sorted(down.values())


def characters_session(test_case, left, right):
    return WaylandSession(test_case, "[QuilmaroPelcadi]\n", options={
        "leftExtraAction": f"char:{left}", "rightExtraAction": f"char:{right}"})


class SpanishLayout(unittest.TestCase):
    def test_shift_and_altgr_characters_arrive_as_themselves(self):
        for (left, left_name), (right, right_name) in PAIRS:
            with self.subTest(left=left, right=right):
                try:
                    session = characters_session(self, left, right)
                    for _ in range(PRESSES):
                        session.press(0.3)
                        session.press(0.3, left=SILENCE, right=LOUD)
                    got = wait_typed(session, 2 * PRESSES, timeout=2 * PRESSES * 1.5 + 10)
                    self.assertEqual(got, [left_name, right_name] * PRESSES, session.observed())
                    self.assertEqual(still_down(session), [], session.observed())
                    self.assertNotIn("keyboard-leave", session.recorder.lines(),
                                     session.observed())
                finally:
                    self.doCleanups()

    def test_after_a_character_the_layout_lacks_the_next_key_arrives(self):
        # ñ is on the Spanish layout's own key; ŵ it composes with its dead circumflex;
        # 中 is on none of its keys and types nothing.
        for other, other_keys in (("中", []), ("ŵ", ["dead_circumflex", "w"])):
            with self.subTest(other=other):
                try:
                    session = characters_session(self, "ñ", other)
                    for _ in range(PRESSES):
                        session.press(0.3)
                    self.assertEqual(wait_typed(session, PRESSES, timeout=PRESSES * 1.5 + 10),
                                     ["ntilde"] * PRESSES, session.observed())
                    session.press(0.3, left=SILENCE, right=LOUD)
                    session.press(0.3)
                    expected = ["ntilde"] * PRESSES + other_keys + ["ntilde"]
                    got = wait_typed(session, len(expected), timeout=10)
                    # The program took no focus: the window kept the keyboard throughout.
                    self.assertNotIn("keyboard-leave", session.recorder.lines(),
                                     session.observed())
                    self.assertEqual(got, expected, session.observed())
                    self.assertEqual(still_down(session), [], session.observed())
                finally:
                    self.doCleanups()


if __name__ == "__main__":
    wayland_e2e_test.PROGRAM, wayland_e2e_test.RECORDER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
