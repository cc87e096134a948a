#!/usr/bin/env bash
# Builds the Debian package from the build folder, then checks its files and
# dependencies and that the programs run from a scratch root it is unpacked to.
# Usage: check_package.sh BUILD_DIR APP_ID
set -euo pipefail
build="$1"
app_id="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/*.deb)"
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/files"

missing=0
for file in ./usr/bin/exif-gui ./usr/bin/exif-caption \
    "./usr/share/applications/$app_id.desktop" \
    "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "./usr/share/metainfo/$app_id.metainfo.xml"; do
    grep -qxF "$file" "$work/files" || { echo "missing from the package: $file"; missing=1; }
done

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for package in libexiv2-27 libjpeg62-turbo libfreetype6 libharfbuzz0b libfontconfig1 \
    libqt6widgets6 qt6-qpa-plugins; do
    grep -q "\b$package\b" <<<"$depends" || { echo "not a dependency: $package"; missing=1; }
done

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/exif-caption" --help | grep -q "exif-caption summary" ||
    { echo "the unpacked exif-caption does not run"; missing=1; }
exit "$missing"
