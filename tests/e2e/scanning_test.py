"""Scanning end to end: the real program listening on the FIFO microphone with a scanning
mode set, its panel on the X server, and what it types arriving in x_recorder's window,
which keeps the keyboard throughout. The presses are planned from the panel's layout as
the program builds it (scan_layout_dump), never written down by hand. Real servers, as in
e2e_test.py, whose helpers these tests share.

usage: scanning_test.py <build/quilmaro> <x_recorder> <scan_layout_dump>"""

import collections
import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
import harness  # noqa: E402

DUMP = None
CATALAN = "[QuilmaroPelcadi]\nLlengua=Catala\n"
PANEL_TITLE = "^Escombrat$"  # the panel's title in Catalan
PAUSED_TITLE = "Quilmaro \u2014 en pausa"
HIGHLIGHT = re.compile(r"highlight (on|resting) row (-?\d+) item (-?\d+)")
# What x_recorder names the keys of the characters typed here (XKB keysym names).
KEYSYMS = {"\u00f3": "oacute", "\u00e0": "agrave", "\u00e9": "eacute"}


def layout(alphabet="catalan"):
    return json.loads(harness.run(DUMP, alphabet))


def plan(dump, text, start=0):
    """The fewest presses ("left" moves, "right" chooses) that type `text` from state
    `start` of the dump, and the state they end in. `text` is a string, or a list of the
    panel's action names ("char:e", "leftClick")."""
    states = dump["states"]
    sides = []
    for wanted in text:
        if isinstance(text, str):
            wanted = "char:" + wanted
        # Breadth first over the states; a path ends in a choice that performs `wanted`.
        came = {start: None}
        todo = collections.deque([start])
        found = None
        while todo and found is None:
            at = todo.popleft()
            if states[at]["act"] == wanted:
                found = at
                break
            for side, to in (("left", states[at]["move"]), ("right", states[at]["choose"])):
                if to not in came:
                    came[to] = (at, side)
                    todo.append(to)
        if found is None:
            raise harness.Failure(f"the panel cannot perform {wanted!r}")
        path = []
        at = found
        while came[at] is not None:
            at, side = came[at]
            path.append(side)
        sides += list(reversed(path)) + ["right"]
        start = states[found]["choose"]
    return sides, start


def find_item(dump, name):
    """(row, item) of the first item called `name` ("char:e", "return", "pause")."""
    for row, entry in enumerate(dump["rows"]):
        if name in entry["items"]:
            return row, entry["items"].index(name)
    raise harness.Failure(f"no {name} on the panel")


class Scanning(e2e_test.EndToEnd):
    def start_scanning(self, **options):
        """The program listening in Catalan with these options, the recorder holding the
        keyboard and watching for its loss; the highlight logged."""
        for key, value in options.items():
            harness.set_option(self.config, key, value)
        with open(os.path.join(self.config, "QuilmaroPelcadi.ini"), "w", encoding="utf-8") as ini:
            ini.write(CATALAN)
        program = harness.Program(e2e_test.PROGRAM, self.pulse.env, self.config,
                                  capture_backend=self.backend,
                                  extra_env={"QT_LOGGING_RULES": "quilmaro.scan.debug=true"})
        self.addCleanup(program.kill)
        program.wait_main_window()
        self.writer = harness.MicWriter(self.pulse.fifo)
        self.writer.start()
        self.addCleanup(self.writer.stopping.set)
        program.keys("alt+a")  # "&Activar": the main window has the keyboard
        self.pulse.wait_recording()
        self.writer.listening.set()
        panel = program.window_with_title(PANEL_TITLE, timeout=20)
        self.assertIsNotNone(panel, "no scanning panel: " + program.log())
        # The panel came up without taking the keyboard from the window that had it.
        focus = int(self.recorder.command("whofocus", "focus ").split()[1])
        print(f"panel {int(panel)} shown; the keyboard is with window {focus} "
              f"(the main window is {int(program.window)})", file=sys.stderr)
        self.assertNotEqual(focus, int(panel))
        self.assertEqual(focus, int(program.window))
        deadline = time.monotonic() + 20
        while not harness.is_peak_title(program.title()):
            self.assertLess(time.monotonic(), deadline, f"no block; title {program.title()!r}")
            time.sleep(0.1)
        harness.move_pointer(40, 40)
        self.recorder.focus()
        self.recorder.command("watchfocus", "watching focus")
        self.recorder.drain()
        self.log_seen = 0
        return program, int(panel)

    def press_side(self, side, seconds=0.2):
        if side == "left":
            self.press(0.1, seconds)
        else:
            self.press(0.1, seconds, left=harness.SILENCE, right=harness.LOUD)

    def highlights(self, program):
        """The highlight lines logged since the last call: (resting, row, item)."""
        lines = program.log().splitlines()
        new, self.log_seen = lines[self.log_seen:], len(lines)
        return [(m.group(1) == "resting", int(m.group(2)), int(m.group(3)))
                for m in map(HIGHLIGHT.search, new) if m]

    def choose_auto(self, program, row, item, timeout=90):
        """Auto mode, one switch: a press when the highlight reaches the row, another when
        it reaches the item. Waits for each highlight the log says, in order."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for resting, at_row, at_item in self.highlights(program):
                if resting:
                    self.press_side("left")  # rests after its rounds: a press starts again
                elif at_row == row and at_item == item:
                    self.press_side("left")
                    print(f"chose row {row} item {item}", file=sys.stderr)
                    return
                elif at_row == row and at_item == -1:
                    self.press_side("left")
            time.sleep(0.05)
        self.fail(f"row {row} item {item} never highlighted: {program.log()[-2000:]}")

    def expect_typed(self, text, timeout=60):
        expected = []
        for character in text:
            name = KEYSYMS.get(character, character)
            expected += [("KeyPress", name), ("KeyRelease", name)]
        got = [(kind, detail) for _, kind, detail in
               self.recorder.events(len(expected), timeout)]
        print(f"typed {text!r}: the window received {got}", file=sys.stderr)
        self.assertEqual(got, expected)

    def test_step_scanning_types_a_word_and_the_window_keeps_the_keyboard(self):
        dump = layout("catalan")
        sides, _ = plan(dump, "camió")
        print(f"'camió' takes {len(sides)} presses: {sides.count('left')} moves, "
              f"{sides.count('right')} choices", file=sys.stderr)
        program, _ = self.start_scanning(scanMode="step")
        for side in sides:
            self.press_side(side)
        try:
            self.expect_typed("camió")
        finally:
            # Where each press left the highlight, to tell a lost press from a wrong plan.
            print(f"highlights: {self.highlights(program)}", file=sys.stderr)
            print("the program said: " + "\n".join(
                line for line in program.log().splitlines() if "highlight" not in line),
                file=sys.stderr)
        extra = [line for line in self.recorder.drain(1.5) if line[:1].isdigit()]
        print(f"after the word: {extra or 'nothing more'}", file=sys.stderr)
        self.assertEqual(extra, [], "a key too many, or the window lost the keyboard")
        self.exit_by_keyboard(program)

    def wait_highlights(self, program, count, timeout=60):
        """Waits until `count` more highlights have been logged (one a press in step mode)."""
        seen = []
        deadline = time.monotonic() + timeout
        while len(seen) < count and time.monotonic() < deadline:
            seen += self.highlights(program)
            time.sleep(0.05)
        self.assertGreaterEqual(len(seen), count, f"the presses were not all taken: {seen}")
        return seen

    def test_a_click_chosen_on_the_panel_acts_where_the_pointer_is_never_on_the_panel(self):
        dump = layout("catalan")
        sides, _ = plan(dump, ["leftClick"])
        program, panel = self.start_scanning(scanMode="step")
        place = {key: int(value) for key, value in (
            line.split("=", 1) for line in
            harness.run("xdotool", "getwindowgeometry", "--shell", str(panel)).split())}
        left, top = place["X"], place["Y"]
        right, bottom = left + place["WIDTH"], top + place["HEIGHT"]
        # Over the application, beside the panel: the click is the application's.
        beside = next((x, y) for x, y in ((3, 3), (1276, 796), (3, 796), (1276, 3))
                      if not (left <= x < right and top <= y < bottom))
        harness.move_pointer(*beside)
        self.highlights(program)
        for side in sides:
            self.press_side(side)
        got = [(kind, detail) for _, kind, detail in self.recorder.events(2, 30)]
        print(f"{len(sides)} presses for a click at {beside}, beside the panel at "
              f"({left}, {top})-({right}, {bottom}): the window received {got}", file=sys.stderr)
        self.assertEqual(got, [("ButtonPress", "1"), ("ButtonRelease", "1")])
        # Over the panel: not performed, so the panel's own window is never clicked.
        self.wait_highlights(program, len(sides))
        harness.move_pointer((left + right) // 2, (top + bottom) // 2)
        for side in sides:
            self.press_side(side)
        self.wait_highlights(program, len(sides))
        extra = [line for line in self.recorder.drain(1.5) if line[:1].isdigit()]
        print(f"the same chosen over the panel: {extra or 'nothing'}", file=sys.stderr)
        self.assertEqual(extra, [])
        self.assertIn("a click was not performed", program.log())
        self.exit_by_keyboard(program)

    def test_auto_scanning_with_one_switch_types_a_letter_then_return(self):
        dump = layout("catalan")
        letters = next(row for row in dump["rows"] if row["kind"] == 0)  # the first letters
        letter = next(item for item in letters["items"] if item.startswith("char:"))
        program, _ = self.start_scanning(scanMode="auto", scanIntervalMs=1500)
        self.choose_auto(program, *find_item(dump, letter))
        self.expect_typed(letter[len("char:"):])
        self.choose_auto(program, *find_item(dump, "return"))
        got = [(kind, detail) for _, kind, detail in self.recorder.events(2, 30)]
        print(f"then: {got}", file=sys.stderr)
        self.assertEqual(got, [("KeyPress", "Return"), ("KeyRelease", "Return")])
        self.exit_by_keyboard(program)

    def test_the_pause_item_with_one_switch_resumes_on_a_long_press_alone(self):
        dump = layout("catalan")
        program, _ = self.start_scanning(scanMode="auto", scanIntervalMs=1500)
        self.choose_auto(program, *find_item(dump, "pause"))
        self.assertTrue(self.wait_title(program, lambda title: title == PAUSED_TITLE, 10),
                        f"not paused: title {program.title()!r}")
        print(f"paused: title {program.title()!r}", file=sys.stderr)

        self.press_side("left", 0.4)  # short: nothing
        time.sleep(3.0)
        print(f"after a short press: title {program.title()!r}, "
              f"highlights {self.highlights(program)}", file=sys.stderr)
        self.assertEqual(program.title(), PAUSED_TITLE)

        self.press_side("left", 3.0)  # held past 2 s: resumes
        self.assertTrue(self.wait_title(program, harness.is_peak_title, 20),
                        f"not resumed: title {program.title()!r}")
        print(f"after a long press: title {program.title()!r}", file=sys.stderr)
        self.assertEqual([line for line in self.recorder.drain(1.0) if line[:1].isdigit()], [])
        self.exit_by_keyboard(program)


def load_tests(loader, tests, pattern):
    # Only this file's own tests: the shared ones run in e2e_test.py.
    names = sorted(name for name in vars(Scanning) if name.startswith("test_"))
    return unittest.TestSuite(Scanning(name) for name in names)


if __name__ == "__main__":
    e2e_test.PROGRAM, e2e_test.RECORDER, DUMP = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
