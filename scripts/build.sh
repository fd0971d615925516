#!/usr/bin/env bash
# Configures and builds Quilmaro into build/ (the program is build/quilmaro).
#   build.sh                   the program, its tests and benchmarks
#   build.sh --program-only    the program alone (no test libraries needed)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILMARO_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = --program-only ]; then
    shift
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILMARO_BUILD_TESTS=OFF -DQUILMARO_BUILD_BENCHMARKS=OFF "$@" >/dev/null
    cmake --build "$build" --parallel "$jobs" --target quilmaro
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILMARO_BUILD_TESTS=ON -DQUILMARO_BUILD_BENCHMARKS=ON "$@" >/dev/null
    cmake --build "$build" --parallel "$jobs"
fi
