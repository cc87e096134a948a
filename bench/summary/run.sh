#!/usr/bin/env bash
# Summary-line benchmark. In one run:
#   1. summary_bench: the in-process cost (Google Benchmark);
#   2. whole processes on a 24-megapixel camera JPEG, against the exiv2
#      program reading the same eight tags:
#        exif-caption summary FILE        vs  exiv2 -Pv -K <eight keys> FILE
#        exif-caption summary FILE x 100  vs  100 exiv2 processes
# Targets: one file <= 1.3 x exiv2 (both are mostly process start); 100 files in one call <= 0.2 x.
# Usage: bench/summary/run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${RUNS:-30}"        # repetitions of the one-file timings
batch_runs="${BATCH_RUNS:-5}"

cmake --build "$build" --target exif-caption make_bench_photo summary_bench >/dev/null
caption="$build/cli/exif-caption"
command -v exiv2 >/dev/null || { echo "exiv2 program missing (apt-get install exiv2)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_photo" "$work/IMG_0000.JPG"
for i in $(seq 1 99); do cp "$work/IMG_0000.JPG" "$(printf '%s/IMG_%04d.JPG' "$work" "$i")"; done
photo="$work/IMG_0000.JPG"
files=("$work"/IMG_*.JPG)
keys=(-K Exif.Image.Make -K Exif.Image.Model -K Exif.Photo.LensModel -K Exif.Image.XMLPacket
      -K Exif.Photo.FocalLength -K Exif.Photo.FNumber -K Exif.Photo.ExposureTime
      -K Exif.Photo.ISOSpeedRatings)

echo "photo: $(du -h "$photo" | cut -f1), ${#files[@]} copies"
echo "exif-caption: $("$caption" summary "$photo")"
echo "exiv2:        $(exiv2 -Pv "${keys[@]}" "$photo" | tr '\n' '|')"
echo

"$build/bench/summary/summary_bench" --benchmark_min_time=0.2
echo


# Median of the numbers on standard input.
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

one_caption() { "$caption" summary "$photo" >/dev/null; }
one_exiv2() { exiv2 -Pv "${keys[@]}" "$photo" >/dev/null; }
batch_caption() { "$caption" summary "${files[@]}" >/dev/null; }
batch_exiv2() { for f in "${files[@]}"; do exiv2 -Pv "${keys[@]}" "$f" >/dev/null; done; }

# Times the two functions alternately, so that both see the same machine
# load; prints the two medians in microseconds. The clock is bash's own
# EPOCHREALTIME: reading it starts no process, so only the commands are timed.
time_pair() {
    local a="$1" b="$2" n="$3" ta=() tb=() t0 t1
    "$a"; "$b"  # warm the page cache and the dynamic loader
    for _ in $(seq "$n"); do
        t0=${EPOCHREALTIME/[.,]/}; "$a"; t1=${EPOCHREALTIME/[.,]/}; ta+=($((t1 - t0)))
        t0=${EPOCHREALTIME/[.,]/}; "$b"; t1=${EPOCHREALTIME/[.,]/}; tb+=($((t1 - t0)))
    done
    echo "$(printf '%s\n' "${ta[@]}" | median) $(printf '%s\n' "${tb[@]}" | median)"
}

report() {  # name, exif-caption us, exiv2 us, target ratio
    awk -v name="$1" -v a="$2" -v b="$3" -v target="$4" 'BEGIN {
        ratio = a / b
        printf "%-34s exif-caption %9.2f ms   exiv2 %9.2f ms   ratio %.3f (target <= %.1f: %s)\n",
               name, a / 1e3, b / 1e3, ratio, target, (ratio <= target ? "met" : "MISSED")
    }'
}

read -r single_caption single_exiv2 < <(time_pair one_caption one_exiv2 "$runs")
read -r many_caption many_exiv2 < <(time_pair batch_caption batch_exiv2 "$batch_runs")
echo "whole processes (median of $runs / $batch_runs runs, timed alternately):"
report "one file" "$single_caption" "$single_exiv2" 1.3
report "100 files: one call vs 100 calls" "$many_caption" "$many_exiv2" 0.2
