"""Prints what listening costs, on PulseAudio and on PipeWire's own interface, each figure
beside its goal, all measured in one run on private servers (run by listening_cost.sh):

- wake-ups a second of the program (the context switches of all its threads) while it
  listens to silence on the clocked microphone, block by block and with fast response, and
  which threads they are;
- the whole cost of listening block by block: the program's and the sound server's
  processor time against the floor, the server's own recording client (parecord,
  pw-record) recording the same source in the program's format, asking for a block's
  latency (the goal's floor) and at its own default. Program and floors take turns in
  short rounds on the same session, so that the machine's other load weighs on all alike;
- press to click on the clocked microphone, block by block and with fast response;
- peak resident memory.

usage: listening_cost.py <build/quilmaro> <x_recorder> [--server pulse|pipewire] [presses]"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import figures  # noqa: E402
import harness  # noqa: E402

ROUNDS = 4
ROUND_SECONDS = 5.0
SETTLE_SECONDS = 1.0
FAST_SECONDS = ROUNDS * ROUND_SECONDS
FORMAT = ("u8", 11025, 2)

# The server's kind, the program's capture backend, the column.
PATHS = {"pulse": ("pulse", "pulse", "PulseAudio"),
         "pipewire": ("pipewire", "pipewire", "PipeWire native")}

# Today's figures where the goal is "no worse than today": measured before fragments
# followed what the sound is for (docs/performance.md), on this machine, the program
# asking for 20 ms fragments either way.
MEMORY_TODAY_MIB = {"pulse": 39.6, "pipewire": 42.7}
# (median, 95th percentile) on the clocked microphone: the worst of three runs on
# PulseAudio, the one run on PipeWire's own interface.
FAST_LATENCY_TODAY_MS = {"pulse": (12.6, 29.6), "pipewire": (6.3, 10.7)}


# The floors: the server's own recording client asking for a block's latency (the job the
# program does: a block in hand every 93 ms), and with its own default (parecord's lets the
# server gather sound for seconds; pw-record's leaves the graph's default quantum).
FLOORS = ["block", "default"]


def floor_command(kind, floor):
    """The server's own recording client, recording the clocked microphone in the program's
    format, to nowhere."""
    sample, rate, channels = FORMAT
    block_ms = round(1000.0 * harness.FRAMES_PER_BLOCK / rate)
    if kind == "pulse":
        latency = [f"--latency-msec={block_ms}"] if floor == "block" else []
        return ["parecord", "--raw", f"--format={sample}", f"--rate={rate}",
                f"--channels={channels}", f"--device={figures.CLOCKED_SINK}.monitor", *latency,
                "/dev/null"]
    latency = ["--latency", str(harness.FRAMES_PER_BLOCK)] if floor == "block" else []
    return ["pw-record", "--format", sample, "--rate", str(rate), "--channels", str(channels),
            "--target", figures.CLOCKED_SINK, "-P", "{ stream.capture.sink = true }", *latency,
            "-"]


def task_switches(pid):
    """Each live thread's context switches so far: {tid: (name, voluntary, not voluntary)}.
    A voluntary one is the thread waiting for its next work; the others are the machine's
    other load taking the processor from it."""
    counts = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return counts
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
        except (FileNotFoundError, ProcessLookupError):
            continue  # a thread that just ended
        counts[task] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]),
                        int(fields["nonvoluntary_ctxt_switches"]))
    return counts


def task_seconds(pid):
    """Processor time of all of a process's threads so far, from the scheduler."""
    total = 0.0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return total
    for task in tasks:
        try:
            total += harness.schedstat(f"/proc/{pid}/task/{task}")[0]
        except (FileNotFoundError, ProcessLookupError):
            continue
    return total


class Tally:
    """Processor seconds, wake-ups by thread name and wall time, summed over windows."""

    def __init__(self):
        self.seconds = 0.0  # the client's (program or floor)
        self.server = 0.0
        self.wall = 0.0
        self.by_thread = {}

    def window(self, pid, server, seconds):
        switches, cpu, served = task_switches(pid), task_seconds(pid), server.cpu_seconds()
        started = time.monotonic()
        time.sleep(seconds)
        after = task_switches(pid)
        self.seconds += task_seconds(pid) - cpu
        self.server += server.cpu_seconds() - served
        self.wall += time.monotonic() - started
        for task, (name, voluntary, preempted) in after.items():
            _, was_voluntary, was_preempted = switches.get(task, (name, 0, 0))
            counted = self.by_thread.setdefault(name, [0, 0])
            counted[0] += voluntary - was_voluntary
            counted[1] += preempted - was_preempted

    def wakeups(self):
        return sum(sum(counts) for counts in self.by_thread.values()) / self.wall

    def voluntary(self):
        return sum(counts[0] for counts in self.by_thread.values()) / self.wall

    def threads(self):
        """Each thread's switches a second, voluntary + not."""
        return ", ".join(f"{name} {voluntary / self.wall:.1f} + {preempted / self.wall:.1f}"
                         for name, (voluntary, preempted) in
                         sorted(self.by_thread.items(), key=lambda item: -sum(item[1])))

    def share(self):
        """Client + server in % of one core."""
        return 100.0 * (self.seconds + self.server) / self.wall


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise harness.Failure(what)
        time.sleep(0.05)


def nobody_records(server):
    return not server.pactl("list", "short", "source-outputs", check=False).strip()


def focus_recorder(session):
    harness.move_pointer(40, 40)
    session.recorder.focus()
    session.recorder.drain()


def floor_window(kind, floor, server, tally):
    command = floor_command(kind, floor)
    client = subprocess.Popen(command, env={**os.environ, **server.env},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        server.wait_recording()
        time.sleep(SETTLE_SECONDS)
        if client.poll() is not None:
            raise harness.Failure(f"{command[0]} ended early")
        tally.window(client.pid, server, ROUND_SECONDS)
    finally:
        client.kill()
        client.wait()
    wait_for(lambda: nobody_records(server), 5, "the floor client's stream stayed")


def cost_rounds(session, kind):
    """Rounds of the program listening to silence, then of each floor client recording the
    same silence while the program is stopped; returns the program's tally and the floors'."""
    program, server = session.program, session.server
    listening, floors = Tally(), {floor: Tally() for floor in FLOORS}
    for _ in range(ROUNDS):
        time.sleep(SETTLE_SECONDS)
        listening.window(program.proc.pid, server, ROUND_SECONDS)
        program.keys("alt+a")  # Stop
        wait_for(lambda: not harness.is_peak_title(program.title()), 5, "listening did not stop")
        wait_for(lambda: nobody_records(server), 5, "the program's stream stayed")
        for floor in FLOORS:
            floor_window(kind, floor, server, floors[floor])
        program.keys("alt+a")  # Run
        wait_for(lambda: harness.is_peak_title(program.title()), 10, "listening did not resume")
        focus_recorder(session)
    return listening, floors


def in_session(session, measure):
    """Runs `measure` on the session and closes it; a failure shows the program's log."""
    try:
        return measure(session)
    except harness.Failure:
        print(f"{session.name}: the program's log ends\n{session.program.log()[-2000:]}",
              file=sys.stderr)
        raise
    finally:
        session.close()


def measure(path, program_path, recorder_path, presses):
    kind = path[0]
    found = {}

    def block_by_block(session):
        figures.measure_start(session)
        found["fragment"] = session.fragment_ms()
        found["listening"], found["floors"] = cost_rounds(session, kind)
        found["block"] = figures.press_latencies(session)
        found["memory"] = session.program.memory_kib("VmHWM") / 1024

    def fast_response(session):
        figures.measure_start(session)
        time.sleep(SETTLE_SECONDS)
        found["fast"] = Tally()
        found["fast"].window(session.program.proc.pid, session.server, FAST_SECONDS)
        found["fast latency"] = figures.press_latencies(session)
        found["fast memory"] = session.program.memory_kib("VmHWM") / 1024

    in_session(figures.Session(path, program_path, recorder_path, presses, clocked=True),
               block_by_block)
    in_session(figures.Session(path, program_path, recorder_path, presses, clocked=True,
                               fast=True), fast_response)
    return found


def verdict(met):
    return "met" if met else "MISSED"


def rows(kind, found):
    """(figure, measured, goal) for one server."""
    listening, fast = found["listening"], found["fast"]
    floors = found["floors"]
    block, quick = found["block"], found["fast latency"]

    def ratio(floor):
        share = floors[floor].share()
        return listening.share() / share if share > 0 else float("inf")

    median, p95 = statistics.median(block), figures.percentile(block, 0.95)
    fast_median, fast_p95 = statistics.median(quick), figures.percentile(quick, 0.95)
    memory = max(found["memory"], found["fast memory"])
    today = MEMORY_TODAY_MIB[kind]
    fast_today = FAST_LATENCY_TODAY_MS[kind]
    return [
        ("Wake-ups a second, block by block (of which voluntary)",
         f"{listening.wakeups():.0f} ({listening.voluntary():.0f}; "
         f"{verdict(listening.wakeups() <= 40)})", "≤ 40"),
        ("Wake-ups a second, fast response (of which voluntary)",
         f"{fast.wakeups():.0f} ({fast.voluntary():.0f}; {verdict(fast.wakeups() <= 100)})",
         "≤ 100"),
        ("Program + server CPU, block by block, % of a core",
         f"{100 * listening.seconds / listening.wall:.2f} + "
         f"{100 * listening.server / listening.wall:.2f} = {listening.share():.2f}", ""),
        *((f"Floor client + server CPU, % of a core: the server's own client, "
           f"{'asking for a block' if floor == 'block' else 'at its own default'} of latency",
           f"{100 * floors[floor].seconds / floors[floor].wall:.2f} + "
           f"{100 * floors[floor].server / floors[floor].wall:.2f} = {floors[floor].share():.2f} "
           f"({floors[floor].wakeups():.0f} wake-ups/s)", "") for floor in FLOORS),
        ("Whole cost against the floor asking for a block",
         f"{ratio('block'):.2f} × ({verdict(ratio('block') <= 1.2)})", "≤ 1.2 ×"),
        ("Whole cost against the floor at its default", f"{ratio('default'):.2f} ×", ""),
        ("Press to click, block by block: median / 95th percentile",
         f"{median:.1f} / {p95:.1f} ms ({verdict(median <= 50 and p95 <= 95)})",
         "≤ 50 / ≤ 95 ms"),
        ("Press to click, fast response: median / 95th percentile",
         f"{fast_median:.1f} / {fast_p95:.1f} ms" +
         (f" ({verdict(fast_median <= fast_today[0] + 1 and fast_p95 <= fast_today[1] + 2)})"
          if fast_today else ""),
         f"≤ {fast_today[0]:.1f} / ≤ {fast_today[1]:.1f} ms (today)" if fast_today else
         "as today"),
        ("Peak resident memory",
         f"{memory:.1f} MiB" + (f" ({verdict(memory <= today + 0.5)})" if today else ""),
         f"≤ {today:.1f} MiB (today)" if today else "no more than today"),
        ("Fragment asked for, block by block", f"{found['fragment']} ms", ""),
    ]


def main():
    program_path, recorder_path = sys.argv[1], sys.argv[2]
    arguments = sys.argv[3:]
    only = None
    if arguments[:1] == ["--server"]:
        only, arguments = arguments[1], arguments[2:]
    presses = int(arguments[0]) if arguments else 30
    kinds = [kind for kind in harness.sound_servers() if kind in PATHS and only in (None, kind)]
    load_before = os.getloadavg()
    found = {kind: measure(PATHS[kind], program_path, recorder_path, presses) for kind in kinds}
    load_after = os.getloadavg()

    names = [PATHS[kind][2] for kind in kinds]
    print(f"Listening to silence on the clocked microphone (the null sink's monitor); "
          f"{ROUNDS} rounds of {ROUND_SECONDS:.0f} s of the program, then of each floor client "
          f"({', '.join(floor_command(kind, 'block')[0] for kind in kinds)}), {presses} presses "
          "each way.")
    print(f"Load average {load_before[0]:.2f} before, {load_after[0]:.2f} after, "
          f"on {os.cpu_count()} processors.")
    table = {kind: rows(kind, found[kind]) for kind in kinds}
    print("| Figure | " + " | ".join(f"{name} | Goal" for name in names) + " |")
    print("| --- |" + " --- | --- |" * len(names))
    for index, (label, _, _) in enumerate(table[kinds[0]]):
        cells = [f"{table[kind][index][1]} | {table[kind][index][2]}" for kind in kinds]
        print(f"| {label} | " + " | ".join(cells) + " |")
    for kind in kinds:
        print(f"\n{PATHS[kind][2]}, context switches a second by thread, voluntary + not:")
        print(f"  block by block: {found[kind]['listening'].threads()}")
        print(f"  fast response: {found[kind]['fast'].threads()}")
        for floor in FLOORS:
            print(f"  floor client, {floor}: {found[kind]['floors'][floor].threads()}")


if __name__ == "__main__":
    main()
