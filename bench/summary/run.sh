#!/usr/bin/env bash
# Summary-line benchmark. In one run:
#   1. summary_bench: the in-process cost (Google Benchmark);
#   2. whole processes on a 24-megapixel camera JPEG, against the exiv2
#      program reading the same eight tags:
#        exif-caption summary FILE        vs  exiv2 -Pv -K <eight keys> FILE
#        exif-caption summary FILE x 100  vs  100 exiv2 processes
#   3. whole processes on a TIFF padded to 25, 50 and 100 MB (make_bench_tiff):
#        exif-caption summary FILE        vs  exiv2 -Pv -K <eight keys> FILE
# Targets: one file <= 1.3 x exiv2 (both are mostly process start); 100 files in one call <= 0.2 x;
# the 100 MB TIFF <= 1.3 x exiv2, and about the same time at 25 and 100 MB.
# Usage: bench/summary/run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${RUNS:-30}"        # repetitions of the one-file timings
batch_runs="${BATCH_RUNS:-5}"

cmake --build "$build" --target exif-caption make_bench_photo make_bench_tiff summary_bench >/dev/null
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

# --- Large TIFF files ----------------------------------------------------------
# The two programs alternately on TIFFs padded to 25, 50 and 100 MB: medians
# with the 25th and 75th percentiles, and the minor page faults of one run of
# each (fresh memory costs about 12-16 us a fault on a slow machine).

# "p25 median p75" of the numbers on standard input (nearest rank).
quartiles() {
    sort -n | awk '{a[NR]=$1} END {
        p25 = a[int((NR - 1) * 0.25) + 1]; p75 = a[int((NR - 1) * 0.75) + 1]
        med = (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)
        print p25, med, p75 }'
}

# Minor page faults of one run of a command.
faults() { /usr/bin/time -f %R "$@" 2>&1 >/dev/null | tail -1; }

for mb in 25 50 100; do "$build/bench/summary/make_bench_tiff" "$work/big_${mb}.tif" "$mb"; done
echo
echo "large TIFF ($runs runs each, timed alternately; ms as p25 / median / p75):"
declare -A caption_median
for mb in 25 50 100; do
    tiff="$work/big_${mb}.tif"
    one_tiff_caption() { "$caption" summary "$tiff" >/dev/null; }
    one_tiff_exiv2() { exiv2 -Pv "${keys[@]}" "$tiff" >/dev/null; }
    ta=(); tb=()
    one_tiff_caption; one_tiff_exiv2
    for _ in $(seq "$runs"); do
        t0=${EPOCHREALTIME/[.,]/}; one_tiff_caption; t1=${EPOCHREALTIME/[.,]/}; ta+=($((t1 - t0)))
        t0=${EPOCHREALTIME/[.,]/}; one_tiff_exiv2; t1=${EPOCHREALTIME/[.,]/}; tb+=($((t1 - t0)))
    done
    read -r a25 a50 a75 < <(printf '%s\n' "${ta[@]}" | quartiles)
    read -r b25 b50 b75 < <(printf '%s\n' "${tb[@]}" | quartiles)
    fa=$(faults "$caption" summary "$tiff")
    fb=$(faults exiv2 -Pv "${keys[@]}" "$tiff")
    caption_median[$mb]=$a50
    awk -v mb="$mb" -v a25="$a25" -v a50="$a50" -v a75="$a75" -v b25="$b25" -v b50="$b50" \
        -v b75="$b75" -v fa="$fa" -v fb="$fb" -v line="$("$caption" summary "$tiff")" 'BEGIN {
        printf "%3d MB  exif-caption %6.2f / %6.2f / %6.2f (%d faults, ~%.0f%% at 14 us)" \
               "   exiv2 %6.2f / %6.2f / %6.2f (%d faults, ~%.0f%%)   ratio %.3f (target <= 1.3: %s)\n",
               mb, a25 / 1e3, a50 / 1e3, a75 / 1e3, fa, 100 * fa * 14 / a50,
               b25 / 1e3, b50 / 1e3, b75 / 1e3, fb, 100 * fb * 14 / b50,
               a50 / b50, (a50 / b50 <= 1.3 ? "met" : "MISSED")
        if (mb == 25) printf "        line: %s\n", line
    }'
done
awk -v a="${caption_median[25]}" -v b="${caption_median[100]}" 'BEGIN {
    printf "exif-caption from 25 to 100 MB: x %.2f (a whole-file copy grows about x 4)\n", b / a }'
