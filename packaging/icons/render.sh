#!/usr/bin/env bash
# Renders the window's icon from packaging/exif-gui.svg at the sizes the
# program carries (a PNG needs no SVG renderer at start-up). Run it after
# changing the SVG and commit the PNGs; needs vips (libvips-tools).
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 64 128; do
    vips svgload ../exif-gui.svg "exif-gui-$size.png" --scale "$(awk "BEGIN { print $size / 128 }")"
done
