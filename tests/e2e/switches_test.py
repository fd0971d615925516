"""The switches fitted to the person and the added actions, end to end: thresholds per
channel, the time a press must be held, the long press, the added actions through XTest,
the pointer glide, and the Switches window setting the options file. Real servers, as in
e2e_test.py, whose helpers these tests share.

usage: switches_test.py <build/quilmaro> <x_recorder>"""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
import harness  # noqa: E402
from harness import LOUD, SILENCE  # noqa: E402


def peak(value):
    """The byte a channel is written at to be heard with this peak."""
    return SILENCE + value


HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # the one with GObject introspection's AT-SPI
CLICK_LEFT = [("ButtonPress", "1"), ("ButtonRelease", "1")]
CLICK_RIGHT = [("ButtonPress", "3"), ("ButtonRelease", "3")]


class Switches(e2e_test.EndToEnd):
    def start_with(self, **options):
        """The program listening, with these keys in its options file."""
        for key, value in options.items():
            harness.set_option(self.config, key, value)
        program = self.start_program()
        self.start_listening(program)
        return program

    def press_side(self, side, seconds=0.3):
        if side == "left":
            self.press(0.1, seconds)
        else:
            self.press(0.1, seconds, left=SILENCE, right=LOUD)

    def test_threshold_for_each_channel(self):
        program = self.start_with(leftInputThreshold=20)
        # Peak 25: above the left channel's 20 ...
        self.press(0.1, 0.3, left=peak(25))
        self.expect_events(CLICK_LEFT)
        # ... and not above the right channel's own, still the default 30.
        self.press(0.1, 0.3, left=SILENCE, right=peak(25))
        self.expect_nothing_more()
        self.press(0.1, 0.3, left=SILENCE, right=peak(35))
        self.expect_events(CLICK_RIGHT)
        self.exit_by_keyboard(program)

    def test_a_bump_shorter_than_the_accept_time_does_nothing(self):
        program = self.start_with(acceptMs=100)
        self.press(0.1, 0.04)
        self.expect_nothing_more()
        self.press(0.1, 0.3)
        self.expect_events(CLICK_LEFT)
        self.expect_nothing_more()  # once
        self.exit_by_keyboard(program)

    def test_long_press_gives_the_long_action_a_short_one_the_panels_at_its_end(self):
        program = self.start_with(longPressMs=800, leftLongAction="escape")
        self.press(0.1, 1.5)
        self.expect_events([("KeyPress", "Escape"), ("KeyRelease", "Escape")])
        self.expect_nothing_more()

        self.press(0.1, 0.6)
        events = self.recorder.events(2, 5)
        self.assertEqual([(kind, detail) for _, kind, detail in events], CLICK_LEFT)
        # Not before the press has ended (it could still have become long); the onset is
        # when its first loud frame was written, the end that plus its length.
        clicked = events[0][0] / 1e9
        self.assertGreaterEqual(clicked, self.writer.onsets[-1] + 0.6 - 0.02)
        self.expect_nothing_more()
        # The right side has no long action: it acts at once, as ever.
        self.press(0.1, 1.5, left=SILENCE, right=LOUD)
        self.expect_events(CLICK_RIGHT)
        self.exit_by_keyboard(program)

    def test_added_actions_reach_the_desktop(self):
        cases = [  # left's added action, right's, what the left gives, what the right gives
            ("escape", "shiftTab",
             [("KeyPress", "Escape"), ("KeyRelease", "Escape")],
             [("KeyPress", "Shift_L"), ("KeyPress", "ISO_Left_Tab"),
              ("KeyRelease", "ISO_Left_Tab"), ("KeyRelease", "Shift_L")]),
            ("keys:Ctrl+Z", "doubleClick",
             [("KeyPress", "Control_L"), ("KeyPress", "z"), ("KeyRelease", "z"),
              ("KeyRelease", "Control_L")],
             CLICK_LEFT + CLICK_LEFT),
            ("scrollDown", "scrollUp",
             [("ButtonPress", "5"), ("ButtonRelease", "5")] * 3,  # three notches
             [("ButtonPress", "4"), ("ButtonRelease", "4")] * 3),
        ]
        for left, right, left_gives, right_gives in cases:
            with self.subTest(left=left, right=right):
                program = self.start_with(leftExtraAction=left, rightExtraAction=right)
                for side, gives in (("left", left_gives), ("right", right_gives)):
                    self.press_side(side)
                    self.expect_events(gives)
                self.expect_nothing_more()
                self.exit_by_keyboard(program)

    def test_drag_lock_holds_until_the_next_press_and_lets_go_on_stop(self):
        program = self.start_with(leftExtraAction="dragLock")
        self.press(0.1, 0.3)
        self.expect_events([("ButtonPress", "1")])
        self.expect_nothing_more()  # held
        self.press(0.1, 0.3)
        self.expect_events([("ButtonRelease", "1")])

        self.press(0.1, 0.3)
        self.expect_events([("ButtonPress", "1")])
        self.expect_nothing_more()
        # Stopped by the keyboard, as a helper would; not through xdotool's
        # --clearmodifiers, which lets go of held buttons itself.
        harness.run("xdotool", "windowfocus", "--sync", program.window)
        harness.run("xdotool", "key", "alt+a")  # "Des&activar"
        self.expect_events([("ButtonRelease", "1")])
        # Stopped: nobody records any more (and the title is plain "Quilmaro" again).
        deadline = time.monotonic() + 5
        while self.pulse.pactl("list", "short", "source-outputs").strip():
            self.assertLess(time.monotonic(), deadline, "still recording after Stop")
            time.sleep(0.1)
        self.exit_by_keyboard(program)

    def test_glide_moves_the_pointer_across_then_down_and_stops(self):
        speed = 200  # pixels a second
        program = self.start_with(leftExtraAction="glide", glideSpeed=speed)
        start = (20, 20)
        harness.move_pointer(*start)
        onsets = []

        def glide_press():
            """A press of the glide switch; notes when its first loud frame was written."""
            written = len(self.writer.onsets)
            self.press(0.1, 0.2)
            deadline = time.monotonic() + 5
            while len(self.writer.onsets) == written and time.monotonic() < deadline:
                time.sleep(0.01)
            onsets.append(self.writer.onsets[-1])

        # Across: y stays, x grows.
        glide_press()
        time.sleep(1.0)
        x_moving, y_moving = harness.pointer_position()
        self.assertGreater(x_moving, start[0] + 50)
        self.assertEqual(y_moving, start[1])
        time.sleep(max(0.0, onsets[0] + 2.0 - time.monotonic()))

        # Down: x stays where the second press stopped it, y grows.
        glide_press()
        time.sleep(1.0)
        x_stopped, y_moving = harness.pointer_position()
        self.assertGreater(y_moving, start[1] + 50)
        time.sleep(max(0.0, onsets[1] + 2.0 - time.monotonic()))

        glide_press()
        time.sleep(1.0)
        end = harness.pointer_position()
        time.sleep(0.5)
        self.assertEqual(harness.pointer_position(), end, "the pointer still moves")
        self.assertEqual(end[0], x_stopped)

        # Where the presses' times put it: each action comes a block or so after its
        # press, alike for each, so the time between presses is the time glided.
        tolerance = 60  # pixels: 0.3 s of gliding
        expected = (start[0] + speed * (onsets[1] - onsets[0]),
                    start[1] + speed * (onsets[2] - onsets[1]))
        for axis in (0, 1):
            self.assertLessEqual(abs(end[axis] - expected[axis]), tolerance,
                                 f"ended at {end}, expected about {expected}")

        # The other switch acts where it stopped.
        self.press(0.1, 0.3, left=SILENCE, right=LOUD)
        self.expect_events(CLICK_RIGHT)
        self.assertEqual(harness.pointer_position(), end)
        self.exit_by_keyboard(program)

    def session_bus(self):
        """A private session bus of our own: the accessibility bus is started on it, and
        nothing else is."""
        address = "unix:path=" + os.path.join(self.base, "bus")
        config = harness.private_bus_config(self.base, ["org.a11y.Bus"])
        out = harness.run("dbus-daemon", f"--config-file={config}",
                          f"--address={address}",
                          "--print-pid=1", "--fork")
        pid = int(out.split()[0])
        self.addCleanup(os.kill, pid, signal.SIGTERM)
        return address

    def test_switches_window_over_atspi(self):
        probe = subprocess.run([SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Atspi', '2.0')"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no AT-SPI for python3 (gir1.2-atspi-2.0, python3-gi)")
        with open(os.path.join(self.config, "QuilmaroPelcadi.ini"), "w") as ini:
            ini.write("[QuilmaroPelcadi]\nLlengua=English\n")
        bus = {"DBUS_SESSION_BUS_ADDRESS": self.session_bus()}
        program = harness.Program(e2e_test.PROGRAM, self.pulse.env, self.config,
                                  extra_env={**bus, "QT_ACCESSIBILITY": "1",
                                             "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        self.addCleanup(program.kill)
        program.wait_main_window()

        env = {**os.environ, **bus}
        result = subprocess.run(
            [SYSTEM_PYTHON, os.path.join(HERE, "atspi_switches.py"), str(program.proc.pid),
             "Switches...", "Switches", "Left input threshold", "22"],
            env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        found = json.loads(result.stdout)
        self.assertNotIn("error", found, found)
        # Every control named and taking the focus; the ones a caregiver tunes among them.
        self.assertEqual(found["unnamed"], [], found["controls"])
        self.assertEqual(found["unfocusable"], [], found["controls"])
        names = {(role, name) for role, name, _ in found["controls"]}
        for role, name in (("spin button", "Left input threshold"), ("slider", "Left input threshold"),
                           ("spin button", "Right input threshold"),
                           ("spin button", "Hold before accepting"),
                           ("spin button", "Ignore repeats for"), ("spin button", "Long press from"),
                           ("spin button", "Glide speed"),
                           ("spin button", "Time on each step (auto), Scanning"),
                           ("spin button", "Panel size, Scanning"),
                           ("check box", "Speak the highlighted row and item"),
                           ("check box", "A sound on each move and another on a choice")):
            self.assertIn((role, name), names)
        # A combo box is named by its labels on this desktop (its own name is its choice):
        # what it chooses and for which side.
        combos = sorted(sorted(labelled) for role, _, labelled in found["controls"]
                        if role == "combo box")
        self.assertEqual(combos, [["Added action", "Left side (TOP CHANNEL)"],
                                  ["Added action", "Right side (DOWN CHANNEL)"],
                                  ["Left side (TOP CHANNEL)", "Long press action"],
                                  ["Long press action", "Right side (DOWN CHANNEL)"],
                                  ["Mode", "Scanning"],
                                  ["Scanning", "Switch that moves (step)"]])
        self.assertEqual(found["value"], 22.0)

        # Saved at once, as the window promises.
        options = os.path.join(self.config, "quilmaro", "quilmaro.conf")
        deadline = time.monotonic() + 5
        while not (os.path.exists(options)
                   and harness.read_ini(options).get("leftInputThreshold") == "22"):
            self.assertLess(time.monotonic(), deadline, "leftInputThreshold=22 not saved")
            time.sleep(0.1)
        self.assertNotIn("rightInputThreshold", harness.read_ini(options))
        # Ended as a session ends it: the value stays.
        program.proc.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(15), 0)
        self.assertEqual(harness.read_ini(options).get("leftInputThreshold"), "22")


def load_tests(loader, tests, pattern):
    # Only this file's own tests: the shared ones run in e2e_test.py.
    names = sorted(name for name in vars(Switches) if name.startswith("test_"))
    return unittest.TestSuite(Switches(name) for name in names)


if __name__ == "__main__":
    e2e_test.PROGRAM, e2e_test.RECORDER = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
