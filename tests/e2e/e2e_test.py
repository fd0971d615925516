"""The whole program as a user works it: real sound through a private sound server,
real synthetic input on the X server, menus driven by keyboard, the settings file.

usage: e2e_test.py <build/quilmaro> <x_recorder> <pulse|pipewire|pipewire-layer>
(DISPLAY and QUILMARO_TEST_* set by scripts/test.sh). On "pipewire" the program picks
PipeWire's own API by itself; "pipewire-layer" runs the same session through its
PulseAudio layer (captureBackend=pulse)."""

import itertools
import os
import random
import re
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import LOUD, SILENCE  # noqa: E402

PROGRAM = None
RECORDER = None
SERVER = "pulse"
# The path to the sound: the server started and the program's captureBackend.
PATHS = {"pulse": ("pulse", None), "pipewire": ("pipewire", None),
         "pipewire-layer": ("pipewire", "pulse")}
# What the program says at start when it picks its backend by itself.
BACKEND_PICKED = {"pulse": "through the PulseAudio API: no PipeWire server answers",
                  "pipewire": "through PipeWire: its server answers"}
LOST_TITLE = "Entrada de so perduda"


class EndToEnd(unittest.TestCase):
    def setUp(self):
        kind, self.backend = PATHS[SERVER]
        if kind not in harness.sound_servers():
            self.skipTest(f"{kind} is not among QUILMARO_TEST_SOUND_SERVERS")
        self.base = tempfile.mkdtemp(prefix="e2e-", dir=os.environ.get("QUILMARO_TEST_TMP"))
        self.config = os.path.join(self.base, "config")
        os.makedirs(self.config)
        self.pulse = harness.SoundServer(os.environ["QUILMARO_TEST_SERVERS"], self.base, kind)
        self.addCleanup(self.pulse.stop)
        self.recorder = harness.Recorder(RECORDER)
        self.addCleanup(self.recorder.stop)
        self.writer = None
        self.quiet_from = 0.0

    def start_program(self, settings=None, pulse_env=None):
        if settings is not None:
            with open(os.path.join(self.config, "QuilmaroPelcadi.ini"), "w",
                      encoding="utf-8") as ini:
                ini.write(settings)
        program = harness.Program(PROGRAM, pulse_env or self.pulse.env, self.config,
                                  capture_backend=self.backend)
        self.addCleanup(program.kill)
        program.wait_main_window()
        return program

    def start_listening(self, program, keys=("alt+a",)):  # "&Activar"
        # The microphone must already be written to when the stream opens, and keep
        # being written to: the pipe source delivers nothing while nothing is written.
        # One writer at a time: an earlier one, still writing silence between this one's
        # chunks, would cut a press in two whenever this one's thread waits a little.
        if self.writer is not None:
            self.writer.stop()
        self.writer = harness.MicWriter(self.pulse.fifo)
        self.writer.start()
        self.addCleanup(self.writer.stopping.set)
        program.keys(*keys)
        self.pulse.wait_recording()
        self.writer.listening.set()
        deadline = time.monotonic() + 10
        while not harness.is_peak_title(program.title()):
            if time.monotonic() > deadline:
                self.fail(f"no block arrived; title {program.title()!r}")
            time.sleep(0.1)
        # Clicks act where the pointer is: put it on the recorder, clear of our windows.
        harness.move_pointer(40, 40)
        self.recorder.focus()
        self.recorder.drain()

    def press(self, delay, seconds, left=LOUD, right=SILENCE):
        # Presses follow each other with quiet between them, as a user's do: without
        # it the shared latch rightly swallows the next one.
        at = max(time.monotonic() + delay, self.quiet_from + 0.3)
        self.writer.press(at, seconds, left, right)
        self.quiet_from = at + seconds

    def expect_events(self, expected, timeout=5):
        got = [(kind, detail) for _, kind, detail in
               self.recorder.events(len(expected), timeout)]
        self.assertEqual(got, expected)

    def expect_nothing_more(self):
        extra = [line for line in self.recorder.drain(1.0) if line[:1].isdigit()]
        self.assertEqual(extra, [])

    def exit_by_keyboard(self, program):
        program.keys("alt+s")  # "&Sortir"
        self.assertEqual(program.wait_exit(15), 0)
        self.assertEqual(self.recorder.keys_down(), 0)

    def test_clicks_latch_title_and_saved_defaults(self):
        program = self.start_program()
        self.start_listening(program)
        if SERVER in BACKEND_PICKED:
            self.assertTrue(program.wait_log(BACKEND_PICKED[SERVER]), program.log())

        self.press(0.1, 0.3)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])
        self.press(0.1, 0.3, left=SILENCE, right=LOUD)
        self.expect_events([("ButtonPress", "3"), ("ButtonRelease", "3")])
        self.assertEqual(harness.pointer_position(), (40, 40))  # clicks never move it

        # The left switch held: a right press meanwhile is lost to the shared latch.
        now = max(time.monotonic(), self.quiet_from + 0.3)
        self.writer.press(now + 0.1, 0.5, LOUD, SILENCE)
        self.writer.press(now + 0.6, 0.4, LOUD, LOUD)
        self.writer.press(now + 1.0, 0.6, LOUD, SILENCE)
        self.quiet_from = now + 1.6
        seen_titles = set()
        while time.monotonic() < now + 1.5:
            seen_titles.add(program.title())
            time.sleep(0.05)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])
        self.expect_nothing_more()
        if SERVER == "pulse":
            self.assertIn("100 - 0", seen_titles)
            self.assertIn("100 - 100", seen_titles)
        else:
            # Resampled, a press's edges ring: its peaks overshoot 100 a little.
            peaks = [tuple(map(int, t.split(" - "))) for t in seen_titles
                     if re.fullmatch(r"\d+ - \d+", t)]
            self.assertTrue(any(left >= 90 and right <= 10 for left, right in peaks), seen_titles)
            self.assertTrue(any(left >= 90 and right >= 90 for left, right in peaks), seen_titles)

        # After release a fresh press fires again.
        self.press(0.3, 0.3, left=SILENCE, right=LOUD)
        self.expect_events([("ButtonPress", "3"), ("ButtonRelease", "3")])

        self.exit_by_keyboard(program)
        self.assertEqual(harness.read_ini(program.settings_path), {
            "Llengua": "Catala", "Intercanviar clicks": "NO",
            "Minimitzar al activar": "NO", "CLIC ESQUERRA": "0", "CLIC DRET": "0"})

    def test_swap_keys_and_character_from_settings(self):
        settings = ("[QuilmaroPelcadi]\nLlengua=Catala\nIntercanviar clicks=SI\n"
                    "Minimitzar al activar=NO\nCLIC ESQUERRA=1\nCLIC DRET=A\n")
        program = self.start_program(settings)
        self.start_listening(program)

        # Swapped: the physical right channel plays the left role (Return) ...
        self.press(0.1, 0.3, left=SILENCE, right=LOUD)
        self.expect_events([("KeyPress", "Return"), ("KeyRelease", "Return")])
        # ... and the physical left channel the right role: "A", typed with Shift.
        self.press(0.1, 0.3)
        got = [(kind, detail) for _, kind, detail in self.recorder.events(4, 5)]
        self.assertEqual(got, [("KeyPress", "Shift_L"), ("KeyPress", "A"),
                               ("KeyRelease", "A"), ("KeyRelease", "Shift_L")])
        self.expect_nothing_more()

        self.exit_by_keyboard(program)
        saved = harness.read_ini(program.settings_path)
        self.assertEqual((saved["Intercanviar clicks"], saved["CLIC ESQUERRA"],
                          saved["CLIC DRET"]), ("SI", "1", "A"))

    def test_arrow_and_tab_keys(self):
        settings = "[QuilmaroPelcadi]\nCLIC ESQUERRA=3\nCLIC DRET=5\n"
        program = self.start_program(settings)
        self.start_listening(program)
        self.press(0.1, 0.3)
        self.expect_events([("KeyPress", "Tab"), ("KeyRelease", "Tab")])
        self.press(0.1, 0.3, left=SILENCE, right=LOUD)
        self.expect_events([("KeyPress", "Down"), ("KeyRelease", "Down")])
        self.exit_by_keyboard(program)

    def test_termination_signal_closes_as_exit_does(self):
        settings = "[QuilmaroPelcadi]\nLlengua=English\nCLIC DRET=2\n"
        expected = {"Llengua": "English", "Intercanviar clicks": "NO",
                    "Minimitzar al activar": "NO", "CLIC ESQUERRA": "0", "CLIC DRET": "2"}
        # While listening: the sound input is released, the settings saved, exit code 0.
        program = self.start_program(settings)
        self.start_listening(program, ("alt", "Return"))  # "Run" has no mnemonic
        program.proc.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(15), 0)
        self.assertEqual(harness.read_ini(program.settings_path), expected)
        self.assertEqual(self.recorder.keys_down(), 0)

        # During the splash, before the main window is ever shown.
        os.remove(program.settings_path)
        program = harness.Program(PROGRAM, self.pulse.env, self.config)
        self.addCleanup(program.kill)
        self.assertIsNotNone(program.window_with_title("^Parlant de...$", timeout=20),
                             "no splash; the program said: " + program.log())
        program.proc.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(15), 0)
        self.assertEqual(harness.read_ini(program.settings_path)["Llengua"], "Catala")

    def module_of(self, source):
        for line in self.pulse.pactl("list", "short", "modules").splitlines():
            if f"source_name={source}" in line.split("\t", 2)[-1].split():
                return line.split("\t")[0]
        self.fail(f"no module provides {source}")

    def wait_title(self, program, accept, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if accept(program.title()):
                return True
            time.sleep(0.02)
        return False

    def test_a_lost_input_is_shown_at_once_and_listening_resumes_by_itself(self):
        program = self.start_program()
        self.start_listening(program)

        self.pulse.pactl("unload-module", self.module_of("fifo_mic"))
        self.writer.listening.clear()
        self.assertTrue(self.wait_title(program, lambda t: t == LOST_TITLE, 1.0),
                        f"title {program.title()!r} a second after the loss")
        time.sleep(0.5)
        self.assertEqual(program.title(), LOST_TITLE)  # no frozen peaks

        if os.path.exists(self.pulse.fifo):  # the module fails on an existing path
            os.remove(self.pulse.fifo)
        self.pulse.pactl("load-module", "module-pipe-source", "source_name=fifo_mic",
                         f"file={self.pulse.fifo}", "format=u8", "rate=11025", "channels=2")
        self.writer.listening.set()
        self.assertTrue(self.wait_title(program, lambda t: t != LOST_TITLE, 1.0),
                        "still shown lost a second after the source came back")
        self.assertTrue(self.wait_title(program, harness.is_peak_title, 5.0),
                        f"title {program.title()!r}: no peaks five seconds after the return")
        self.press(0.1, 0.3)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])
        self.exit_by_keyboard(program)

    def test_a_one_channel_source_is_named_and_its_left_presses_act(self):
        # Twice the rate: each stereo frame the writer writes is two of its frames.
        mono = os.path.join(self.pulse.dir, "mono.fifo")
        self.pulse.pactl("load-module", "module-pipe-source", "source_name=mono_mic",
                         f"file={mono}", "format=u8", "rate=22050", "channels=1")
        self.pulse.pactl("set-default-source", "mono_mic")
        self.pulse.fifo = mono
        program = self.start_program()
        self.start_listening(program)
        box = program.window_with_title("^Entrada de so d'un sol canal$", timeout=5)
        self.assertIsNotNone(box, "the one-channel source was not named")
        # The switch is heard on both channels alike: the left action.
        self.press(0.1, 0.3, left=LOUD, right=LOUD)
        self.expect_events([("ButtonPress", "1"), ("ButtonRelease", "1")])
        self.expect_nothing_more()
        self.exit_by_keyboard(program)

    @staticmethod
    def loud_title(title):
        """A left press's block, as the recorder spells the title: loud left, quiet right."""
        left, _, right = title.partition("_-_")
        return left.isdigit() and right.isdigit() and int(left) > 90 and int(right) <= 5

    @staticmethod
    def left_only_title(title):
        """A block of any height on the left channel, quiet on the right."""
        left, _, right = title.partition("_-_")
        return left.isdigit() and right.isdigit() and int(right) <= 5

    @staticmethod
    def faint_title(title):
        """A block far below any press on both channels."""
        left, _, right = title.partition("_-_")
        return left.isdigit() and right.isdigit() and int(left) <= 5 and int(right) <= 5

    def test_fast_response_acts_at_the_fragment_and_titles_stay_per_block(self):
        os.makedirs(os.path.join(self.config, "quilmaro"))
        with open(os.path.join(self.config, "quilmaro", "quilmaro.conf"), "w") as options:
            options.write("[General]\nfastResponse=true\n")
        program = self.start_program()
        self.start_listening(program)
        self.recorder.watch(program.window)

        rng = random.Random(7)
        early = 0
        leads = []
        for press in range(12):
            # Onsets at random places within a block.
            at = max(time.monotonic(), self.quiet_from) + 0.3 + rng.uniform(0, 0.093)
            self.writer.press(at, 0.3, LOUD, SILENCE)
            self.quiet_from = at + 0.3
            clicks, titles = [], []
            loud_title_at = click_at = None
            # Until the press's loud block and then a silent one are shown: a busy machine
            # may show the last press's quiet blocks only after this one has begun.
            deadline = time.monotonic() + 15
            while not (loud_title_at and titles[-1:] == ["0_-_0"]) and time.monotonic() < deadline:
                for at, kind, detail in self.recorder.events(1, 0.5):
                    if kind == "Title":
                        if self.loud_title(detail) and loud_title_at is None:
                            loud_title_at = at
                        titles.append(detail)
                    else:
                        clicks.append((kind, detail))
                        if kind == "ButtonPress":
                            click_at = at
            # One click per press; the title shows whole blocks only: loud, then quiet.
            self.assertEqual(clicks, [("ButtonPress", "1"), ("ButtonRelease", "1")],
                             f"press {press}, titles {titles}")
            if SERVER != "pulse":
                # Resampled, a press's edges ring: its blocks' peaks differ a little, and
                # the ringing around it can leave a faint block on either side. An edge in
                # a block's last or first samples leaves that block only part of its rise
                # or fall (59 seen): one block of any height next to the loud ones.
                before = list(itertools.takewhile(lambda title: not self.loud_title(title),
                                                  titles))
                loud = list(itertools.takewhile(self.loud_title, titles[len(before):]))
                after = titles[len(before) + len(loud):]
                self.assertTrue(loud, titles)
                self.assertTrue(all(map(self.faint_title, before[:-1] + after[1:])), titles)
                self.assertTrue(all(map(self.left_only_title, before[-1:] + after[:1])),
                                titles)
                self.assertEqual(titles[-1], "0_-_0", press)
            else:
                self.assertEqual(titles, ["100_-_0", "0_-_0"], f"press {press}")
            leads.append(round((loud_title_at - click_at) / 1e6, 1))
            if loud_title_at - click_at >= 5e6:
                early += 1
        # A press acted on by its block clicks with the block's title at the same moment
        # (under a millisecond apart); at the fragment it clicks before the block is full,
        # by up to a block's 93 ms, unless it began in the block's last fragment (about one
        # press in five). A busy machine can hold the program back long enough to hear a
        # fragment only with its block, so only four of twelve must be early by 5 ms or
        # more (fewer by chance: far less than one run in ten thousand).
        self.assertGreaterEqual(early, 4, f"the click's lead on its block's title, ms: {leads}")
        self.exit_by_keyboard(program)

    def test_choices_survive_a_killed_program(self):
        # Nothing ends it as Exit does: no close handler runs, yet every choice is kept.
        program = self.start_program()
        program.keys("alt", "Right", "Down", "Down", "Return")  # Opcions > Intercanviar clicks
        program.keys("alt", "Right", "Down", "Right", "Up", "Return")  # Llengua > English
        deadline = time.monotonic() + 5
        saved = {}
        while time.monotonic() < deadline:
            if os.path.exists(program.settings_path):
                saved = harness.read_ini(program.settings_path)
                if saved.get("Llengua") == "English":
                    break
            time.sleep(0.1)
        program.proc.send_signal(signal.SIGKILL)
        program.wait_exit(10)
        self.assertEqual(harness.read_ini(program.settings_path), {
            "Llengua": "English", "Intercanviar clicks": "SI",
            "Minimitzar al activar": "NO", "CLIC ESQUERRA": "0", "CLIC DRET": "0"})

    def test_open_error_when_no_sound_server_answers(self):
        missing = {"PULSE_SERVER": "unix:" + os.path.join(self.base, "no-such-socket"),
                   "PIPEWIRE_RUNTIME_DIR": os.path.join(self.base, "no-such-folder")}
        if SERVER == "pipewire":  # no server to pick it by: it is chosen
            self.backend = "pipewire"
        program = self.start_program(pulse_env=missing)
        program.keys("alt+a")
        box = program.window_with_title("^Captura so del micr")
        self.assertIsNotNone(box, "no open error box")
        program.keys("Return", window=box)
        time.sleep(0.3)
        self.assertEqual(program.title(), "Quilmaro")  # still stopped
        self.exit_by_keyboard(program)


if __name__ == "__main__":
    PROGRAM, RECORDER, SERVER = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
