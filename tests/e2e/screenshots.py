"""Takes the README's screenshots of the real program under Xvfb: the main window while
listening, the oscilloscope with a tone on each channel, and the about box.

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
    pulse = harness.PulseDaemon(os.environ["QUILMARO_TEST_SERVERS"], base)
    program = harness.Program(program_path, pulse.env, config)
    writer = harness.MicWriter(pulse.fifo)
    try:
        program.wait_main_window()
        # No window manager: the windows all open centred, over each other.
        harness.run("xdotool", "windowmove", "--sync", program.window, "0", "0")
        writer.start()
        program.keys("alt+a")
        # A long quiet tone on both channels: the title shows its peaks.
        writer.press(time.monotonic() + 0.2, 30, tone(90, 20), tone(40, 12))
        time.sleep(1.5)
        shoot(program.window, os.path.join(out, "main-window.png"))

        program.keys("alt", "Right", "Down", "Up", "Return")
        scope = program.window_with_title("^Oscil.loscopi$")
        time.sleep(1.0)
        shoot(scope, os.path.join(out, "oscilloscope.png"))
        program.keys("alt", "Right", "Down", "Up", "Return")  # hides it again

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


if __name__ == "__main__":
    main()
