#!/usr/bin/env bash
# Builds the libFuzzer drivers (clang), writes a seed corpus and runs each
# driver for SECONDS (default 30). A crash, a leak, a hang (-timeout) or an
# input above the memory limit stops that driver with a non-zero status and
# leaves the input in build/fuzz/findings/.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
build=build/fuzz
seeds="$build/seeds"
rm -rf "$seeds"
"$build/tests/support/make_fuzz_seeds" "$seeds"
mkdir -p "$build/findings"
# The drivers write each input to a file under TMPDIR: memory where there is some.
scratch="$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}" )/fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan_suppressions.txt:print_suppressions=0"

status=0
for driver in metadata/fuzz/metadata_fuzz render/fuzz/burn_fuzz; do
    name="$(basename "$driver")"
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name: $seconds s"
    if ! TMPDIR="$scratch" "$build/$driver" "$corpus" "$seeds/$name" -max_total_time="$seconds" -timeout=2 \
        -rss_limit_mb=4096 -max_len=65536 -artifact_prefix="$build/findings/$name-" \
        -print_final_stats=1 >/dev/null 2>"$build/$name.log"; then
        status=1
        tail -n 40 "$build/$name.log"
    fi
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec|slowest_unit_time_sec|peak_rss_mb)" \
        "$build/$name.log" | sed 's/^/   /'
done
exit "$status"
