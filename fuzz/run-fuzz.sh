#!/usr/bin/env bash
# Builds the settings reader's fuzz target with clang/libFuzzer (address and undefined-
# behaviour sanitizers) in its own build directory and runs it for a bounded time.
#   fuzz/run-fuzz.sh [seconds]     (default 300)
# Findings (crashing inputs) are left in $build/findings; the corpus grows in $build/corpus.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILMARO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-300}

"$root/scripts/install-deps.sh"
missing=()
for p in clang libclang-rt-dev; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)" = installed ] ||
        missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILMARO_BUILD_FUZZERS=ON -DQUILMARO_BUILD_TESTS=OFF -DQUILMARO_BUILD_BENCHMARKS=OFF \
    >/dev/null
cmake --build "$build" --target fuzz_ini_reader

# Seeds: a few well-formed and awkward settings files.
corpus=$build/corpus findings=$build/findings
mkdir -p "$corpus" "$findings"
printf '[QuilmaroPelcadi]\nLlengua=Catala\nIntercanviar clicks=NO\nMinimitzar al activar=NO\nCLIC ESQUERRA=0\nCLIC DRET=0\n' >"$corpus/seed-default"
printf '\xef\xbb\xbf; c\r\n[quilmaropelcadi]\r\nclic dret = " "\r\nCLIC ESQUERRA=\xe0bc\r\n[Other]\r\nk=v\r\n' >"$corpus/seed-crlf"
printf '[QuilmaroPelcadi\nCLIC DRET="\nLlengua\nLlengua=English\n[QuilmaroPelcadi]\nCLIC DRET="1"\n' >"$corpus/seed-odd"

echo "Fuzzing the settings reader for $seconds s"
"$build/fuzz/fuzz_ini_reader" "$corpus" -max_total_time="$seconds" -max_len=4096 \
    -timeout=60 -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1
