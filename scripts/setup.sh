#!/usr/bin/env bash
# Installs every Debian package the project needs (only what is missing),
# then configures and builds. Shared by the README's run and test commands.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # core libraries
  libexiv2-dev libjpeg62-turbo-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev
  libfribidi-dev
  zlib1g-dev              # a PNG's EXIF data in a deflated text chunk
  # built-in caption font (embedded at build time) and the window's fonts
  fonts-dejavu-core fonts-noto-color-emoji
  # fallback fonts for the caption's characters of other scripts
  fonts-noto-core fonts-noto-cjk
  # window
  qt6-base-dev libgl-dev qt6-image-formats-plugins  # TIFF and WebP previews
  libheif-dev             # HEIC and AVIF previews (brings the HEVC and AV1 decoders)
  liblcms2-dev            # colour profiles Qt cannot apply (CMYK, LUTs)
  libwebp-dev             # WebP previews decoded at the preview's size
  libpng-dev              # PNG previews read row by row and reduced as the rows come
  libtiff-dev             # TIFF previews read strip by strip (or tile row by tile row), reduced as they come
  qt6-translations-l10n   # Qt's own menus, buttons and dialogs in German
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev locales
  xvfb xauth xdotool xclip x11-utils imagemagick
  exiv2 libjpeg-turbo-progs time
  libheif-examples        # heif-enc and heif-convert for the HEIC end-to-end test and benchmark
  libvips-tools           # vipsthumbnail, what the window's drop benchmark is measured against
  # installing and packaging checks
  desktop-file-utils appstream dpkg-dev lintian
  # sanitizer runs and fuzzing
  clang libclang-rt-14-dev
  # format and lint checks of the test command
  clang-format clang-tidy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The German locale a summary-line test switches the number format to, made
# once here rather than in every test run.
if ! locale -a | grep -qix 'de_DE.utf-\?8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

preset="${PRESET:-release}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
