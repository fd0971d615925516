"""The set-up script's package choice, as a dry run against described machines (a dpkg
database of our own): it must never remove or replace the machine's sound server.

usage: install_deps_test.py <scripts/install-deps.sh>"""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
SOUND_SERVERS = {"pulseaudio", "pipewire", "pipewire-pulse", "wireplumber"}
TEST_TOOLS = {"libgtest-dev", "xvfb", "xdotool", "pulseaudio-utils", "dbus-daemon"}


def machine(*installed):
    """A dpkg database in which exactly `installed` are installed."""
    folder = tempfile.mkdtemp(prefix="dpkg-")
    with open(os.path.join(folder, "status"), "w") as status:
        for package in installed:
            status.write(f"Package: {package}\nStatus: install ok installed\n"
                         f"Version: 1.0\nArchitecture: all\n\n")
    return folder


def chosen(mode, database):
    env = dict(os.environ, QUILMARO_DEPS_DRY_RUN="1", QUILMARO_DEPS_ADMINDIR=database)
    result = subprocess.run([SCRIPT, mode], env=env, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"install-deps.sh {mode} failed: {result.stderr}")
    return set(result.stdout.split())


class PackageChoice(unittest.TestCase):
    def test_each_machine_keeps_its_sound_server(self):
        pipewire_desktop = machine("pipewire-audio", "pipewire", "pipewire-pulse", "wireplumber")
        pulseaudio_desktop = machine("pulseaudio")
        bare = machine()
        # (machine, mode, must be chosen, must not be chosen)
        cases = [
            (pipewire_desktop, "run", {"qt6-base-dev", "libpulse-dev"}, SOUND_SERVERS | TEST_TOOLS),
            (pulseaudio_desktop, "run", {"qt6-base-dev", "libpulse-dev"}, SOUND_SERVERS | TEST_TOOLS),
            (bare, "run", {"qt6-base-dev", "libpulse-dev", "libx11-dev"}, SOUND_SERVERS | TEST_TOOLS),
            # PipeWire serves the desktop: its own session is the test server.
            (pipewire_desktop, "test", TEST_TOOLS, {"pulseaudio"}),
            # Both test servers fit side by side where pipewire-audio is absent.
            (pulseaudio_desktop, "test", {"pipewire", "pipewire-pulse", "wireplumber"}, set()),
            (bare, "test", SOUND_SERVERS | TEST_TOOLS, set()),
            # The pictures' tools come only with the pictures.
            (pipewire_desktop, "screenshots", TEST_TOOLS | {"netpbm", "trayer", "mutter"},
             {"pulseaudio"}),
        ]
        for database, mode, wanted, unwanted in cases:
            with self.subTest(machine=database, mode=mode):
                packages = chosen(mode, database)
                self.assertLessEqual(wanted, packages)
                self.assertFalse(packages & unwanted, packages & unwanted)
                if mode != "screenshots":
                    self.assertNotIn("trayer", packages)
                self.assertNotIn("pipewire-audio", packages)

    def test_nothing_is_chosen_when_everything_is_there(self):
        everything = machine(*chosen("test", machine()), "pipewire-audio")
        self.assertEqual(chosen("test", everything), set())

    def test_an_unknown_mode_is_refused(self):
        result = subprocess.run([SCRIPT, "everything"], capture_output=True, text=True,
                                env=dict(os.environ, QUILMARO_DEPS_DRY_RUN="1"), timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage", result.stderr)


if __name__ == "__main__":
    SCRIPT = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
