#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test with the servers they need
# (Xvfb and a private PulseAudio daemon with a FIFO microphone), which are stopped
# afterwards whatever the outcome. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh"
# Tests run three at a time: most wait on sound played in real time, so more than the
# processors run at once, but not so many that the real-time ones are starved on a loaded
# two-core machine; those that share something (the Wayland desktops, heavy on a
# processor) hold a lock (RESOURCE_LOCK).
"$root/tests/servers/with-servers.sh" \
    ctest --test-dir "${QUILMARO_BUILD_DIR:-$root/build}" --output-on-failure --timeout 600 \
    --parallel "${QUILMARO_TEST_JOBS:-3}" "$@"
