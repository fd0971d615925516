"""Prints the program's figures, measured through the real servers:
end-to-end latency from a switch press to the click, CPU while listening (oscilloscope
hidden and shown), CPU during the splash and the exit wait, and peak resident memory.

usage: figures.py <build/quilmaro> <x_recorder> [presses]
       figures.py --wayland <build/quilmaro> <wl_recorder> [presses]
(run by scripts/figures.sh, which starts the servers; --wayland inside the GNOME rig)"""

import os
import random
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BLOCK_MS = 1000.0 * harness.FRAMES_PER_BLOCK / harness.RATE


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, round(fraction * (len(ordered) - 1))))
    return ordered[index]


def cpu_share(program, seconds):
    before = program.thread_cpu()
    time.sleep(seconds)
    after = program.thread_cpu()
    used = {name: after[name] - before.get(name, 0.0) for name in after}
    if os.environ.get("FIGURES_VERBOSE"):
        print({name: f"{1000 * t:.1f} ms" for name, t in used.items()})
    return 100.0 * sum(used.values()) / seconds


def main():
    program_path, recorder_path = sys.argv[1], sys.argv[2]
    presses = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    base = tempfile.mkdtemp(prefix="figures-", dir=os.environ.get("QUILMARO_TEST_TMP"))
    config = os.path.join(base, "config")
    os.makedirs(config)
    pulse = harness.PulseDaemon(os.environ["QUILMARO_TEST_SERVERS"], base)
    recorder = harness.Recorder(recorder_path)
    program = None
    writer = None
    try:
        program = harness.Program(program_path, pulse.env, config)
        # The splash: from the about box's appearance to the main window's.
        if not program.window_with_title("^Parlant de...$", timeout=20):
            raise harness.Failure("the splash did not show")
        cpu_splash_start = program.cpu_seconds(main_only=True)
        splash_seen = time.monotonic()
        program.wait_main_window()
        cpu_splash = program.cpu_seconds(main_only=True) - cpu_splash_start
        splash_wall = time.monotonic() - splash_seen

        writer = harness.MicWriter(pulse.fifo)
        writer.start()
        program.keys("alt+a")
        while not harness.is_peak_title(program.title()):
            time.sleep(0.05)
        harness.move_pointer(40, 40)  # clicks land on the recorder
        recorder.focus()
        recorder.drain()

        # Latency: presses whose onsets fall at random places within a block.
        rng = random.Random(1234)
        latencies = []
        for _ in range(presses):
            writer.press(time.monotonic() + 0.05 + rng.uniform(0, BLOCK_MS / 1000.0), 0.25)
            events = recorder.events(2, 5)
            if len(events) < 2 or events[0][1] != "ButtonPress":
                raise harness.Failure(f"press not seen: {events}")
            onset = writer.onsets[-1]
            latencies.append(events[0][0] / 1e6 - onset * 1000.0)
            time.sleep(0.5)  # a quiet block clears the latch

        # The FIFO source passes each write on at once, so the writer's pace is the
        # source's period: 5 ms above (fine onsets), then 20 ms, the fragment the program
        # asks a real source for.
        time.sleep(1.0)
        cpu_hidden_5 = cpu_share(program, 20.0)
        writer.chunk_frames = 4 * harness.CHUNK_FRAMES
        time.sleep(1.0)
        cpu_hidden = cpu_share(program, 20.0)
        # Alt enters the bar; Opcions is next to Activar, the oscilloscope its last item.
        program.keys("alt", "Right", "Down", "Up", "Return")
        if not program.window_with_title("^Oscil.loscopi$", timeout=5):
            raise harness.Failure("the oscilloscope did not open")
        time.sleep(1.0)
        cpu_shown = cpu_share(program, 20.0)

        rss = program.peak_rss_kib()
        # The exit wait runs on the main thread; the capture thread ends on the way.
        cpu_before_exit = program.cpu_seconds(main_only=True)
        exit_asked = time.monotonic()
        program.keys("alt+s")
        last_cpu = cpu_before_exit
        while program.proc.poll() is None and time.monotonic() - exit_asked < 10:
            try:
                last_cpu = program.cpu_seconds(main_only=True)
            except (FileNotFoundError, ProcessLookupError, IndexError):
                break
            time.sleep(0.02)
        program.wait_exit(10)
        exit_wall = time.monotonic() - exit_asked
        cpu_exit = last_cpu - cpu_before_exit

        ideal = [BLOCK_MS * (i + 0.5) / 1000 for i in range(1000)]
        print(f"Latency over {presses} presses (ms): median {statistics.median(latencies):.1f}, "
              f"95th percentile {percentile(latencies, 0.95):.1f}, "
              f"min {min(latencies):.1f}, max {max(latencies):.1f}")
        print(f"  ideal (uniform 0..{BLOCK_MS:.1f} ms): median {statistics.median(ideal):.1f}, "
              f"95th percentile {percentile(ideal, 0.95):.1f}")
        print("CPU listening to silence, share of one core:")
        print(f"  oscilloscope hidden, source period 5 ms:  {cpu_hidden_5:.2f} %")
        print(f"  oscilloscope hidden, source period 20 ms: {cpu_hidden:.2f} %")
        print(f"  oscilloscope shown,  source period 20 ms: {cpu_shown:.2f} %")
        print(f"CPU during the splash: {1000 * cpu_splash:.0f} ms over {splash_wall:.2f} s")
        print(f"CPU during the exit wait: {1000 * cpu_exit:.0f} ms over {exit_wall:.2f} s")
        print(f"Peak resident memory: {rss / 1024:.1f} MiB")
    finally:
        if writer:
            writer.stopping.set()
        if program:
            program.kill()
        recorder.stop()
        pulse.stop()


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


def wayland_latency(program_path, recorder_path, presses):
    """Press to click on headless GNOME through the remote-desktop portal, the program a
    native Wayland client."""
    import wayland_e2e_test as wayland
    wayland.PROGRAM, wayland.RECORDER = program_path, recorder_path
    cleanups = Cleanups()
    try:
        session = wayland.WaylandSession(cleanups, "[QuilmaroPelcadi]\nCLIC ESQUERRA=0\n")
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
        print(f"Wayland (GNOME portal) latency over {presses} presses (ms): median "
              f"{statistics.median(latencies):.1f}, 95th percentile "
              f"{percentile(latencies, 0.95):.1f}, min {min(latencies):.1f}, "
              f"max {max(latencies):.1f}")
    finally:
        cleanups.run()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--wayland"]:
        wayland_latency(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 30)
    else:
        main()
