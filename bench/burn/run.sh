#!/usr/bin/env bash
# Times `exif-caption burn` against the libjpeg-turbo floor, all in one run on
# the same generated photos (24 MP and 45 MP, noise and gradients, full EXIF):
#   one photo      exif-caption burn IN
#   floor          djpeg IN | cjpeg -quality 95 -sample 1x1 -optimize > OUT
#   floor, huge    the same with glibc's heap in transparent huge pages
#                  (GLIBC_TUNABLES=glibc.malloc.hugetlb=1), so that fresh
#                  memory costs the floor what it may cost the burn
#   decode alone   djpeg IN > /dev/null              (CPU time)
#   cjpeg alone    cjpeg -quality 95 -sample 1x1 -optimize IN.ppm > OUT
#                  (CPU time and peak memory)
#   2-core limit   (decode CPU + cjpeg CPU) / 2 of the same round: the wall
#                  time of the floor's work spread perfectly over two cores
#   batch          exif-caption burn over 12 copies of the 24 MP photo,
#                  against the floors two at a time (xargs -P2)
#   turned         exif-caption burn on the 24 MP photo with orientation 6,
#                  against OLD_EXE (an exif-caption of an earlier build) when given
# Each is run REPEATS times (default 7), interleaved round by round; the
# script prints medians with their 25th and 75th percentiles and the ratios
# of the medians against the targets.
# Usage: [REPEATS=N] [OLD_EXE=path] bench/burn/run.sh [BUILD_DIR]   (default: build/release)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
repeats="${REPEATS:-7}"
old_exe="${OLD_EXE:-}"
cmake --build "$build" --target exif-caption make_bench_photo threads_bench >/dev/null
exe="$build/cli/exif-caption"
generator="$build/bench/make_bench_photo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

floor_command='djpeg "$1" | cjpeg -quality 95 -sample 1x1 -optimize > "${1%.jpg}_floor.jpg"'

make_photo() {  # NAME WIDTH HEIGHT [ORIENTATION]
    "$generator" "$work/$1.jpg" "$2" "$3" "${4:-1}"
}

# measure KEY COMMAND...: one run; appends its wall seconds, CPU seconds
# (user + system), peak RSS (MB) and minor page faults, from /usr/bin/time,
# to the lists of KEY.
declare -A walls cpus rss faults
measure() {
    local key="$1"
    shift
    if ! /usr/bin/time -f '%e %U %S %M %R' -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt"; then
        echo "failed: $*" >&2
        cat "$work/err.txt" "$work/time.txt" >&2
        exit 1
    fi
    read -r wall user system peak minor < <(tail -n 1 "$work/time.txt")
    walls[$key]+="$wall "
    cpus[$key]+="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
    rss[$key]+="$(awk -v k="$peak" 'BEGIN { print k / 1024 }') "
    faults[$key]+="$minor "
}

last() { awk '{ print $NF }' <<<"$1"; }
# Percentile P (0 to 100) of a list, by linear interpolation.
percentile() { tr ' ' '\n' <<<"$2" | grep . | sort -g | awk -v p="$1" '{ v[NR] = $1 } END {
    x = 1 + (NR - 1) * p / 100; i = int(x); f = x - i
    print (i >= NR) ? v[NR] : v[i] + f * (v[i + 1] - v[i]) }'; }
median() { percentile 50 "$1"; }
spread() { printf "%6.2f (%.2f-%.2f)" "$(median "$1")" "$(percentile 25 "$1")" "$(percentile 75 "$1")"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "MISSED" }'; }

echo "Generating photos in $work ..."
make_photo p24 6000 4000
make_photo p45 8256 5504
make_photo p24_turned 6000 4000 6
for size in 24 45; do djpeg "$work/p$size.jpg" >"$work/p$size.ppm"; done
batch=()
for i in $(seq -w 1 12); do
    cp "$work/p24.jpg" "$work/batch$i.jpg"
    batch+=("$work/batch$i.jpg")
done
ls -l "$work"/p24.jpg "$work"/p45.jpg | awk '{ print "  " $9 ": " $5 " bytes" }'
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A limits
for run in $(seq "$repeats"); do
    echo "Run $run of $repeats (load $(cut -d' ' -f1 /proc/loadavg)) ..."
    for size in 24 45; do
        measure "burn$size" "$exe" burn "$work/p$size.jpg"
        measure "floor$size" sh -c "$floor_command" floor "$work/p$size.jpg"
        measure "huge$size" env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 \
            sh -c "$floor_command" floor "$work/p$size.jpg"
        measure "decode$size" djpeg -outfile /dev/null "$work/p$size.jpg"
        measure "cjpeg$size" cjpeg -quality 95 -sample 1x1 -optimize -outfile "$work/cjpeg$size.jpg" \
            "$work/p$size.ppm"
        limits[$size]+="$(awk -v d="$(last "${cpus[decode$size]}")" -v e="$(last "${cpus[cjpeg$size]}")" \
            'BEGIN { print (d + e) / 2 }') "
    done
    measure turned "$exe" burn "$work/p24_turned.jpg"
    if [[ -n "$old_exe" ]]; then measure turned_old "$old_exe" burn "$work/p24_turned.jpg"; fi
    measure batch "$exe" burn "${batch[@]}"
    measure floor_pairs sh -c 'printf "%s\n" "$@" | xargs -P2 -I{} sh -c "$0" floor {}' \
        "$floor_command" "${batch[@]}"
done
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"

m() { median "${walls[$1]}"; }
r() { median "${rss[$1]}"; }
echo
echo "Medians of $repeats rounds on $(nproc) cores, (25th-75th percentile):"
printf "  %-12s %-22s %-22s %-22s %s\n" "" "wall s" "CPU s" "peak RSS MB" "minor faults"
for key in burn24 floor24 huge24 decode24 cjpeg24 burn45 floor45 huge45 decode45 cjpeg45 \
    turned turned_old batch floor_pairs; do
    [[ -n "${walls[$key]:-}" ]] || continue
    printf "  %-12s %-22s %-22s %-22s %s\n" "$key" "$(spread "${walls[$key]}")" \
        "$(spread "${cpus[$key]}")" "$(spread "${rss[$key]}")" "$(median "${faults[$key]}")"
done
for size in 24 45; do
    printf "  %-12s %-22s (decode CPU + cjpeg CPU) / 2\n" "limit$size" "$(spread "${limits[$size]}")"
done
echo
echo "Ratios of medians (target in brackets):"
for size in 24 45; do
    t=$(ratio "$(m burn$size)" "$(median "${limits[$size]}")")
    echo "  one photo $size MP, wall / 2-core limit:    $t  (<= 1.20, $(verdict "$t" 1.20))"
    t=$(ratio "$(m burn$size)" "$(m floor$size)")
    echo "  one photo $size MP, wall / floor:           $t  (no target)"
    t=$(ratio "$(m burn$size)" "$(m huge$size)")
    echo "  one photo $size MP, wall / huge-page floor: $t  (no target)"
    t=$(ratio "$(r burn$size)" "$(r cjpeg$size)")
    echo "  peak memory $size MP / cjpeg alone:         $t  (<= 0.50, $(verdict "$t" 0.50))"
done
t=$(ratio "$(m batch)" "$(m floor_pairs)")
echo "  batch of 12 x 24 MP / floors two at a time: $t  (<= 0.80, $(verdict "$t" 0.80))"
if [[ -n "$old_exe" ]]; then
    t=$(ratio "$(m turned)" "$(m turned_old)")
    echo "  turned 24 MP photo, wall / earlier build:   $t  (<= 1.00, $(verdict "$t" 1.00))"
    t=$(ratio "$(r turned)" "$(r turned_old)")
    echo "  turned 24 MP photo, memory / earlier build: $t  (no target)"
fi
echo
echo "Page faults at about 14 us each, as a share of the CPU time:"
for key in burn24 burn45 cjpeg24 turned batch; do
    awk -v f="$(median "${faults[$key]}")" -v c="$(median "${cpus[$key]}")" -v k="$key" \
        'BEGIN { printf "  %-8s %7d faults, %.2f s of %.2f s CPU (%.0f %%)\n", k, f, f * 14e-6, c, 100 * f * 14e-6 / c }'
done
echo
echo "Stripes on every core against one thread, in process (threads_bench, 24 MP):"
"$build/bench/burn/threads_bench" "$work/p24.jpg" "$repeats" | sed 's/^/  /'
