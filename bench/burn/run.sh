#!/usr/bin/env bash
# Times `exif-caption burn` against the libjpeg-turbo floor, all in one run on
# the same generated photos (24 MP and 45 MP, noise and gradients, full EXIF):
#   one photo      exif-caption burn IN
#   floor          djpeg IN | cjpeg -quality 95 -sample 1x1 -optimize > OUT
#   floor, huge    the same with glibc's heap in transparent huge pages
#                  (GLIBC_TUNABLES=glibc.malloc.hugetlb=1), so that fresh
#                  memory costs the floor what it may cost the burn
#   cjpeg alone    cjpeg -quality 95 -sample 1x1 -optimize IN.ppm > OUT
#   batch          exif-caption burn over 12 copies of the 24 MP photo,
#                  against a loop of 12 floor pipelines
# Each is run REPEATS times (default 3), interleaved; the medians are compared.
# Usage: bench/burn/run.sh [BUILD_DIR]        (default: build/release)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
repeats="${REPEATS:-3}"
cmake --build "$build" --target exif-caption make_bench_photo overlap_bench >/dev/null
exe="$build/cli/exif-caption"
generator="$build/bench/make_bench_photo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

floor_command='djpeg "$1" | cjpeg -quality 95 -sample 1x1 -optimize > "$2"'

make_photo() {  # NAME WIDTH HEIGHT [ORIENTATION]
    "$generator" "$work/$1.jpg" "$2" "$3" "${4:-1}"
}

# measure KEY COMMAND...: one run; appends wall seconds and peak RSS (kB),
# both from /usr/bin/time -v, to the lists of KEY.
declare -A walls rss
measure() {
    local key="$1"
    shift
    if ! /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt"; then
        echo "failed: $*" >&2
        cat "$work/err.txt" "$work/time.txt" >&2
        exit 1
    fi
    local wall peak
    wall="$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time.txt")"
    peak="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"
    walls[$key]+="$wall "
    rss[$key]+="$peak "
}

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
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

for run in $(seq "$repeats"); do
    echo "Run $run of $repeats ..."
    for size in 24 45; do
        measure "burn$size" "$exe" burn "$work/p$size.jpg"
        measure "floor$size" sh -c "$floor_command" floor "$work/p$size.jpg" "$work/floor$size.jpg"
        measure "huge$size" env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 \
            sh -c "$floor_command" floor "$work/p$size.jpg" "$work/floor$size.jpg"
        measure "cjpeg$size" cjpeg -quality 95 -sample 1x1 -optimize -outfile "$work/cjpeg$size.jpg" \
            "$work/p$size.ppm"
    done
    measure turned "$exe" burn "$work/p24_turned.jpg"
    measure batch "$exe" burn "${batch[@]}"
    measure floor_loop sh -c 'for f in "$@"; do djpeg "$f" | cjpeg -quality 95 -sample 1x1 -optimize > "${f%.jpg}_floor.jpg"; done' \
        floor_loop "${batch[@]}"
done

m() { median "${walls[$1]}"; }
r() { median "${rss[$1]}"; }
echo
echo "Medians of $repeats runs on $(nproc) cores (wall seconds, peak RSS in MB):"
for key in burn24 floor24 huge24 cjpeg24 burn45 floor45 huge45 cjpeg45 turned batch floor_loop; do
    printf "  %-11s %7.2f s %8.1f MB\n" "$key" "$(m "$key")" "$(awk -v k="$(r "$key")" 'BEGIN { print k / 1024 }')"
done
echo
echo "Ratios (target in brackets):"
t=$(ratio "$(m burn24)" "$(m floor24)"); echo "  one photo 24 MP, wall / floor:           $t  (<= 1.00, $(verdict "$t" 1.00))"
t=$(ratio "$(m burn45)" "$(m floor45)"); echo "  one photo 45 MP, wall / floor:           $t  (<= 1.00, $(verdict "$t" 1.00))"
t=$(ratio "$(m burn24)" "$(m huge24)"); echo "  one photo 24 MP, wall / huge-page floor: $t  (no target)"
t=$(ratio "$(m burn45)" "$(m huge45)"); echo "  one photo 45 MP, wall / huge-page floor: $t  (no target)"
t=$(ratio "$(r burn24)" "$(r cjpeg24)"); echo "  peak memory 24 MP / cjpeg alone:         $t  (<= 1.15, $(verdict "$t" 1.15))"
t=$(ratio "$(r burn45)" "$(r cjpeg45)"); echo "  peak memory 45 MP / cjpeg alone:         $t  (<= 1.15, $(verdict "$t" 1.15))"
t=$(ratio "$(m batch)" "$(m floor_loop)"); echo "  batch of 12 x 24 MP / loop of floors:    $t  (<= 0.60, $(verdict "$t" 0.60))"
t=$(ratio "$(m turned)" "$(m floor24)"); echo "  turned 24 MP photo, wall / floor 24 MP:  $t  (no target: whole-picture buffer)"
t=$(ratio "$(r turned)" "$(r cjpeg24)"); echo "  turned 24 MP photo, memory / cjpeg 24:   $t  (no target)"
echo
echo "The second decoding thread, in process (overlap_bench, 24 MP):"
"$build/bench/burn/overlap_bench" "$work/p24.jpg" "$repeats" | sed 's/^/  /'
