#!/usr/bin/env bash
# Times the caption's share of a 24 MP burn-in with and without fallback
# fonts, interleaved in one run, and prints the ratio for a plain Latin
# caption (target: not slower, <= 1.05 to allow for noise).
# Usage: bench/caption/run.sh [BUILD_DIR]        (default: build/release)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
repetitions="${REPETITIONS:-15}"
cmake --build "$build" --target caption_bench >/dev/null
csv="$(mktemp)"
trap 'rm -f "$csv"' EXIT

"$build/bench/caption/caption_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=csv >"$csv" 2>/dev/null

# Medians of wall and CPU time in milliseconds, by case.
awk -F, -v target=1.05 '
    $1 ~ /_median"?$/ {
        name = $1; gsub(/"/, "", name); sub(/^(burn_caption|caption_preview)\//, "", name); sub(/_median$/, "", name)
        wall[name] = $3; cpu[name] = $4
        printf "  %-30s %8.3f ms wall %8.3f ms CPU (medians)\n", name, $3, $4
    }
    END {
        r = wall["plain_latin_with_fallback"] / wall["plain_latin_without_fallback"]
        c = cpu["plain_latin_with_fallback"] / cpu["plain_latin_without_fallback"]
        printf "Plain Latin caption, with / without fallback: %.3f wall, %.3f CPU (<= %.2f, %s)\n",
               r, c, target, (r <= target) ? "met" : "MISSED"
        printf "Many scripts, with / without fallback:        %.3f wall, %.3f CPU (no target)\n",
               wall["many_scripts_with_fallback"] / wall["many_scripts_without_fallback"],
               cpu["many_scripts_with_fallback"] / cpu["many_scripts_without_fallback"]
        printf "Caption preview of a 45 MP photo: %.2f ms (one frame at 60 Hz is 16.7 ms); / 2 MP photo: %.3f; / a 24 MP burn'"'"'s caption: %.3f\n",
               wall["of_45_megapixels"], wall["of_45_megapixels"] / wall["of_2_megapixels"],
               wall["of_45_megapixels"] / wall["plain_latin_with_fallback"]
    }' "$csv"
