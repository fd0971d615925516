"""Prints the program's figures, measured through the real servers:
end-to-end latency from a switch press to the click, CPU while listening (oscilloscope
hidden and shown), CPU during the splash and the exit wait, and peak resident memory.

usage: figures.py <build/quilmaro> <x_recorder> [presses]
(run by scripts/figures.sh, which starts the servers)"""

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
    before = program.cpu_seconds()
    time.sleep(seconds)
    return 100.0 * (program.cpu_seconds() - before) / seconds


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
        cpu_splash_start = program.cpu_seconds()
        splash_seen = time.monotonic()
        program.wait_main_window()
        cpu_splash = program.cpu_seconds() - cpu_splash_start
        splash_wall = time.monotonic() - splash_seen

        writer = harness.MicWriter(pulse.fifo)
        writer.start()
        program.keys("alt+a")
        while not harness.is_peak_title(program.title()):
            time.sleep(0.05)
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

        time.sleep(1.0)
        cpu_hidden = cpu_share(program, 20.0)
        program.keys("alt+o", "Up", "Return")  # Opcions, the last item: the oscilloscope
        if not program.window_with_title("^Oscil.loscopi$", timeout=5):
            raise harness.Failure("the oscilloscope did not open")
        time.sleep(1.0)
        cpu_shown = cpu_share(program, 20.0)

        rss = program.peak_rss_kib()
        cpu_before_exit = program.cpu_seconds()
        exit_asked = time.monotonic()
        program.keys("alt+s")
        last_cpu = cpu_before_exit
        while program.proc.poll() is None and time.monotonic() - exit_asked < 10:
            try:
                last_cpu = program.cpu_seconds()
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
        print(f"CPU listening to silence, oscilloscope hidden: {cpu_hidden:.2f} % of a core")
        print(f"CPU listening to silence, oscilloscope shown:  {cpu_shown:.2f} % of a core")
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


if __name__ == "__main__":
    main()
