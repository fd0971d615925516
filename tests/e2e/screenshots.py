"""Takes the README's screenshots of the real program under Xvfb, in English, each window
with the title bar a desktop draws (mutter as the X11 window manager): the main window
while listening, the Switches window after presses, the oscilloscope with a tone on each
channel, the about box, the tray icon with its menu, and the scanning panel.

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


# The background of every shot: the line's own noise, a few steps either side of zero.
NOISE = lambda n: 127 + (n * 7919) % 7 - 3  # noqa: E731


def english_config(base, name):
    config = os.path.join(base, name)
    os.makedirs(config)
    with open(os.path.join(config, "QuilmaroPelcadi.ini"), "w") as ini:
        ini.write("[QuilmaroPelcadi]\nLlengua=English\nCLIC ESQUERRA=0\nCLIC DRET=2\n")
    return config


def start_window_manager():
    """mutter, Debian's GNOME window manager, on the test X server: it draws the title
    bars. Returns it once it manages the screen."""
    wm = subprocess.Popen(["mutter", "--x11", "--replace", "--sm-disable"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if "window id" in harness.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False):
            time.sleep(1.0)  # its first frames and its compositor
            return wm
        time.sleep(0.2)
    wm.kill()
    raise harness.Failure("mutter did not take the screen")


def png_of_screen(path, left, top, width, height):
    xwd = subprocess.run(["xwd", "-silent", "-root"], capture_output=True, check=True).stdout
    pnm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True).stdout
    cut = subprocess.run(["pnmcut", "-left", str(left), "-top", str(top), "-width", str(width),
                          "-height", str(height)], input=pnm, capture_output=True,
                         check=True).stdout
    with open(path, "wb") as png:
        png.write(subprocess.run(["pnmtopng"], input=cut, capture_output=True,
                                 check=True).stdout)
    print("wrote", path)


def shoot(window, path):
    """The window as the screen shows it, with its title bar: raised, then cut out of the
    screen by its frame extents."""
    harness.run("xdotool", "windowactivate", "--sync", window, check=False)
    harness.run("xdotool", "windowraise", window)
    time.sleep(0.8)
    info = harness.run("xwininfo", "-id", window)
    value = lambda name: int(info.split(name + ":")[1].split()[0])  # noqa: E731
    left, right, top, bottom = 0, 0, 0, 0
    extents = harness.run("xprop", "-id", window, "_NET_FRAME_EXTENTS", check=False)
    if "=" in extents:
        left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
    png_of_screen(path, value("Absolute upper-left X") - left,
                  value("Absolute upper-left Y") - top, value("Width") + left + right,
                  value("Height") + top + bottom)


def main():
    program_path, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    base = tempfile.mkdtemp(prefix="shots-", dir=os.environ.get("QUILMARO_TEST_TMP"))
    wm = start_window_manager()
    try:
        shoot_windows(program_path, out, base)
        shoot_tray(program_path, out, base)
        shoot_scanning(program_path, out, base)
    finally:
        wm.terminate()
        wm.wait()


def shoot_windows(program_path, out, base):
    config = english_config(base, "config")
    pulse = harness.SoundServer(os.environ["QUILMARO_TEST_SERVERS"], base,
                                harness.sound_servers()[0])
    program = harness.Program(program_path, pulse.env, config)
    writer = harness.MicWriter(pulse.fifo)
    try:
        program.wait_main_window()
        harness.run("xdotool", "windowmove", "--sync", program.window, "40", "60")
        writer.start()
        program.keys("alt", "Return")  # Run, the first item (the stopped caption has no mnemonic)
        pulse.wait_recording()
        writer.listening.set()
        # A quiet tone on both channels while the main window and the oscilloscope are
        # taken: the title shows its peaks.
        tone_end = time.monotonic() + 0.2 + 8
        writer.press(tone_end - 8, 8, tone(90, 20), tone(40, 12))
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
        program.keys("alt+s")
        shoot_switches(program, writer, out, tone_end)
    finally:
        writer.stopping.set()
        program.kill()
        pulse.stop()


def shoot_switches(program, writer, out, after):
    """The Switches window while not listening, as a caregiver tunes a switch: two presses
    of the left switch (the last one held on its meter) and a sound under the right
    input's threshold, over the line's noise."""
    program.keys(*harness.SWITCHES_ITEM)
    switches = program.window_with_title("^Switches$")
    now = max(after, time.monotonic()) + 0.3
    schedule = [(2.0, NOISE, NOISE), (0.25, tone(30, 48), NOISE), (1.0, NOISE, NOISE),
                (0.2, NOISE, tone(30, 21)), (0.8, NOISE, NOISE), (0.25, tone(30, 57), NOISE),
                (10.0, NOISE, NOISE)]
    for seconds, left, right in schedule:
        writer.press(now, seconds, left, right)
        now += seconds
    time.sleep(max(0, now - schedule[-1][0] - time.monotonic()) + 0.8)
    shoot(switches, os.path.join(out, "switches.png"))


def shoot_scanning(program_path, out, base):
    """The scanning panel in step mode with the second row chosen and its second item
    highlighted."""
    config = english_config(base, "scan-config")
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
        panel = program.window_with_title("^Scanning$", timeout=20)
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
    config = english_config(base, "tray-config")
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
        # The main window out of the way of the menu.
        harness.run("xdotool", "windowminimize", "--sync", program.window, check=False)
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
        png_of_screen(os.path.join(out, "tray.png"), 0, 0, 240, 130)
    finally:
        writer.stopping.set()
        if program:
            program.kill()
        tray.terminate()
        tray.wait()
        pulse.stop()


if __name__ == "__main__":
    main()
