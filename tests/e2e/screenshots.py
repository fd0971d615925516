"""Takes the README's screenshots of the real program under Xvfb: the main window while
listening, the oscilloscope with a tone on each channel, the about box, the tray icon
with its menu, and the scanning panel.

usage: screenshots.py <build/quilmaro> <output folder>  (run by scripts/screenshots.sh)"""

import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def tone(period_frames, amplitude):
    return lambda n: round(127 + amplitude * math.sin(2 * math.pi * n / period_frames))


def shoot(window, path):
    xwd = subprocess.run(["xwd", "-silent", "-id", str(window)], capture_output=True,
                         check=True).stdout
    pnm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True).stdout
    with open(path, "wb") as png:
        png.write(subprocess.run(["pnmtopng"], input=pnm, capture_output=True,
                                 check=True).stdout)
    print("wrote", path)


def main():
    program_path, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    base = tempfile.mkdtemp(prefix="shots-", dir=os.environ.get("QUILMARO_TEST_TMP"))
    config = os.path.join(base, "config")
    os.makedirs(config)
    with open(os.path.join(config, "QuilmaroPelcadi.ini"), "w") as ini:
        ini.write("[QuilmaroPelcadi]\nCLIC ESQUERRA=0\nCLIC DRET=2\n")
    pulse = harness.SoundServer(os.environ["QUILMARO_TEST_SERVERS"], base,
                                harness.sound_servers()[0])
    program = harness.Program(program_path, pulse.env, config)
    writer = harness.MicWriter(pulse.fifo)
    try:
        program.wait_main_window()
        # No window manager: the windows all open centred, over each other.
        harness.run("xdotool", "windowmove", "--sync", program.window, "0", "0")
        writer.start()
        program.keys("alt+a")
        pulse.wait_recording()
        writer.listening.set()
        # A long quiet tone on both channels: the title shows its peaks.
        writer.press(time.monotonic() + 0.2, 30, tone(90, 20), tone(40, 12))
        time.sleep(1.5)
        shoot(program.window, os.path.join(out, "main-window.png"))

        program.keys(*harness.OSCILLOSCOPE_ITEM)
        scope = program.window_with_title("^Oscil.loscopi$")
        time.sleep(1.0)
        shoot(scope, os.path.join(out, "oscilloscope.png"))
        program.keys(*harness.OSCILLOSCOPE_ITEM)  # hides it again

        program.keys("alt", "Left", "Return")
        about = program.window_with_title("^Parlant de...$")
        time.sleep(1.0)
        shoot(about, os.path.join(out, "about-box.png"))
        program.keys("Escape", window=about)
        program.keys("alt+a")
    finally:
        writer.stopping.set()
        program.kill()
        pulse.stop()
    shoot_tray(program_path, out, base)
    shoot_scanning(program_path, out, base)


def shoot_scanning(program_path, out, base):
    """The scanning panel in step mode, Catalan, with the second row chosen and its
    second item highlighted."""
    config = os.path.join(base, "scan-config")
    os.makedirs(config)
    with open(os.path.join(config, "QuilmaroPelcadi.ini"), "w") as ini:
        ini.write("[QuilmaroPelcadi]\nLlengua=Catala\n")
    harness.set_option(config, "scanMode", "step")
    pulse = harness.SoundServer(os.environ["QUILMARO_TEST_SERVERS"], base,
                                harness.sound_servers()[0])
    program = harness.Program(program_path, pulse.env, config, args=["--listen"])
    writer = harness.MicWriter(pulse.fifo)
    writer.start()
    try:
        program.wait_main_window()
        pulse.wait_recording(timeout=20)
        writer.listening.set()
        panel = program.window_with_title("^Escombrat$", timeout=20)
        now = time.monotonic()
        for at, right in ((0.5, False), (1.0, True), (1.5, False)):  # move, choose, move
            writer.press(now + at, 0.2, harness.SILENCE if right else harness.LOUD,
                         harness.LOUD if right else harness.SILENCE)
        time.sleep(3.0)
        shoot(panel, os.path.join(out, "scanning-panel.png"))
    finally:
        writer.stopping.set()
        program.kill()
        pulse.stop()


def shoot_tray(program_path, out, base):
    """The tray icon while listening, with its menu open, in a real system tray (trayer,
    an XEmbed tray, laid along the screen's top left)."""
    config = os.path.join(base, "tray-config")
    os.makedirs(config)
    pulse = harness.SoundServer(os.environ["QUILMARO_TEST_SERVERS"], base,
                                harness.sound_servers()[0])
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype",
                             "pixel", "--width", "120", "--heighttype", "pixel", "--height",
                             "32", "--transparent", "false", "--tint", "0xdddddd"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    writer = harness.MicWriter(pulse.fifo)
    writer.start()
    program = None
    try:
        panel = None
        deadline = time.monotonic() + 10
        while not panel and time.monotonic() < deadline:
            panel = harness.run("xdotool", "search", "--name", "^panel$", check=False).split()
            time.sleep(0.1)
        program = harness.Program(program_path, pulse.env, config, args=["--listen"])
        program.wait_main_window()
        pulse.wait_recording(timeout=20)
        writer.listening.set()
        deadline = time.monotonic() + 10
        while not harness.is_peak_title(program.title()) and time.monotonic() < deadline:
            time.sleep(0.1)
        # The icon is the panel's window of the program's own.
        tree = harness.run("xwininfo", "-tree", "-id", panel[0])
        icon = next(line.split()[0] for line in tree.splitlines() if '"quilmaro"' in line)
        # Opened from the icon's lower right corner, the menu leaves the icon in view.
        size = dict(line.split("=", 1) for line in
                    harness.run("xdotool", "getwindowgeometry", "--shell", icon).split())
        harness.run("xdotool", "mousemove", "--sync", "--window", icon,
                    str(int(size["WIDTH"]) - 2), str(int(size["HEIGHT"]) - 2))
        harness.run("xdotool", "click", "3")
        time.sleep(1.0)
        xwd = subprocess.run(["xwd", "-silent", "-root"], capture_output=True, check=True).stdout
        pnm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True).stdout
        cut = subprocess.run(["pnmcut", "-left", "0", "-top", "0", "-width", "240",
                              "-height", "110"], input=pnm, capture_output=True, check=True).stdout
        path = os.path.join(out, "tray.png")
        with open(path, "wb") as png:
            png.write(subprocess.run(["pnmtopng"], input=cut, capture_output=True,
                                     check=True).stdout)
        print("wrote", path)
    finally:
        writer.stopping.set()
        if program:
            program.kill()
        tray.terminate()
        tray.wait()
        pulse.stop()


if __name__ == "__main__":
    main()
