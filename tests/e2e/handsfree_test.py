"""A person with two switches only: the command line, one program per session, the
pause gesture, clicks over the program's own windows, the first start's language.
Real servers, as in e2e_test.py, whose helpers these tests share.

usage: handsfree_test.py <build/quilmaro> <x_recorder>"""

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

GESTURE_SECONDS = 2.6  # comfortably past the 2 s the gesture needs, short of twice it


class HandsFree(e2e_test.EndToEnd):
    def start(self, args=(), extra_env=None, config=None):
        program = harness.Program(e2e_test.PROGRAM, self.pulse.env, config or self.config,
                                  extra_env=extra_env, args=args)
        self.addCleanup(program.kill)
        return program

    def start_writer(self):
        self.writer = harness.MicWriter(self.pulse.fifo)
        # From the start: these tests run on PulseAudio, whose FIFO source keeps what is
        # written before the program records (PipeWire's would fall behind for good).
        self.writer.listening.set()
        self.writer.start()
        self.addCleanup(self.writer.stopping.set)

    def wait_listening(self, program):
        deadline = time.monotonic() + 10
        while not harness.is_peak_title(program.title()):
            if time.monotonic() > deadline:
                self.fail(f"not listening; title {program.title()!r}")
            time.sleep(0.1)

    def aim_at_recorder(self):
        harness.move_pointer(40, 40)
        self.recorder.focus()
        self.recorder.drain()

    def test_command_line_without_a_display(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        cases = [
            # arguments, exit code, in stdout, in stderr
            (["--help"], 0, "Usage: quilmaro [options]", None),
            (["-h"], 0, "--listen", None),
            (["--version"], 0, "quilmaro 1.0.0\n", None),
            (["--listen", "--version"], 0, "quilmaro 1.0.0\n", None),
            (["--bogus"], 2, None, "Unknown option 'bogus'"),
            (["--listen", "-x"], 2, None, "Usage: quilmaro [options]"),
            (["file.ini"], 2, None, "Unexpected argument 'file.ini'"),
            # Qt's own options are taken; with no display at all that is said plainly.
            (["-session", "10d4a5e6f1000157", "--listen"], 1, None, "WAYLAND_DISPLAY"),
            (["-display", ":987", "--listen"], 1, None, "WAYLAND_DISPLAY"),
            (["--platform", "xcb"], 1, None, "WAYLAND_DISPLAY"),
            ([], 1, None, "WAYLAND_DISPLAY"),
        ]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                result = subprocess.run([e2e_test.PROGRAM, *args], env=env, capture_output=True,
                                        text=True, timeout=10)
                self.assertEqual(result.returncode, code, result.stderr)
                if out is not None:
                    self.assertIn(out, result.stdout)
                    self.assertEqual(result.stderr, "")
                if err is not None:
                    self.assertIn(err, result.stderr)
                    self.assertEqual(result.stdout, "")

    def test_listen_at_start_acts_with_no_key_pressed(self):
        self.start_writer()
        program = self.start(args=["--listen"])
        program.wait_main_window()
        self.wait_listening(program)
        self.aim_at_recorder()
        self.press(0.1, 0.3)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])
        self.exit_by_keyboard(program)

    def test_listen_waits_for_a_sound_server_that_comes_later(self):
        # An autostart before the user's sound server is up: no box, the title says it
        # waits, and listening begins once the server comes.
        waiting = "Quilmaro \u2014 esperant l'entrada de so"
        self.pulse.stop()
        program = self.start(args=["--listen"])
        program.wait_main_window()
        self.assertTrue(self.wait_title(program, lambda title: title == waiting, 15),
                        program.title())
        time.sleep(3)
        self.assertEqual(program.title(), waiting)
        self.assertIsNone(program.window_with_title("^Captura so del micr", timeout=0.5),
                          "an open-error box nobody can close")
        self.pulse.start()
        self.start_writer()
        self.wait_listening(program)
        self.aim_at_recorder()
        self.press(0.1, 0.3)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])
        self.exit_by_keyboard(program)

    def test_later_starts_hand_over_to_the_one_program(self):
        self.start_writer()
        first = self.start()
        first.wait_main_window()
        time.sleep(0.5)
        self.assertEqual(first.title(), "Quilmaro")  # stopped

        # A later start with --listen makes it listen and ends within 2 s.
        second = self.start(args=["--listen"])
        self.assertEqual(second.wait_exit(2.0), 0, second.log())
        self.wait_listening(first)
        self.aim_at_recorder()
        self.press(0.1, 0.3)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])
        self.expect_nothing_more()  # one program: one press, one click

        # A plain later start while listening changes nothing but the window's place.
        third = self.start()
        self.assertEqual(third.wait_exit(2.0), 0, third.log())
        self.press(0.1, 0.3, left=SILENCE, right=LOUD)
        self.expect_events([("ButtonPress", "3"), ("ButtonRelease", "3")])
        self.expect_nothing_more()
        self.exit_by_keyboard(first)

    def test_racing_starts_leave_one_and_a_crash_leaves_no_trace(self):
        racers = [self.start(), self.start()]
        deadline = time.monotonic() + 5
        while all(r.proc.poll() is None for r in racers) and time.monotonic() < deadline:
            time.sleep(0.05)
        ended = [r for r in racers if r.proc.poll() is not None]
        self.assertEqual(len(ended), 1)
        self.assertEqual(ended[0].proc.returncode, 0, ended[0].log())
        survivor = next(r for r in racers if r.proc.poll() is None)
        survivor.wait_main_window()

        survivor.kill()  # its lock and socket stay behind
        again = self.start()
        again.wait_main_window()
        self.exit_by_keyboard(again)

    def test_a_start_just_after_exit_runs_once_the_closing_program_ends(self):
        self.start_writer()
        for delay in (0.3, 0.8):
            with self.subTest(delay=delay):
                first = self.start(args=["--listen"])
                first.wait_main_window()
                self.wait_listening(first)
                first.keys("alt+s")  # "&Sortir"
                time.sleep(delay)
                second = self.start(args=["--listen"])
                self.assertEqual(first.wait_exit(15), 0, first.log())
                # Not handed over to the closing program: it runs, and listens.
                self.assertIsNone(second.proc.poll(), second.log())
                second.wait_main_window()
                self.wait_listening(second)
                self.exit_by_keyboard(second)

    def test_click_over_own_window_is_not_performed(self):
        settings = "[QuilmaroPelcadi]\nCLIC ESQUERRA=0\nCLIC DRET=1\n"
        program = self.start_program(settings)
        self.start_listening(program)
        geometry = dict(line.split("=", 1) for line in
                        harness.run("xdotool", "getwindowgeometry", "--shell",
                                    program.window).split())
        # Over the Desactivar item at the menu bar's left end: performed, it would stop.
        harness.move_pointer(int(geometry["X"]) + 20, int(geometry["Y"]) + 10)
        time.sleep(0.3)
        self.press(0.1, 0.3)
        self.press(0.1, 0.3, left=SILENCE, right=LOUD)  # a key still goes to the focus
        self.expect_events([("KeyPress", "Return"), ("KeyRelease", "Return")])
        self.expect_nothing_more()

        harness.move_pointer(40, 40)
        self.press(0.1, 0.3)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])
        self.exit_by_keyboard(program)

    def test_pause_gesture_pauses_and_resumes(self):
        options = os.path.join(self.config, "quilmaro", "quilmaro.conf")
        os.makedirs(os.path.dirname(options))
        with open(options, "w") as conf:
            conf.write("[General]\npauseGesture=true\n")
        program = self.start_program()
        self.start_listening(program)

        # Holding both fires the first action as before, then pauses.
        self.press(0.1, GESTURE_SECONDS, left=LOUD, right=LOUD)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])

        # Paused: neither switch acts, and the title says paused instead of the peaks.
        time.sleep(max(0.0, self.quiet_from - time.monotonic()) + 0.3)
        titles = set()
        self.press(0.1, 0.5)
        self.press(0.1, 0.5, left=SILENCE, right=LOUD)
        while time.monotonic() < self.quiet_from + 0.3:
            titles.add(program.title())
            time.sleep(0.05)
        self.assertEqual(titles, {"Quilmaro \u2014 en pausa"})
        self.expect_nothing_more()

        # The same gesture resumes without acting; the next press acts.
        self.press(0.1, GESTURE_SECONDS, left=LOUD, right=LOUD)
        time.sleep(max(0.0, self.quiet_from - time.monotonic()) + 0.3)
        self.expect_nothing_more()
        self.press(0.1, 0.3, left=SILENCE, right=LOUD)
        self.expect_events([("ButtonPress", "3"), ("ButtonRelease", "3")])
        self.exit_by_keyboard(program)

    def test_first_start_takes_the_system_language_a_file_wins(self):
        cases = [  # LANG, settings file or None, the language saved
            ("ca_ES.UTF-8", None, "Catala"),
            ("es_ES.UTF-8", None, "Castella"),
            ("en_GB.UTF-8", None, "English"),
            ("fr_FR.UTF-8", None, "Catala"),
            ("es_ES.UTF-8", "[QuilmaroPelcadi]\nLlengua=English\n", "English"),
        ]
        # Side by side, each in a session of its own: each start takes its splash.
        programs = []
        for number, (lang, settings, _) in enumerate(cases):
            config = os.path.join(self.base, f"locale-{number}")
            os.makedirs(config)
            if settings:
                with open(os.path.join(config, "QuilmaroPelcadi.ini"), "w") as ini:
                    ini.write(settings)
            programs.append(self.start(extra_env={"LANG": lang}, config=config))
        for (lang, settings, expected), program in zip(cases, programs):
            with self.subTest(lang=lang, settings=settings):
                program.wait_main_window()
                program.proc.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(15), 0)
                self.assertEqual(harness.read_ini(program.settings_path)["Llengua"], expected)


def load_tests(loader, tests, pattern):
    # Only this file's own tests: the shared ones run in e2e_test.py.
    names = sorted(name for name in vars(HandsFree) if name.startswith("test_"))
    return unittest.TestSuite(HandsFree(name) for name in names)


if __name__ == "__main__":
    e2e_test.PROGRAM, e2e_test.RECORDER = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
