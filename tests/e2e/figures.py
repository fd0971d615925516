"""Prints the program's figures, measured through the real servers, on each path to the
sound side by side (PulseAudio; PipeWire through its PulseAudio layer; PipeWire's own API): end-to-end latency from a switch press to the click, CPU while listening to
silence (the program's, oscilloscope hidden and shown, and the sound server's own, all its
processes), CPU during the splash and the exit wait, and peak resident memory. Latency and
the cost of listening are measured block by block and with fast response, on the FIFO
microphone and on a clocked one: the monitor of the server's null sink, into which
clocked_player plays the presses.

usage: figures.py <build/quilmaro> <x_recorder> [presses]
       figures.py <build/quilmaro> <x_recorder> --pipewire [presses]
       figures.py --wayland|--sway <build/quilmaro> <wl_recorder> [presses]
       figures.py --x11-latency <build/quilmaro> <x_recorder> [presses]
       figures.py --accept-latency <build/quilmaro> <x_recorder> [presses]
       figures.py <build/quilmaro> <x_recorder> --soak [minutes [pipewire]]
--pipewire measures the two PipeWire paths only, side by side in one run.
The soak prints how resident memory grows while the title's peaks keep changing, over
`minutes` (10) with the oscilloscope hidden, then as long with it shown; on the first
sound server the machine has, or on PipeWire through its own interface.
(run by scripts/figures.sh, which starts Xvfb, each sound server being started here in
turn; --wayland inside the GNOME rig, --sway inside the sway rig)

Each measurement is a function of one session (a program listening through one server)
that returns its rows; MEASUREMENTS lists them in the order they run and print."""

import os
import random
import re
import select
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BLOCK_MS = 1000.0 * harness.FRAMES_PER_BLOCK / harness.RATE
CPU_SECONDS = 20.0


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, round(fraction * (len(ordered) - 1))))
    return ordered[index]


CLOCKED_SINK = "null_out"  # every private server has it (tests/servers)


class ClockedPlayer:
    """clocked_player playing into the null sink: a switch on a microphone paced by the
    server's clock. Its reference recording of the monitor tells when each press reached
    the microphone, and how long the monitor itself kept it (its period's wait)."""

    def __init__(self, path, server, fragment_ms=20):
        env = dict(os.environ)
        env.update(server.env)
        self.proc = subprocess.Popen([path, CLOCKED_SINK, str(fragment_ms)], env=env,
                                     stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.source_waits = []  # ms
        if self._line(10) != "ready":
            raise harness.Failure("the clocked player did not start")

    def _line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().strip() if ready else ""

    def press(self, seconds, delay_frames):
        """Plays a left press after `delay_frames` of silence; returns the monotonic time
        at which it reached the microphone, in seconds."""
        self.proc.stdin.write(f"press {harness.LOUD} {harness.SILENCE} "
                              f"{round(seconds * harness.RATE)} {delay_frames}\n")
        words = self._line(5).split()
        if len(words) != 3 or words[0] != "onset":
            raise harness.Failure(f"the clocked player did not hear its press: {words}")
        onset, arrived = int(words[1]) / 1e9, int(words[2]) / 1e9
        self.source_waits.append(1000.0 * (arrived - onset))
        return onset

    def close(self):
        self.proc.kill()
        self.proc.wait()


# The paths to the sound: the server started, the program's captureBackend, the column.
PATHS = {
    "pulse": [("pulse", "pulse", "PulseAudio")],
    "pipewire": [("pipewire", "pulse", "PipeWire, PulseAudio layer"),
                 ("pipewire", "pipewire", "PipeWire native")],
}


class Session:
    """The program started on one sound server, with the X recorder beside it, listening
    to the FIFO microphone or, `clocked`, to the null sink's monitor, through `backend`."""

    def __init__(self, path, program_path, recorder_path, presses, fast=False, clocked=False,
                 options=None):
        kind, backend, self.name = path
        self.presses = presses
        self.fast = fast
        self.clocked = clocked
        self.base = tempfile.mkdtemp(prefix=f"figures-{kind}-",
                                     dir=os.environ.get("QUILMARO_TEST_TMP"))
        config = os.path.join(self.base, "config")
        extra = options
        os.makedirs(os.path.join(config, "quilmaro"))
        with open(os.path.join(config, "quilmaro", "quilmaro.conf"), "w") as options:
            options.write(f"[General]\nfastResponse={'true' if fast else 'false'}\n")
            if clocked:
                options.write(f"inputSource={CLOCKED_SINK}.monitor\n")
            for key, value in (extra or {}).items():
                options.write(f"{key}={value}\n")
        self.server = harness.SoundServer(os.environ["QUILMARO_TEST_SERVERS"], self.base, kind)
        self.recorder = harness.Recorder(recorder_path)
        # The capture module's debug says what each turn of the graph gives the program.
        self.program = harness.Program(
            program_path, self.server.env, config, capture_backend=backend,
            extra_env={"QT_LOGGING_RULES": "quilmaro.capture.debug=true"})
        self.writer = harness.MicWriter(self.server.fifo)
        self.player_path = os.path.join(os.path.dirname(recorder_path), "clocked_player")
        self.player = None  # started for the first press: silence costs are the program's

    @property
    def microphone(self):
        return "clocked microphone" if self.clocked else "FIFO microphone"

    def press(self, rng, seconds):
        """A left press whose onset falls at a random place within a block; returns the
        monotonic time at which it reached the microphone."""
        if self.clocked:
            if self.player is None:
                self.player = ClockedPlayer(self.player_path, self.server, self.fragment_ms())
            return self.player.press(seconds, rng.randrange(harness.FRAMES_PER_BLOCK))
        count = len(self.writer.onsets)
        self.writer.press(time.monotonic() + 0.05 + rng.uniform(0, BLOCK_MS / 1000.0), seconds)
        deadline = time.monotonic() + 2
        while len(self.writer.onsets) == count and time.monotonic() < deadline:
            time.sleep(0.005)
        if len(self.writer.onsets) == count:
            raise harness.Failure("the FIFO writer did not write the press")
        return self.writer.onsets[-1]

    def fragment_ms(self):
        """The fragments the program last asked its server for, as its capture debug says
        (20 ms where it does not say)."""
        asked = re.findall(r"fragments of (\d+) ms", self.program.log())
        return int(asked[-1]) if asked else 20

    def start_listening(self):
        if not self.clocked:  # a FIFO written meanwhile would cost the server its reads
            self.writer.start()
        self.program.keys("alt+a")
        self.server.wait_recording()
        self.writer.listening.set()
        while not harness.is_peak_title(self.program.title()):
            time.sleep(0.05)
        harness.move_pointer(40, 40)  # clicks land on the recorder
        self.recorder.focus()
        self.recorder.drain()

    def close(self):
        self.writer.stopping.set()
        if self.player:
            self.player.close()
        self.program.kill()
        self.recorder.stop()
        self.server.stop()


WINDOW_SECONDS = 2.0


def windows(read, seconds):
    """Reads the counters `read()` gives at the edges of WINDOW_SECONDS windows over
    `seconds`; returns each window's counts a second. The price of a wake-up on a shared
    virtual machine swings with its neighbours for seconds at a time, so a figure is read
    from its windows: their median, and the quietest."""
    edges = [read()]
    for _ in range(max(1, round(seconds / WINDOW_SECONDS))):
        time.sleep(WINDOW_SECONDS)
        edges.append(read())
    return [[(after - before) / WINDOW_SECONDS for before, after in zip(first, last)]
            for first, last in zip(edges, edges[1:])]


class Share:
    """The program's and the server's CPU in % of one core, from windows of
    (program seconds, program runs, server seconds, server runs) a second, and how often
    their threads woke, a second: their number, unlike their price, is the same on any
    machine."""

    def __init__(self, rates):
        self.program = 100.0 * statistics.median(rate[0] for rate in rates)
        self.server = 100.0 * statistics.median(rate[2] for rate in rates)
        self.quietest = 100.0 * min(rate[0] + rate[2] for rate in rates)
        self.program_wakeups = statistics.median(rate[1] for rate in rates)
        self.server_wakeups = statistics.median(rate[3] for rate in rates)

    def whole(self):
        return (f"{self.program:.2f} + {self.server:.2f} = {self.program + self.server:.2f} % "
                f"(quietest {WINDOW_SECONDS:.0f} s: {self.quietest:.2f} %; "
                f"{self.program_wakeups:.0f} + {self.server_wakeups:.0f} wake-ups/s)")


def cpu_share(session, seconds):
    """The program's and the server's CPU over `seconds`."""
    program, server = session.program, session.server
    if os.environ.get("FIGURES_VERBOSE"):
        before = program.thread_cpu()

    def read():
        return (program.cpu_seconds(), program.runs(), *server.scheduled())

    share = Share(windows(read, seconds))
    if os.environ.get("FIGURES_VERBOSE"):
        after = program.thread_cpu()
        print({name: f"{1000 * (t - before.get(name, 0.0)):.1f} ms" for name, t in after.items()})
    return share


def measure_splash(session):
    """From the about box's appearance to the main window's, on the main thread."""
    program = session.program
    if not program.window_with_title("^Parlant de...$", timeout=20):
        raise harness.Failure("the splash did not show")
    cpu_start = program.cpu_seconds(main_only=True)
    seen = time.monotonic()
    program.wait_main_window()
    cpu = program.cpu_seconds(main_only=True) - cpu_start
    session.start_listening()
    return [("CPU during the splash", f"{1000 * cpu:.0f} ms over {time.monotonic() - seen:.2f} s")]


def spread(values):
    return (f"{statistics.median(values):.1f} / {percentile(values, 0.95):.1f} / "
            f"{min(values):.1f} – {max(values):.1f} ms")


def press_latencies(session):
    """Press to click of presses whose onsets fall at random places within a block, ms."""
    rng = random.Random(1234)
    latencies = []
    for _ in range(session.presses):
        onset = session.press(rng, 0.25)
        events = session.recorder.events(2, 5)
        if len(events) < 2 or events[0][1] != "ButtonPress":
            raise harness.Failure(f"press not seen: {events}")
        latencies.append(events[0][0] / 1e6 - onset * 1000.0)
        time.sleep(0.5)  # a quiet block clears the latch
    return latencies


def measure_latency(session):
    latencies = press_latencies(session)
    response = "fast response" if session.fast else "block by block"
    rows = [(f"Latency, {session.microphone}, {response}: median / 95th percentile / min – max",
             spread(latencies))]
    if session.clocked:
        rows.append((f"Latency of the clocked microphone itself (its period's wait), {response} "
                     "session: median / 95th percentile / min – max",
                     spread(session.player.source_waits)))
    return rows


def measure_cpu_listening(session):
    """Listening to silence. PulseAudio's FIFO source passes each write on at once, so the
    writer's pace is its period: 5 ms (fine onsets), then 20 ms, the fragment the program
    asks a real source for. PipeWire's runs at its own graph clock either way."""
    time.sleep(1.0)
    every_5 = cpu_share(session, CPU_SECONDS)
    session.writer.chunk_frames = 4 * harness.CHUNK_FRAMES
    time.sleep(1.0)
    every_20 = cpu_share(session, CPU_SECONDS)
    session.program.keys(*harness.OSCILLOSCOPE_ITEM)
    if not session.program.window_with_title("^Oscil.loscopi$", timeout=5):
        raise harness.Failure("the oscilloscope did not open")
    time.sleep(1.0)
    shown = cpu_share(session, CPU_SECONDS)
    return [
        ("Program CPU, oscilloscope hidden, writes every 5 ms", f"{every_5.program:.2f} %"),
        ("Program CPU, oscilloscope hidden, writes every 20 ms", f"{every_20.program:.2f} %"),
        ("Program CPU, oscilloscope shown, writes every 20 ms", f"{shown.program:.2f} %"),
        ("Sound server CPU (all its processes), program listening", f"{every_20.server:.2f} %"),
        ("Program + sound server CPU, FIFO microphone written every 20 ms, block by block",
         every_20.whole()),
    ]


def measure_start(session):
    session.program.wait_main_window()
    session.start_listening()
    return []


def measure_cpu_fast(session):
    """The whole cost of listening to silence with fast response on."""
    session.writer.chunk_frames = 4 * harness.CHUNK_FRAMES
    time.sleep(1.0)
    return [("Program + sound server CPU, FIFO microphone written every 20 ms, fast response",
             cpu_share(session, CPU_SECONDS).whole())]


def process_seconds(server):
    """Each of the server's processes' CPU seconds so far, by name."""
    seconds = {}
    for name in harness.SERVER_PROCESSES[server.kind]:
        try:
            with open(os.path.join(server.dir, f"{name}.pid")) as pidfile:
                pid = pidfile.read().strip()
            seconds[name] = sum(harness.schedstat(f"/proc/{pid}/task/{task}")[0]
                                for task in os.listdir(f"/proc/{pid}/task"))
        except (FileNotFoundError, ProcessLookupError):
            continue
    return seconds


def measure_cpu_clocked(session):
    """The whole cost of listening to a clocked microphone's silence: the null sink runs
    at the server's own rate and format, as a sound card does, and nothing plays into it.
    Where the server's share goes, process by process, and what each turn of the graph
    hands the program (its quantum at 11025 frames a second)."""
    time.sleep(1.0)
    response = "fast response" if session.fast else "block by block"
    before, started = process_seconds(session.server), time.monotonic()
    rows = [(f"Program + sound server CPU, clocked microphone, {response}",
             cpu_share(session, CPU_SECONDS).whole())]
    after, elapsed = process_seconds(session.server), time.monotonic() - started
    if len(after) > 1:
        rows.append((f"Sound server CPU by process, clocked microphone, {response}",
                     ", ".join(f"{name} {100 * (after[name] - before.get(name, 0)) / elapsed:.2f} %"
                               for name in after)))
    fragment = re.search(r"a graph turn: (\d+) bytes", session.program.log())
    if fragment:
        frames = int(fragment.group(1)) // 2
        rows.append(("What each turn of PipeWire's graph hands the program",
                     f"{frames} frames ({1000 * frames / harness.RATE:.1f} ms)"))
    return rows


def measure_exit(session):
    """The exit wait runs on the main thread; the capture thread ends on the way."""
    program = session.program
    rss = program.memory_kib("VmHWM")
    cpu_before = program.cpu_seconds(main_only=True)
    asked = time.monotonic()
    program.keys("alt+s")
    last_cpu = cpu_before
    while program.proc.poll() is None and time.monotonic() - asked < 10:
        try:
            last_cpu = program.cpu_seconds(main_only=True)
        except (FileNotFoundError, ProcessLookupError, IndexError):
            break
        time.sleep(0.02)
    program.wait_exit(10)
    return [
        ("CPU during the exit wait",
         f"{1000 * (last_cpu - cpu_before):.0f} ms over {time.monotonic() - asked:.2f} s"),
        ("Peak resident memory", f"{rss / 1024:.1f} MiB"),
    ]


MEASUREMENTS = [measure_splash, measure_latency, measure_cpu_listening, measure_exit]
# On each server: everything block by block, then the latency and the whole cost of
# listening with fast response, in a session of its own; then both again on the clocked
# microphone.
CLOCKED = [measure_start, measure_cpu_clocked, measure_latency]
SESSIONS = [
    ({}, MEASUREMENTS),
    ({"fast": True}, [measure_start, measure_latency, measure_cpu_fast]),
    ({"clocked": True}, CLOCKED),
    ({"clocked": True, "fast": True}, CLOCKED),
]

# What PipeWire's own CPU depends on: parec listens in place of the program, asking for a
# format and a fragment; the graph runs at 48 kHz, or at the microphone's 11025 Hz where
# nothing is resampled.
PIPEWIRE_STREAMS = [
    ("u8 11025 Hz, 20 ms fragments (what the program asks for)", None, "u8", 11025, 20),
    ("u8 11025 Hz, 20 ms fragments, graph at 11025 Hz (nothing resampled)", "11025", "u8",
     11025, 20),
    ("s16 48000 Hz, 20 ms fragments", None, "s16le", 48000, 20),
    ("u8 11025 Hz, 40 ms fragments", None, "u8", 11025, 40),
    ("u8 11025 Hz, 100 ms fragments", None, "u8", 11025, 100),
]


def pipewire_stream_costs():
    rows = []
    base = tempfile.mkdtemp(prefix="figures-streams-", dir=os.environ.get("QUILMARO_TEST_TMP"))
    for label, graph_rate, sample_format, rate, fragment_ms in PIPEWIRE_STREAMS:
        saved = os.environ.pop("PW_RATE", None)
        if graph_rate:
            os.environ["PW_RATE"] = graph_rate
        try:
            server = harness.SoundServer(os.environ["QUILMARO_TEST_SERVERS"], base, "pipewire")
        finally:
            os.environ.pop("PW_RATE", None)
            if saved is not None:
                os.environ["PW_RATE"] = saved
        writer = harness.MicWriter(server.fifo, chunk_frames=4 * harness.CHUNK_FRAMES)
        env = dict(os.environ)
        env.update(server.env)
        listener = subprocess.Popen(
            ["parec", "--raw", f"--format={sample_format}", f"--rate={rate}", "--channels=2",
             f"--latency-msec={fragment_ms}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            writer.start()
            server.wait_recording()
            writer.listening.set()
            time.sleep(2.0)
            rates = windows(server.scheduled, CPU_SECONDS)
            shares = [100.0 * rate[0] for rate in rates]
            rows.append((label, f"{statistics.median(shares):.2f} % (quietest "
                                f"{WINDOW_SECONDS:.0f} s: {min(shares):.2f} %; "
                                f"{statistics.median(rate[1] for rate in rates):.0f} wake-ups/s)"))
        finally:
            listener.kill()
            listener.wait()
            writer.stopping.set()
            server.stop()
    return rows


def changing_peaks(frame):
    """A level whose peak changes from block to block and never reaches a press: the
    title changes at every block, and no action fires."""
    block = frame // harness.FRAMES_PER_BLOCK
    return harness.SILENCE + 1 + (block * 7) % 29 if frame % 16 == 0 else harness.SILENCE


def soak(program_path, minutes, kind=None):
    base = tempfile.mkdtemp(prefix="soak-", dir=os.environ.get("QUILMARO_TEST_TMP"))
    config = os.path.join(base, "config")
    os.makedirs(config)
    pulse = harness.SoundServer(os.environ["QUILMARO_TEST_SERVERS"], base,
                                kind or harness.sound_servers()[0])
    program = None
    writer = None
    try:
        program = harness.Program(program_path, pulse.env, config,
                                  capture_backend="pipewire" if kind == "pipewire" else None)
        program.wait_main_window()
        writer = harness.MicWriter(pulse.fifo, chunk_frames=4 * harness.CHUNK_FRAMES)
        writer.start()
        # One press held for the whole soak, of a level that changes but never fires.
        writer.press(time.monotonic(), 10 * 3600, changing_peaks, changing_peaks)
        program.keys("alt+a")
        writer.listening.set()
        titles = set()
        deadline = time.monotonic() + 20
        while len(titles) < 3 and time.monotonic() < deadline:
            titles.add(program.title())
            time.sleep(0.1)
        if len(titles) < 3:
            raise harness.Failure(f"the title does not change: {titles}")
        time.sleep(30)  # caches and arenas settle first

        def phase(name):
            start = program.memory_kib("VmRSS")
            samples = []
            for _ in range(minutes):
                time.sleep(60)
                samples.append(program.memory_kib("VmRSS"))
            growth = samples[-1] - start
            print(f"  oscilloscope {name}: {start / 1024:.1f} -> {samples[-1] / 1024:.1f} MiB, "
                  f"growth {growth} KiB over {minutes} min ({growth / minutes:.1f} KiB/min); "
                  f"per minute: {' '.join(str(b - a) for a, b in zip([start] + samples, samples))}")

        print(f"Resident memory while the title's peaks change ({minutes} min each):")
        phase("hidden")
        program.keys(*harness.OSCILLOSCOPE_ITEM)
        if not program.window_with_title("^Oscil.loscopi$", timeout=5):
            raise harness.Failure("the oscilloscope did not open")
        time.sleep(10)
        phase("shown")
    finally:
        if writer:
            writer.stopping.set()
        if program:
            program.kill()
        pulse.stop()


def main():
    program_path, recorder_path = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3 and sys.argv[3] == "--soak":
        soak(program_path, int(sys.argv[4]) if len(sys.argv) > 4 else 10,
             sys.argv[5] if len(sys.argv) > 5 else None)
        return
    arguments = sys.argv[3:]
    pipewire_only = arguments[:1] == ["--pipewire"]
    if pipewire_only:
        arguments = arguments[1:]
    presses = int(arguments[0]) if arguments else 30
    kinds = harness.sound_servers()
    if pipewire_only:
        kinds = [kind for kind in kinds if kind == "pipewire"]
    paths = [path for kind in kinds for path in PATHS[kind]]
    rows = {}  # label -> {path name: text}, in first-seen order
    for path in paths:
        for variant, measurements in SESSIONS:
            session = Session(path, program_path, recorder_path, presses, **variant)
            try:
                for measure in measurements:
                    for label, text in measure(session):
                        rows.setdefault(label, {})[session.name] = text
            finally:
                session.close()
    stream_costs = pipewire_stream_costs() if "pipewire" in kinds and not pipewire_only else []

    names = [name for _, _, name in paths]
    ideal = [BLOCK_MS * (i + 0.5) / 1000 for i in range(1000)]
    print(f"Ideal latency (uniform 0..{BLOCK_MS:.1f} ms): median "
          f"{statistics.median(ideal):.1f} ms, 95th percentile {percentile(ideal, 0.95):.1f} ms")
    print(f"CPU as a share of one core over {CPU_SECONDS:.0f} s of silence: the median of "
          f"{WINDOW_SECONDS:.0f} s windows")
    print("| Figure | " + " | ".join(names) + " |")
    print("| --- |" + " --- |" * len(names))
    # The latencies side by side first.
    for label, by_server in sorted(rows.items(), key=lambda row: not row[0].startswith("Lat")):
        print(f"| {label} | " + " | ".join(by_server.get(name, "–") for name in names) + " |")
    if stream_costs:
        print("\nPipeWire's own CPU, parec listening to silence in place of the program")
        print("| Stream | PipeWire (all its processes) |")
        print("| --- | --- |")
        for label, share in stream_costs:
            print(f"| {label} | {share} |")


class Cleanups:
    """What a test case's addCleanup gives, for the Wayland session outside unittest."""

    def __init__(self):
        self.calls = []

    def addCleanup(self, call, *args):  # noqa: N802 (unittest's name)
        self.calls.append((call, args))

    def run(self):
        for call, args in reversed(self.calls):
            try:
                call(*args)
            except Exception:  # noqa: BLE001 (cleaning up whatever is left)
                pass


def wayland_latency(program_path, recorder_path, presses, desktop):
    """Press to click on a headless Wayland desktop, the program a native Wayland client:
    GNOME through its remote-desktop portal, or sway through the virtual pointer."""
    import sway_e2e_test
    import wayland_e2e_test
    if desktop == "sway":
        sway_e2e_test.PROGRAM, sway_e2e_test.RECORDER = program_path, recorder_path
        label = "sway 1.7, virtual pointer"
    else:
        wayland_e2e_test.PROGRAM, wayland_e2e_test.RECORDER = program_path, recorder_path
        label = "GNOME portal"
    cleanups = Cleanups()
    try:
        settings = "[QuilmaroPelcadi]\nCLIC ESQUERRA=0\n"
        if desktop == "sway":
            session = sway_e2e_test.SwaySession(cleanups, settings)
        else:
            session = wayland_e2e_test.WaylandSession(cleanups, settings)
        rng = random.Random(1234)
        latencies = []
        for _ in range(presses):
            seen = len(session.recorder.events())
            session.writer.press(time.monotonic() + 0.05 + rng.uniform(0, BLOCK_MS / 1000.0), 0.25)
            events = session.wait_events(seen + 2)
            if len(events) < seen + 2 or events[seen][1] != "button 272 pressed":
                raise harness.Failure(f"press not seen: {events[seen:]}")
            latencies.append(events[seen][0] / 1e6 - session.writer.onsets[-1] * 1000.0)
            time.sleep(0.5)  # a quiet block clears the latch
        print(f"Wayland ({label}) latency over {presses} presses (ms): median "
              f"{statistics.median(latencies):.1f}, 95th percentile "
              f"{percentile(latencies, 0.95):.1f}, min {min(latencies):.1f}, "
              f"max {max(latencies):.1f}")
    finally:
        cleanups.run()


def x11_latency(program_path, recorder_path, presses):
    """Press to click on X11, block by block, on the first sound server alone."""
    kind = harness.sound_servers()[0]
    session = Session(PATHS[kind][0], program_path, recorder_path, presses)
    try:
        for measure in (measure_start, measure_latency):
            for label, text in measure(session):
                print(f"X11 ({harness.SERVER_NAMES[kind]}) {label}: {text}")
    finally:
        session.close()


def accept_latency(program_path, recorder_path, presses):
    """Press to click on X11, block by block, with the switches' defaults and with a hold
    before accept of 100 ms, side by side in one run: the second should be the first plus
    the hold, no more."""
    kind = harness.sound_servers()[0]
    for label, options in (("defaults", {}), ("acceptMs=100", {"acceptMs": "100"})):
        session = Session(PATHS[kind][0], program_path, recorder_path, presses, options=options)
        try:
            for measure in (measure_start, measure_latency):
                for row, text in measure(session):
                    print(f"X11 ({harness.SERVER_NAMES[kind]}), {label}, {row}: {text}")
        finally:
            session.close()


if __name__ == "__main__":
    if sys.argv[1:2] in (["--wayland"], ["--sway"]):
        wayland_latency(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 30,
                        "sway" if sys.argv[1] == "--sway" else "gnome")
    elif sys.argv[1:2] == ["--accept-latency"]:
        accept_latency(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 30)
    elif sys.argv[1:2] == ["--x11-latency"]:
        x11_latency(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 30)
    else:
        main()
