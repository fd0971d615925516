"""The whole program on a Wayland desktop: the real program as a native Wayland client on
headless GNOME (mutter, the real portal, its question answered as a person would) or
KDE Plasma (kwin, whose portal asks nobody), real sound through the FIFO microphone, and
a recording Wayland window that must receive the click and the keys.

usage: with-wayland.sh gnome wayland_e2e_test.py <build/quilmaro> <wl_recorder>
(inside scripts/test.sh, which starts the sound server)"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import LOUD, SILENCE  # noqa: E402

import atspi_switches  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402

PROGRAM = None
RECORDER = None
SERVERS = os.environ.get("QUILMARO_TEST_SERVERS", "")
# KDE Plasma's portal asks nobody, and kwin has neither GNOME's remote desktop for the
# test's own keyboard nor the rig's pointer keeper.
KDE = os.environ.get("XDG_CURRENT_DESKTOP") == "KDE"


class Keyboard:
    """A person's keyboard on the headless desktop: GNOME's own remote desktop."""
    SERVICE = "org.gnome.Mutter.RemoteDesktop"

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        (self.session,) = self.call("/org/gnome/Mutter/RemoteDesktop", self.SERVICE,
                                    "CreateSession").unpack()
        self.call(self.session, self.SERVICE + ".Session", "Start")

    def call(self, path, interface, method, args=None):
        # Generous: mutter answers late on a busy machine (5 s were seen to pass).
        return self.bus.call_sync(self.SERVICE, path, interface, method, args, None,
                                  Gio.DBusCallFlags.NONE, 25000, None)

    def chord(self, *keycodes):
        for code, pressed in [(c, True) for c in keycodes] + [(c, False) for c in reversed(keycodes)]:
            self.call(self.session, self.SERVICE + ".Session", "NotifyKeyboardKeycode",
                      GLib.Variant("(ub)", (code, pressed)))

    def stop(self):
        self.call(self.session, self.SERVICE + ".Session", "Stop")


class WaylandRecorder:
    """The recording Wayland window (wl_recorder): its lines go to a file."""

    def __init__(self, path, log):
        self.log = log
        with open(log, "w") as out:
            self.proc = subprocess.Popen([path], stdout=out, stderr=subprocess.STDOUT)

    def lines(self):
        with open(self.log) as log:
            return log.read().splitlines()

    def wait_line(self, text, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.lines():
                return True
            time.sleep(0.05)
        return False

    def events(self):
        """(time_ns, what) of each button and key line; what is e.g. "button 272 pressed"
        or "key pressed A"."""
        got = []
        for line in self.lines():
            parts = line.split()
            if len(parts) >= 4 and parts[1] == "button":
                got.append((int(parts[0]), " ".join(parts[1:4])))
            elif len(parts) >= 5 and parts[1] == "key":
                got.append((int(parts[0]), f"key {parts[3]} {parts[4]}"))
        return got

    def motions(self):
        """(seconds on the monotonic clock, x, y) of each pointer motion over the window."""
        got = []
        for line in self.lines():
            parts = line.split()
            if len(parts) == 4 and parts[1] == "motion":
                got.append((int(parts[0]) / 1e9, int(parts[2]), int(parts[3])))
        return got

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def recording_streams(pulse_env):
    env = dict(os.environ, **pulse_env)
    return harness.run("pactl", "list", "short", "source-outputs", env=env, check=False).strip()


def window_title(pid):
    """The program's main window's title as a screen reader reads it (Wayland shows no
    client another's title); None while the program is not seen."""
    try:
        app = atspi_switches.application(pid)
        for j in range(app.get_child_count() if app else 0):
            window = app.get_child_at_index(j)
            if window and window.get_role_name() == "frame":
                window.clear_cache()
                return window.get_name()
    except GLib.Error:
        pass  # the program ended meanwhile
    return None


# The titles in the program's first language.
NOT_PERMITTED = "Quilmaro \u2014 l'escriptori no deixa passar els clics i les tecles"
NOT_ANSWERING = "Quilmaro \u2014 l'escriptori no respon"
ASKING = "Quilmaro \u2014 esperant el perm\u00eds de l'escriptori"


def session_bus_call(method, *args):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    signature = "(" + "".join("s" if isinstance(a, str) else "u" for a in args) + ")"
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, GLib.Variant(signature, args) if args else None, None,
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def overview_closed(timeout=30):
    """Waits until GNOME Shell's overview, which keeps the keyboard from new windows, is
    closed (the rig's keeper closes it whenever it opens); True at once on a desktop that
    has none."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    deadline = time.monotonic() + timeout
    while True:
        try:
            (active,) = bus.call_sync("org.gnome.Shell", "/org/gnome/Shell",
                                      "org.freedesktop.DBus.Properties", "Get",
                                      GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")),
                                      None, Gio.DBusCallFlags.NO_AUTO_START, 5000, None).unpack()
        except GLib.Error:
            return True  # no GNOME Shell: no overview
        if not active:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)


class PortalBackEnd:
    """GNOME's portal back end as a crash and a restart would have it: while it is gone
    the bus cannot start it either (a service file of the rig's own masks it)."""
    NAME = "org.freedesktop.impl.portal.desktop.gnome"

    def __init__(self):
        self.mask = os.path.join(os.environ["QUILMARO_WAYLAND_DIR"], "services",
                                 self.NAME + ".service")

    def kill(self):
        with open(self.mask, "w") as service:
            service.write(f"[D-BUS Service]\nName={self.NAME}\nExec=/bin/false\n")
        session_bus_call("ReloadConfig")
        (pid,) = session_bus_call("GetConnectionUnixProcessID", self.NAME)
        os.kill(pid, signal.SIGKILL)

    def start(self):
        self.restore()
        session_bus_call("StartServiceByName", self.NAME, 0)

    def restore(self):
        """The bus may start it again."""
        if os.path.exists(self.mask):
            os.remove(self.mask)
            session_bus_call("ReloadConfig")


def rig_log(name):
    """One of the rig's logs, for a failure's message."""
    try:
        with open(os.path.join(os.environ["QUILMARO_WAYLAND_DIR"], name), errors="replace") as log:
            return log.read().strip() or "(empty)"
    except OSError as error:
        return str(error)


class WaylandSession:
    """The program listening on the desktop, the recorder focused (and, on GNOME, under the
    pointer). `consent` is the answer given to the desktop's question; with `listen` the
    program starts listening by itself (--listen) rather than by Run chosen from the
    keyboard, as it does on KDE, whose portal asks nobody."""

    def __init__(self, test_case, settings, platform="wayland", options=None, consent="Share",
                 listen=False):
        listen = listen or KDE
        base = tempfile.mkdtemp(prefix="wayland-e2e-", dir=os.environ.get("QUILMARO_TEST_TMP"))
        config = os.path.join(base, "config")
        os.makedirs(config)
        for key, value in (options or {}).items():
            harness.set_option(config, key, value)
        with open(os.path.join(config, "QuilmaroPelcadi.ini"), "w", encoding="utf-8") as ini:
            ini.write(settings)
        self.pulse = harness.SoundServer(SERVERS, base, harness.sound_servers()[0])
        test_case.addCleanup(self.pulse.stop)
        self.writer = harness.MicWriter(self.pulse.fifo)
        self.writer.start()
        test_case.addCleanup(self.writer.stopping.set)

        answer = None if KDE else self.answer(consent, test_case)
        self.program = harness.Program(PROGRAM, self.pulse.env, config, extra_env={
            # The desktop's socket lives in the rig's runtime folder.
            "XDG_RUNTIME_DIR": os.environ["XDG_RUNTIME_DIR"],
            "QT_QPA_PLATFORM": platform, "WAYLAND_DISPLAY": os.environ["WAYLAND_DISPLAY"],
            "XDG_SESSION_TYPE": "wayland", "XDG_STATE_HOME": os.path.join(base, "state"),
            # Its title, read as a screen reader reads it.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            **({"DISPLAY": os.environ["DISPLAY"], "XAUTHORITY": os.environ["XAUTHORITY"]}
               if platform == "xcb" else {})}, args=["--listen"] if listen else [])
        test_case.addCleanup(self.program.kill)
        if answer and answer.wait(40) != 0:
            raise harness.Failure("the desktop's question was not answered: "
                                  + answer.stdout.read() + self.program.log())
        answered = answer.stdout.read().strip() if answer else "asked nobody"
        if not listen:
            self.keyboard = Keyboard()
            test_case.addCleanup(self.keyboard.stop)
        # Listening shows as the recording stream it opens.
        deadline = time.monotonic() + 20
        while not recording_streams(self.pulse.env):
            if time.monotonic() > deadline:
                raise harness.Failure("listening did not start: " + self.program.log())
            # Run by keyboard, as a helper would start it: Alt+A ("&Activar") once the
            # main window has the keyboard, seen as the recording stream it opens.
            if not listen:
                self.keyboard.chord(56, 30)  # Alt+A
            time.sleep(0.1 if listen else 1.0)
        self.writer.listening.set()  # written from when the program records, no earlier
        # The desktop's leave given is not yet the program's: its answer travels through
        # the portal, slowly on a busy machine, and a press before it comes is rightly not
        # performed (it asks again). Its title shows the peaks once it may act.
        if consent == "Share" and self.wait_title(harness.is_peak_title, 30) is None:
            raise harness.Failure(f"the program did not come to act ({answered}): its title "
                                  f"is {window_title(self.program.proc.pid)!r}; "
                                  + self.program.log())
        # The recording window over everything, with the keyboard and (where the rig's
        # keeper can move it; keys need only the keyboard) the pointer.
        if not overview_closed():
            raise harness.Failure("GNOME Shell's overview stayed open: " + rig_log("keeper.log"))
        self.recorder = WaylandRecorder(RECORDER, os.path.join(base, "recorder.log"))
        test_case.addCleanup(self.recorder.stop)
        if not self.recorder.wait_line("keyboard-enter", 10):
            raise harness.Failure("the recording window did not get the keyboard; it saw: "
                                  + " | ".join(self.recorder.lines())
                                  + "; the rig's keeper: " + rig_log("keeper.log"))
        if not KDE:
            # A nudge of the pointer until the window says it is under it: a busy
            # desktop takes seconds to map the window and to answer the keeper.
            keeper = int(os.environ["QUILMARO_WAYLAND_KEEPER"])
            deadline = time.monotonic() + 20
            while True:
                os.kill(keeper, signal.SIGUSR1)
                if self.recorder.wait_line("pointer-enter", 0.5):
                    break
                if time.monotonic() > deadline:
                    raise harness.Failure("the recording window did not get the pointer; it "
                                          "saw: " + " | ".join(self.recorder.lines())
                                          + "; the rig's keeper: " + rig_log("keeper.log"))
        self.quiet_from = 0.0

    @staticmethod
    def answer(consent, test_case, every=False):
        """Answers the desktop's question, as a person would, once it comes; with `every`,
        each one that comes in the next 60 s."""
        answer = subprocess.Popen(["/usr/bin/python3", os.path.join(SERVERS, "consent.py"),
                                   consent] + (["60", "every"] if every else ["30"]),
                                  stdout=subprocess.PIPE, text=True)
        test_case.addCleanup(answer.kill)
        return answer

    def wait_title(self, accept, timeout):
        """The program's title once `accept` takes it, else None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            title = window_title(self.program.proc.pid)
            if title is not None and accept(title):
                return title
            time.sleep(0.05)
        return None

    def press(self, seconds, left=LOUD, right=SILENCE):
        at = max(time.monotonic() + 0.1, self.quiet_from + 0.3)
        self.writer.press(at, seconds, left, right)
        self.quiet_from = at + seconds

    def observed(self):
        """What the program said and the recording window received (but its motions)."""
        return ("\nthe program: " + self.program.log() + "\nthe window: "
                + " | ".join(line for line in self.recorder.lines() if " motion " not in line))

    def wait_events(self, count, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            events = self.recorder.events()
            if len(events) >= count:
                return events
            time.sleep(0.02)
        return self.recorder.events()


class WaylandEndToEnd(unittest.TestCase):
    def test_presses_click_and_type_in_a_wayland_window(self):
        # Left: a click; right: "A", which the compositor types with Shift.
        session = WaylandSession(self, "[QuilmaroPelcadi]\nCLIC ESQUERRA=0\nCLIC DRET=A\n")
        session.press(0.3)
        events = session.wait_events(2)
        self.assertEqual([what for _, what in events],
                         ["button 272 pressed", "button 272 released"], session.observed())
        session.press(0.3, left=SILENCE, right=LOUD)
        events = session.wait_events(6)
        time.sleep(0.5)  # nothing more may come
        self.assertEqual([what for _, what in session.recorder.events()][2:], [
            "key pressed Shift_L", "key pressed A", "key released A", "key released Shift_L"],
            session.observed())

    def test_an_added_combination_and_a_glide(self):
        speed = 200  # pixels a second
        session = WaylandSession(self, "[QuilmaroPelcadi]\n", options={
            "leftExtraAction": "glide", "rightExtraAction": "keys:Ctrl+Z", "glideSpeed": speed})
        session.press(0.3, left=SILENCE, right=LOUD)
        session.wait_events(4)
        time.sleep(0.5)  # nothing more may come
        self.assertEqual([what for _, what in session.recorder.events()], [
            "key pressed Control_L", "key pressed z", "key released z", "key released Control_L"],
            session.observed())

        # Three glide presses two seconds apart: the portal moves the pointer only by
        # steps, so the first parks it at the left edge and the glide starts from there;
        # the second parks it at the top and glides down; the third stops it.
        onsets = []
        for _ in range(3):
            written = len(session.writer.onsets)
            session.press(0.2)
            deadline = time.monotonic() + 5
            while len(session.writer.onsets) == written and time.monotonic() < deadline:
                time.sleep(0.01)
            onsets.append(session.writer.onsets[-1])
            time.sleep(max(0.0, onsets[-1] + 2.0 - time.monotonic()))
        time.sleep(1.0)
        motions = session.recorder.motions()

        def parked(after, axis):
            """Where the motions from the press at `after` begin: at the edge on `axis`."""
            return next((i for i, motion in enumerate(motions)
                         if motion[0] > after and motion[1 + axis] == 0), None)

        def seen(part):
            """Motions as (seconds after the first press, x, y), the ends of a long list."""
            shown = [(round(t - onsets[0], 3), x, y) for t, x, y in part]
            return str(shown if len(shown) <= 8 else shown[:4] + ["..."] + shown[-4:])

        left_edge, top_edge = parked(onsets[0], 0), parked(onsets[1], 1)
        presses = f"presses at {[round(t - onsets[0], 3) for t in onsets]} s; "
        self.assertIsNotNone(left_edge, presses + "not parked at the left edge: " + seen(motions))
        self.assertIsNotNone(top_edge, presses + "not parked at the top: " + seen(motions))
        across, down = motions[left_edge:top_edge], motions[top_edge:]
        self.assertEqual(len({y for _, _, y in across}), 1,
                         presses + "moved down while gliding across: " + seen(across))
        self.assertEqual({x for _, x, _ in down}, {across[-1][1]},
                         presses + "moved across while gliding down: " + seen(across[-4:])
                         + " then " + seen(down))
        # Where the presses' times put it, within 0.5 s of gliding: the desktop paces the
        # motions it takes.
        end = motions[-1][1:]
        self.assertGreater(end[1], 0.5 * speed, presses + "down: " + seen(down))
        expected = (speed * (onsets[1] - onsets[0]), speed * (onsets[2] - onsets[1]))
        for axis in (0, 1):
            self.assertLessEqual(abs(end[axis] - expected[axis]), 0.5 * speed,
                                 presses + f"ended at {end}, expected about {expected}: "
                                 + seen(across) + " then " + seen(down))
        now = time.monotonic()
        self.assertLess(motions[-1][0], now - 0.5, presses + f"the pointer still moves at "
                        f"{round(now - onsets[0], 3)} s: " + seen(down))

    def test_a_back_end_that_dies_is_told_and_the_next_session_acts(self):
        session = WaylandSession(self, "[QuilmaroPelcadi]\nCLIC ESQUERRA=0\n")
        log = session.program.log
        session.press(0.3)
        self.assertEqual(len(session.wait_events(2)), 2, log())
        back_end = PortalBackEnd()
        self.addCleanup(back_end.restore)
        back_end.kill()
        gone = time.monotonic()
        # Not answering, which is no refusal.
        self.assertIsNotNone(session.wait_title(lambda title: title == NOT_ANSWERING, 10), log())
        print(f"told {time.monotonic() - gone:.2f} s after the back end died", file=sys.stderr)
        # A press while there is no session goes nowhere, now or later.
        session.press(0.3)
        self.assertTrue(session.program.wait_log("a press was not performed", 10), log())
        back_end.start()
        # Should the desktop ask again: a back end that has just come back may go and come
        # once more under load, and each coming asks anew.
        answerer = session.answer("Share", self, every=True)

        def answered():
            answerer.kill()
            return " | the answerer: " + answerer.communicate()[0].replace("\n", "; ")

        if session.wait_title(harness.is_peak_title, 40) is None:
            self.fail(log() + answered())
        session.press(0.3)
        events = session.wait_events(4)
        time.sleep(0.5)  # nothing more may come
        self.assertEqual([what for _, what in session.recorder.events()],
                         ["button 272 pressed", "button 272 released"] * 2, log())

    def test_refused_then_a_switch_asks_again_and_the_next_press_acts(self):
        session = WaylandSession(self, "[QuilmaroPelcadi]\nCLIC ESQUERRA=0\n", consent="Cancel",
                                 listen=True)
        log = session.program.log
        # Refused before it listened, its start asked again: refused once more, now while
        # listening.
        if session.wait_title(lambda title: title == NOT_PERMITTED, 10) is None:
            self.assertEqual(session.answer("Cancel", self).wait(40), 0, log())
        self.assertIsNotNone(session.wait_title(lambda title: title == NOT_PERMITTED, 10), log())
        # Presses until one asks again (at most every few seconds); none acts.
        asking = None
        deadline = time.monotonic() + 30
        while asking is None and time.monotonic() < deadline:
            session.press(0.3)
            asking = session.wait_title(lambda title: title == ASKING, 1.5)
        self.assertIsNotNone(asking, log())
        self.assertEqual(session.answer("Share", self).wait(40), 0, log())
        self.assertIsNotNone(session.wait_title(harness.is_peak_title, 20), log())
        self.assertEqual(session.recorder.events(), [])
        session.press(0.3)
        session.wait_events(2)
        time.sleep(0.5)  # nothing more may come
        self.assertEqual([what for _, what in session.recorder.events()],
                         ["button 272 pressed", "button 272 released"], log())

    def test_scanning_chooses_a_letter_that_a_native_window_receives_keeping_the_keyboard(self):
        import scanning_test  # the press plans, from the panel's own layout
        scanning_test.DUMP = os.environ["QUILMARO_SCAN_LAYOUT_DUMP"]
        dump = scanning_test.layout("catalan")
        letters = next(row for row in dump["rows"] if row["kind"] == 0)
        letter = next(item for item in letters["items"] if item.startswith("char:"))
        sides, _ = scanning_test.plan(dump, letter[len("char:"):])
        # The panel comes up as listening starts, before the recording window takes the
        # keyboard; it is never shown again while listening.
        session = WaylandSession(self, "[QuilmaroPelcadi]\nLlengua=Catala\n",
                                 options={"scanMode": "step"})
        for side in sides:
            if side == "left":
                session.press(0.2)
            else:
                session.press(0.2, left=SILENCE, right=LOUD)
        events = session.wait_events(2, timeout=30)
        time.sleep(0.5)  # nothing more may come
        lines = session.recorder.lines()
        print(f"{len(sides)} presses for {letter}; the window received "
              f"{[what for _, what in session.recorder.events()]}; its keyboard: "
              f"{[line for line in lines if line.startswith('keyboard')]}", file=sys.stderr)
        name = letter[len("char:"):]
        self.assertEqual([what for _, what in session.recorder.events()],
                         [f"key pressed {name}", f"key released {name}"], session.program.log())
        self.assertNotIn("keyboard-leave", lines[lines.index("keyboard-enter"):])

    @unittest.skipUnless(os.environ.get("DISPLAY"), "the rig has no Xwayland")
    def test_under_xwayland_presses_reach_a_wayland_window(self):
        # The program's windows through Xwayland; its input still goes to the session.
        session = WaylandSession(self, "[QuilmaroPelcadi]\nCLIC ESQUERRA=0\nCLIC DRET=A\n",
                                 platform="xcb")
        session.press(0.3, left=SILENCE, right=LOUD)
        session.press(0.3)
        events = session.wait_events(6)
        self.assertEqual([what for _, what in events], [
            "key pressed Shift_L", "key pressed A", "key released A", "key released Shift_L",
            "button 272 pressed", "button 272 released"], session.program.log())


if __name__ == "__main__":
    PROGRAM, RECORDER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
