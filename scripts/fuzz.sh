#!/usr/bin/env bash
# Builds the libFuzzer drivers (the sanitizer build, clang), writes a seed corpus and runs each
# driver for SECONDS (default 30); DRIVER names restrict it to those drivers
# (metadata_fuzz, burn_fuzz, load_fuzz). A crash, a leak, a slow input, a
# single allocation or a process size out of proportion stops that driver
# with a non-zero status and leaves the input in build/asan/findings/; each
# finding, once fixed, goes into the driver's regressions/ folder, which
# ctest replays.
# Usage: scripts/fuzz.sh [SECONDS [DRIVER...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true

# Time per input. An input that takes more than 3 s of processor time is a
# finding (the 1 s target for a file of under a megabyte, times the
# sanitizers' slowdown; EXIF_FUZZ_PROCESSOR_SECONDS). Wall time (-timeout)
# only catches hangs: on a busy 2-core machine, niced, a unit of 3 s of
# processor time was seen to take 11 s and more, so 60 s.
timeout=60
# Memory per input: the window keeps a file of under a megabyte under 300 MB,
# so one allocation above that is a finding. The process as a whole may hold
# more: about 75 MB once Qt and the fonts are loaded, up to 256 MB of freed
# memory the address sanitizer keeps in quarantine, its shadow memory (an
# eighth); 1 GB leaves room for that and no more.
malloc_limit=300
rss_limit=1024

# The seed maker is built with the sanitizers too: the libraries' own leaks
# (x265 encoding the HEIF seeds) are suppressed for it as for the drivers.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan_suppressions.txt:print_suppressions=0"
cmake --preset asan >/dev/null
cmake --build --preset asan
build=build/asan
seeds="$build/seeds"
rm -rf "$seeds"
"$build/tests/support/make_fuzz_seeds" "$seeds"
mkdir -p "$build/findings"
# The drivers write each input to a file under TMPDIR: memory where there is some.
scratch="$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}" )/fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

drivers=(metadata/fuzz/metadata_fuzz burn/fuzz/burn_fuzz preview/fuzz/load_fuzz)
status=0
for driver in "${drivers[@]}"; do
    name="$(basename "$driver")"
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    # Earlier findings start the search too.
    regressions=()
    [ -d "$(dirname "$driver")/regressions" ] && regressions=("$(dirname "$driver")/regressions")
    echo "== $name: $seconds s"
    if ! TMPDIR="$scratch" "$build/$driver" "$corpus" "$seeds/$name" "${regressions[@]}" \
        -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_limit" \
        -malloc_limit_mb="$malloc_limit" -max_len=65536 \
        -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
        >/dev/null 2>"$build/$name.log"; then
        status=1
        tail -n 40 "$build/$name.log"
    fi
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec|slowest_unit_time_sec|peak_rss_mb)" \
        "$build/$name.log" | sed 's/^/   /'
    grep -E "^#[0-9]+[[:space:]]+DONE" "$build/$name.log" | tail -n 1 | sed "s/^/   /" || true
done
exit "$status"
