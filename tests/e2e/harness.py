"""Drives the real program through real servers: a private sound server (a PulseAudio
daemon or a PipeWire session) whose default source is a FIFO microphone, the X server in
DISPLAY, and a small X client that records the clicks and key strokes it receives.

Used by the end-to-end test and by the figures script."""

import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time

RATE = 11025                 # frames per second of the microphone
FRAMES_PER_BLOCK = 1024      # what the program records per block
CHUNK_FRAMES = 55            # about 5 ms: the writer's pace
SILENCE = 127                # the 8-bit zero level
LOUD = 227                   # decodes as a peak of 100


# Alt enters the bar; Opcions is next to Activar; its fourth item (after Llengua and the
# two toggles) shows or hides the oscilloscope. The program's own items follow it: Fast
# response, then Switches...
OSCILLOSCOPE_ITEM = ("alt", "Right", "Down", "Down", "Down", "Down", "Return")
SWITCHES_ITEM = ("alt", "Right", "Down", "Down", "Down", "Down", "Down", "Down", "Return")


# A session bus that activates nothing (the system's service folders are not read).
PRIVATE_BUS_CONF = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers",
                                "private-bus.conf")


def private_bus_config(folder, services=()):
    """A configuration in `folder` for a private session bus that starts only the named
    services (the system's own service files of those names) and nothing else."""
    services_dir = os.path.join(folder, "services")
    os.makedirs(services_dir, exist_ok=True)
    for name in services:
        shutil.copy(f"/usr/share/dbus-1/services/{name}.service", services_dir)
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as out:
        out.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                  ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                  f"<busconfig><include>{os.path.abspath(PRIVATE_BUS_CONF)}</include>"
                  f"<servicedir>{services_dir}</servicedir></busconfig>\n")
    return config


class Failure(Exception):
    pass


def run(*args, env=None, check=True, timeout=20):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def sound_servers():
    """The kinds of sound server this machine can start (with-servers.sh says)."""
    return os.environ.get("QUILMARO_TEST_SOUND_SERVERS", "pulse pipewire").split()


SERVER_NAMES = {"pulse": "PulseAudio", "pipewire": "PipeWire"}
# The processes that make up each server, by their pid files: PipeWire's session bus is
# ours, not the server's.
SERVER_PROCESSES = {"pulse": ["pulse"], "pipewire": ["pipewire", "wireplumber", "pipewire-pulse"]}


class SoundServer:
    """A private server of the given kind ("pulse" or "pipewire") in its own directory,
    stopped by process id."""

    def __init__(self, servers_dir, base_dir, kind="pulse"):
        self.kind = kind
        self.name = SERVER_NAMES[kind]
        self.script = os.path.join(servers_dir, f"{kind}.sh")
        self.dir = tempfile.mkdtemp(prefix=f"{kind}-", dir=base_dir)
        self.start()
        self.env = dict(line.split("=", 1) for line in
                        run(self.script, "env", self.dir).split())
        self.fifo = os.path.join(self.dir, "mic.fifo")

    def start(self):
        run(self.script, "start", self.dir, timeout=60)

    def stop(self):
        run(self.script, "stop", self.dir, check=False, timeout=60)

    def pactl(self, *args, check=True):
        env = dict(os.environ)
        env.update(self.env)
        return run("pactl", *args, env=env, check=check)

    def wait_recording(self, timeout=10):
        """Waits until a client records from the server."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.pactl("list", "short", "source-outputs", check=False).strip():
                return
            time.sleep(0.05)
        raise Failure("nobody records from the sound server")

    def scheduled(self):
        """Processor time used so far by the server's own processes, from the scheduler,
        and how many times their threads were run (each wake-up is one)."""
        seconds, runs = 0.0, 0
        for name in SERVER_PROCESSES[self.kind]:
            try:
                with open(os.path.join(self.dir, f"{name}.pid")) as pidfile:
                    pid = pidfile.read().strip()
                for task in os.listdir(f"/proc/{pid}/task"):
                    task_seconds, task_runs = schedstat(f"/proc/{pid}/task/{task}")
                    seconds += task_seconds
                    runs += task_runs
            except (FileNotFoundError, ProcessLookupError):
                continue
        return seconds, runs

    def cpu_seconds(self):
        return self.scheduled()[0]


def schedstat(task_dir):
    """A thread's processor time in seconds and the number of times it was run."""
    with open(f"{task_dir}/schedstat") as stat:
        fields = stat.read().split()
    return int(fields[0]) / 1e9, int(fields[2])


def level(value, frame):
    """A channel's byte at `frame`: a constant, or a function of the frame number."""
    return value(frame) if callable(value) else value


class MicWriter(threading.Thread):
    """Writes stereo 8-bit frames into the FIFO in real time: silence, with presses
    scheduled at given times. `press(at, seconds, left, right)` queues one; the monotonic
    time at which its first loud frame was written is reported in `onsets`. A level is a
    byte, or a function from the frame number to a byte (a tone).

    It writes only while `listening` is set (PipeWire's pipe source reads only while
    someone records, and sound written meanwhile would come late ever after), without
    blocking: what the source does not take is dropped, as sound is. The FIFO is opened
    again whenever its reader has gone (the server restarted)."""

    def __init__(self, fifo, chunk_frames=CHUNK_FRAMES):
        super().__init__(daemon=True)
        self.fifo = fifo
        self.chunk_frames = chunk_frames
        self.presses = queue.Queue()
        self.onsets = []
        self.stopping = threading.Event()
        self.listening = threading.Event()
        self.fd = None

    def press(self, at, seconds, left=LOUD, right=SILENCE):
        self.presses.put((at, seconds, left, right))

    def stop(self):
        """Stops writing and closes the FIFO; returns once done."""
        self.stopping.set()
        if self.is_alive():
            self.join()

    def run(self):
        try:
            self._write_loop()
        finally:
            if self.fd is not None:
                os.close(self.fd)

    def _write(self, data):
        if not self.listening.is_set():
            return
        if self.fd is None:
            try:
                self.fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return  # no reader yet
        try:
            os.write(self.fd, data)
        except BlockingIOError:
            pass  # the source did not take it
        except OSError:  # the reader went away
            os.close(self.fd)
            self.fd = None

    def _write_loop(self):
        start = time.monotonic()
        written = 0  # frames
        pending = []
        current = None  # (end_time, left, right)
        silence_chunk = bytes([SILENCE, SILENCE]) * self.chunk_frames
        while not self.stopping.is_set():
            while True:
                try:
                    pending.append(self.presses.get_nowait())
                except queue.Empty:
                    break
            pending.sort()
            now_frames = written
            chunk_time = start + now_frames / RATE
            # Keep pace with the clock: never more than a chunk ahead.
            delay = chunk_time - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            frames = bytearray()
            onset_in_chunk = None
            for i in range(self.chunk_frames):
                t = start + (written + i) / RATE
                if current is None and pending and pending[0][0] <= t:
                    at, seconds, left, right = pending.pop(0)
                    current = (t + seconds, left, right)
                    onset_in_chunk = i
                if current is not None and t >= current[0]:
                    current = None
                if current is None:
                    frames += bytes((SILENCE, SILENCE))
                else:
                    frames += bytes((level(current[1], written + i),
                                     level(current[2], written + i)))
            self._write(bytes(frames) if frames else silence_chunk)
            if onset_in_chunk is not None:
                # The loud frame exists for the reader from this moment on.
                self.onsets.append(time.monotonic())
            written += self.chunk_frames


class Recorder:
    """The X client that records what it receives (x_recorder)."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self.next_line(10)
        if not first or not first.startswith("ready "):
            raise Failure(f"x_recorder did not start: {first!r}")
        self.window = int(first.split()[1])

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self, timeout):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def command(self, text, answer_prefix, timeout=5):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.next_line(deadline - time.monotonic())
            if line is None:
                break
            if line.startswith(answer_prefix):
                return line
            self.lines.put(line)  # an event: keep it for the caller
            time.sleep(0.01)
        raise Failure(f"x_recorder did not answer {text!r}")

    def focus(self):
        self.command("focus", "focused")

    def watch(self, window):
        """Reports the window's title changes as ("Title", text with blanks as "_") events."""
        self.command(f"watch {window}", "watching")

    def keys_down(self):
        return int(self.command("keymap", "down ").split()[1])

    def events(self, count, timeout):
        """The next `count` events as (time_ns, kind, detail)."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count and time.monotonic() < deadline:
            line = self.next_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                break
            parts = line.split()
            if len(parts) == 3 and parts[0].isdigit():
                got.append((int(parts[0]), parts[1], parts[2]))
        return got

    def drain(self, quiet=0.3):
        got = []
        while True:
            line = self.next_line(quiet)
            if line is None:
                return got
            got.append(line)

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except (BrokenPipeError, OSError):
                pass


def set_option(config_dir, key, value):
    """Sets one key of the program's options file, keeping the others."""
    path = os.path.join(config_dir, "quilmaro", "quilmaro.conf")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    lines = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as options:
            lines = [line for line in options.read().splitlines()
                     if not line.startswith(f"{key}=")]
    if "[General]" not in lines:
        lines.insert(0, "[General]")
    lines.insert(lines.index("[General]") + 1, f"{key}={value}")
    with open(path, "w", encoding="utf-8") as options:
        options.write("\n".join(lines) + "\n")


class Program:
    """build/quilmaro with its own configuration directory. `capture_backend` goes into its
    options file (captureBackend: pipewire, pulse); unset, the program picks its own."""

    def __init__(self, path, pulse_env, config_dir, extra_env=None, args=(),
                 capture_backend=None):
        # pulse_env: the sound server's client variables
        self.config_dir = config_dir
        if capture_backend:
            set_option(config_dir, "captureBackend", capture_backend)
        env = dict(os.environ)
        # A first start speaks the system's language: the tests choose it.
        for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            env.pop(name, None)
        env["LANG"] = "C.UTF-8"
        # One program per session is kept through the runtime folder: each configuration
        # folder is a session of its own, unless a test says otherwise.
        runtime = os.path.join(config_dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        env.update(pulse_env)
        env.update({"XDG_CONFIG_HOME": config_dir, "QT_QPA_PLATFORM": "xcb"})
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XDG_SESSION_TYPE", None)
        env.update(extra_env or {})
        self.env = env
        self.started = time.monotonic()
        # Its output goes to a file: an unread pipe could fill up and stall it.
        self.log_path = os.path.join(config_dir, "program.log")
        with open(self.log_path, "w") as log:
            self.proc = subprocess.Popen([path, *args], env=env, stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=subprocess.STDOUT)
        self.window = None

    @property
    def settings_path(self):
        return os.path.join(self.config_dir, "QuilmaroPelcadi.ini")

    def wait_main_window(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failure(f"the program ended early with {self.proc.returncode}: "
                              f"{self.log()}")
            out = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                      "--name", "^(Quilmaro( \u2014 .*)?|[0-9]+ - [0-9]+)$", check=False)
            ids = out.split()
            if ids:
                self.window = ids[0]
                return self.window
            time.sleep(0.1)
        raise Failure("the main window did not come up")

    def window_with_title(self, pattern, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                      "--name", pattern, check=False)
            if out.split():
                return out.split()[0]
            time.sleep(0.1)
        return None

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    def wait_log(self, text, timeout=10):
        """Whether the program's output says `text` within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return True
            time.sleep(0.1)
        return False

    def title(self):
        return run("xdotool", "getwindowname", self.window).strip()

    def keys(self, *keys, window=None):
        target = window or self.window
        run("xdotool", "windowfocus", "--sync", target)
        for key in keys:
            run("xdotool", "key", "--clearmodifiers", key)
            time.sleep(0.15)

    def thread_cpu(self):
        """Processor time used so far by each live thread, {name: seconds}, in
        nanosecond resolution (the scheduler's own account; tick-based counters are too
        coarse for a program this quiet)."""
        times = {}
        task_dir = f"/proc/{self.proc.pid}/task"
        for task in os.listdir(task_dir):
            try:
                with open(f"{task_dir}/{task}/stat") as stat:
                    name = stat.read().split("(", 1)[1].rsplit(")", 1)[0]
                with open(f"{task_dir}/{task}/schedstat") as schedstat:
                    ns = int(schedstat.read().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                continue  # a thread that just ended
            key = "main" if task == str(self.proc.pid) else f"{name}/{task}"
            times[key] = ns / 1e9
        return times

    def cpu_seconds(self, main_only=False):
        times = self.thread_cpu()
        return times.get("main", 0.0) if main_only else sum(times.values())

    def runs(self):
        """How many times the program's threads were run so far (each wake-up is one)."""
        total = 0
        task_dir = f"/proc/{self.proc.pid}/task"
        for task in os.listdir(task_dir):
            try:
                total += schedstat(f"{task_dir}/{task}")[1]
            except (FileNotFoundError, ProcessLookupError):
                continue  # a thread that just ended
        return total

    def memory_kib(self, field):
        """A memory figure of the program in KiB: "VmRSS" (resident now), "VmHWM" (its peak)."""
        with open(f"/proc/{self.proc.pid}/status") as status:
            for line in status:
                if line.startswith(f"{field}:"):
                    return int(line.split()[1])
        return 0

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def pointer_position():
    out = run("xdotool", "getmouselocation", "--shell")
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def move_pointer(x, y):
    run("xdotool", "mousemove", "--sync", str(x), str(y))


def read_ini(path):
    values = {}
    with open(path, encoding="utf-8") as ini:
        for line in ini:
            line = line.strip()
            if "=" in line and not line.startswith("["):
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
    return values


def is_peak_title(text):
    return re.fullmatch(r"\d+ - \d+", text) is not None
