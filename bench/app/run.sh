#!/usr/bin/env bash
# Window benchmarks, each against a baseline measured in the same run:
#   1. a drop of a 24-megapixel JPEG until the clipboard holds its summary
#      line (in-process, offscreen)    vs  djpeg -scale 1/8 on the same file;
#   2. the same for a 12-megapixel HEIC  vs  heif-convert to JPEG plus
#      djpeg -scale 1/4 of that JPEG;
#   3. the same for a 20-megapixel 10-bit AVIF  vs  heif-convert to JPEG;
#   4. the same for a 45-megapixel WebP  vs  Qt's own WebP reader scaled to
#      the preview's size (the window's reader before libwebp);
#   5. drops of a 45-megapixel TIFF, a 22-megapixel 16-bit TIFF, the WebP,
#      the HEIC and the AVIF  vs  `vipsthumbnail --size 550x550` of the same
#      file (one process per run, writing a JPEG);
#   6. start-up to a shown window under Xvfb  vs  a minimal Qt Widgets window.
# Targets: JPEG drop <= 1.2 x djpeg; HEIC drop <= 1.0 x heif-convert + djpeg;
# AVIF drop <= 2.0 x heif-convert; WebP drop below Qt's reader alone (< 1.0);
# every drop against vipsthumbnail <= 1.0; start-up <= 1.2 x the minimal
# window. ROWS=vips runs only the rows against vipsthumbnail.
# Usage: bench/app/run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${RUNS:-15}"

cmake --build "$build" --target exif-gui drop_bench minimal_window make_bench_photo \
    make_bench_png16 >/dev/null
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
photo="$work/IMG_0001.JPG"
"$build/bench/make_bench_photo" "$photo"
echo "photo: $(du -h "$photo" | cut -f1), $(identify -format '%w x %h' "$photo" 2>/dev/null || true)"
echo

drop() {  # PHOTO TARGET [BASELINE]
    QT_QPA_PLATFORM=offscreen "$build/bench/app/drop_bench" "$1" "$runs" "$2" "${3:-}"
    echo
}
only_vips="${ROWS:-all}"
[[ $only_vips == vips ]] || drop "$photo" 1.2

# The HEIC: the same kind of photo at 12 megapixels, encoded by libheif's
# heif-enc (which carries the JPEG's EXIF data over).
"$build/bench/make_bench_photo" "$work/heic-source.jpg" 4000 3000
heic="$work/IMG_0002.HEIC"
heif-enc -q 80 "$work/heic-source.jpg" -o "$heic" >/dev/null
echo "HEIC: $(du -h "$heic" | cut -f1), $(heif-info "$heic" | awk '/primary/ { print $2; exit }')"
[[ $only_vips == vips ]] || drop "$heic" 1.0

# The AVIF: 20 megapixels from a 16-bit picture, 10 bits with 4:2:2 chroma
# (Debian's aom 3.6 stops on an assertion for 10-bit 4:2:0), Display P3.
"$build/bench/app/make_bench_png16" "$work/avif-source.png" 5472 3648
avif="$work/IMG_0003.avif"
heif-enc -A -b 10 -q 60 -p speed=9 -p chroma=422 --colour_primaries 12 \
    --transfer_characteristic 13 --matrix_coefficients 6 "$work/avif-source.png" -o "$avif" >/dev/null
echo "AVIF: $(du -h "$avif" | cut -f1), $(heif-info "$avif" | awk '/primary/ { print $2; exit }')"
[[ $only_vips == vips ]] || drop "$avif" 2.0

# The WebP: a 45-megapixel photo of the same kind, lossy at quality 90.
"$build/bench/make_bench_photo" "$work/webp-source.jpg" 8256 5504
webp="$work/IMG_0004.webp"
convert "$work/webp-source.jpg" -quality 90 "$webp"
echo "WebP: $(du -h "$webp" | cut -f1), $(identify -format '%w x %h' "$webp")"
[[ $only_vips == vips ]] || drop "$webp" 1.0

# The TIFFs: the 45-megapixel photo uncompressed, 8 bits a sample (as photo
# editors export it), and a 16-bit picture of 22 megapixels.
tiff="$work/IMG_0005.tif"
convert "$work/webp-source.jpg" -compress none "$tiff"
echo "TIFF: $(du -h "$tiff" | cut -f1), $(identify -format '%w x %h, %z bits' "$tiff")"
"$build/bench/app/make_bench_png16" "$work/tiff16-source.png" 5760 3840
tiff16="$work/IMG_0006.tif"
convert "$work/tiff16-source.png" -depth 16 -compress none "$tiff16"
echo "16-bit TIFF: $(du -h "$tiff16" | cut -f1), $(identify -format '%w x %h, %z bits' "$tiff16")"
echo
for file in "$tiff" "$tiff16" "$webp" "$heic" "$avif"; do
    echo "$(basename "$file") against vipsthumbnail:"
    drop "$file" 1.0 vipsthumbnail
done

read -r gui_ms gui_25 gui_75 base_ms base_25 base_75 < <(xvfb-run -a \
    -s "-screen 0 1280x1024x24 -noreset" \
    bash bench/app/startup.sh "$build/app/exif-gui" "$build/bench/app/minimal_window" "$runs")
awk -v a="$gui_ms" -v a1="$gui_25" -v a3="$gui_75" -v b="$base_ms" -v b1="$base_25" \
    -v b3="$base_75" -v n="$runs" 'BEGIN {
    printf "start-up exif-gui       %8.2f ms (%.2f-%.2f; median, p25-p75 of %d)\n", a, a1, a3, n
    printf "start-up minimal window %8.2f ms (%.2f-%.2f)\n", b, b1, b3
    printf "ratio %.3f (target <= 1.2: %s)\n", a / b, (a / b <= 1.2 ? "met" : "MISSED")
}'
