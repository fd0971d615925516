"""The whole program on a wlroots desktop: the real program as a native Wayland client on
headless sway (no remote-desktop portal there, so it picks the compositor's virtual
pointer and keyboard by itself), real sound through the FIFO microphone, and a recording
Wayland window that must receive the clicks and the keys.

usage: with-sway.sh sway_e2e_test.py <build/quilmaro> <wl_recorder> <x_recorder>
(inside tests/servers/with-servers.sh, which makes the sound servers startable)"""

import os
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import LOUD, SILENCE  # noqa: E402
from wayland_e2e_test import WaylandRecorder, WaylandSession, recording_streams  # noqa: E402

PROGRAM = None
RECORDER = None
X_RECORDER = None
SERVERS = os.environ.get("QUILMARO_TEST_SERVERS", "")


def start_program(test_case, settings, options="", args=()):
    """The program on the sway rig with its own settings, options and sound server."""
    base = tempfile.mkdtemp(prefix="sway-e2e-", dir=os.environ.get("QUILMARO_TEST_TMP"))
    config = os.path.join(base, "config")
    os.makedirs(os.path.join(config, "quilmaro"))
    with open(os.path.join(config, "QuilmaroPelcadi.ini"), "w", encoding="utf-8") as ini:
        ini.write(settings)
    with open(os.path.join(config, "quilmaro", "quilmaro.conf"), "w") as conf:
        conf.write("[General]\n" + options)
    pulse = harness.SoundServer(SERVERS, base, harness.sound_servers()[0])
    test_case.addCleanup(pulse.stop)
    program = harness.Program(PROGRAM, pulse.env, config, args=list(args), extra_env={
        "QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": os.environ["WAYLAND_DISPLAY"],
        "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway",
        "XDG_STATE_HOME": os.path.join(base, "state")})
    test_case.addCleanup(program.kill)
    return base, pulse, program


class SwaySession(WaylandSession):
    """The program listening from its start (--listen) on the sway rig, then the recording
    window over everything with the keyboard and the pointer. Presses and events as on
    GNOME."""

    # Not the base class's start, which is GNOME's.
    def __init__(self, test_case, settings, recorder=True):  # pylint: disable=super-init-not-called
        base, self.pulse, self.program = start_program(test_case, settings, args=["--listen"])
        self.writer = harness.MicWriter(self.pulse.fifo)
        self.writer.start()
        test_case.addCleanup(self.writer.stopping.set)
        deadline = time.monotonic() + 20
        while not recording_streams(self.pulse.env):
            if time.monotonic() > deadline or self.program.proc.poll() is not None:
                raise harness.Failure("listening did not start: " + self.program.log())
            time.sleep(0.2)
        self.writer.listening.set()  # written from when the program records, no earlier
        self.quiet_from = 0.0
        if not recorder:
            return
        self.recorder = WaylandRecorder(RECORDER, os.path.join(base, "recorder.log"))
        test_case.addCleanup(self.recorder.stop)
        if not self.recorder.wait_line("keyboard-enter", 10):
            raise harness.Failure("the recording window did not get the keyboard: "
                                  + "\n".join(self.recorder.lines()))
        if not self.recorder.wait_line("pointer-enter", 10):
            raise harness.Failure("the recording window did not get the pointer")
        self.quiet_from = 0.0

    def events_after(self, seen, count):
        """The next `count` events after the first `seen`, once they are all there and
        nothing more came for half a second."""
        self.wait_events(seen + count, timeout=8)
        time.sleep(0.5)
        return [what for _, what in self.recorder.events()][seen:]


class SwayEndToEnd(unittest.TestCase):
    # (settings, what the left switch gives, what the right one gives)
    CASES = [
        ("CLIC ESQUERRA=0\nCLIC DRET=0\n",
         ["button 272 pressed", "button 272 released"],
         ["button 273 pressed", "button 273 released"]),
        # Return; the horizontal arrows, right for the right switch.
        ("CLIC ESQUERRA=1\nCLIC DRET=4\n",
         ["key pressed Return", "key released Return"],
         ["key pressed Right", "key released Right"]),
        # On the US layout: "!" with Shift; ñ is on no key of it.
        ("CLIC ESQUERRA=!\nCLIC DRET=ñ\n",
         ["key pressed Shift_L", "key pressed exclam", "key released exclam",
          "key released Shift_L"],
         ["key pressed ntilde", "key released ntilde"]),
        # Neither on the US layout; α on no layout of the machine's Latin ones.
        ("CLIC ESQUERRA=€\nCLIC DRET=α\n",
         ["key pressed EuroSign", "key released EuroSign"],
         ["key pressed Greek_alpha", "key released Greek_alpha"]),
    ]

    def test_each_action_reaches_a_wayland_window(self):
        for settings, left, right in self.CASES:
            with self.subTest(settings=settings):
                session = SwaySession(self, "[QuilmaroPelcadi]\n" + settings)
                self.assertIn("virtual pointer and keyboard", session.program.log())
                session.press(0.3)
                self.assertEqual(session.events_after(0, len(left)), left)
                session.press(0.3, left=SILENCE, right=LOUD)
                self.assertEqual(session.events_after(len(left), len(right)), right)
                # The person's layout is back: the left switch types as before.
                session.press(0.3)
                self.assertEqual(session.events_after(len(left) + len(right), len(left)), left)
                session.program.kill()
                session.recorder.stop()

    def test_nothing_is_left_down_when_the_program_is_ended(self):
        session = SwaySession(self, "[QuilmaroPelcadi]\nCLIC ESQUERRA=α\nCLIC DRET=0\n")
        # Ended while switches are pressed again and again.
        for _ in range(3):
            session.press(0.15)
            session.press(0.15, left=SILENCE, right=LOUD)
        time.sleep(1.2)
        session.program.proc.send_signal(signal.SIGTERM)
        self.assertEqual(session.program.wait_exit(10), 0, session.program.log())
        time.sleep(0.5)
        down = {}
        for _, what in session.recorder.events():
            words = what.split()
            name = " ".join(w for w in words if w not in ("pressed", "released"))
            down[name] = down.get(name, 0) + (1 if "pressed" in words else -1)
        self.assertTrue(down, "no event reached the window")
        self.assertEqual({key: n for key, n in down.items() if n}, {})

    def test_characters_reach_an_x_application_under_xwayland(self):
        # The X recorder runs as the compositor's user, whom alone Xwayland lets in.
        display_file = os.path.join(os.environ["QUILMARO_WAYLAND_DIR"], "sway-run", "x-display")
        # sway writes it from its configuration once it runs, later on a busy machine.
        deadline = time.monotonic() + 30
        while not os.path.exists(display_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(display_file), "sway never said where Xwayland is")
        with open(display_file) as f:
            display = f.read().strip()
        base = tempfile.mkdtemp(prefix="sway-x-", dir=os.environ.get("QUILMARO_TEST_TMP"))
        wrapper = os.path.join(base, "x_recorder_as_nobody")
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups "
                    f"env DISPLAY={display} {X_RECORDER}\n")
        os.chmod(wrapper, 0o755)
        session = SwaySession(self, "[QuilmaroPelcadi]\nCLIC ESQUERRA=α\nCLIC DRET=!\n",
                              recorder=False)
        recorder = harness.Recorder(wrapper)
        self.addCleanup(recorder.stop)
        time.sleep(1.0)  # the compositor maps and focuses it
        recorder.drain()
        got = []
        for left, right in [(LOUD, SILENCE), (SILENCE, LOUD), (LOUD, SILENCE)]:
            session.press(0.3, left=left, right=right)
            got += [f"{kind} {detail}" for _, kind, detail in recorder.events(4, 8)
                    if kind.startswith("Key")]
            time.sleep(0.3)
        got += [line.split(None, 1)[1] for line in recorder.drain(0.5)
                if len(line.split()) == 3 and line.split()[1].startswith("Key")]
        self.assertEqual(got, [
            "KeyPress Greek_alpha", "KeyRelease Greek_alpha",
            "KeyPress Shift_L", "KeyPress exclam", "KeyRelease exclam", "KeyRelease Shift_L",
            "KeyPress Greek_alpha", "KeyRelease Greek_alpha"])

    def test_the_options_file_can_choose_the_portal(self):
        # No portal answers here: the program says it uses the portal all the same.
        _, _, program = start_program(self, "[QuilmaroPelcadi]\n", "inputBackend=portal\n")
        deadline = time.monotonic() + 20
        while "clicks and keys through" not in program.log() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn("clicks and keys through the desktop's remote-desktop portal", program.log())
        self.assertNotIn("virtual pointer", program.log())


if __name__ == "__main__":
    PROGRAM, RECORDER, X_RECORDER = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
