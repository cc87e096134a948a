#!/usr/bin/env bash
# Builds the Debian package from the build folder into a folder of its own
# (so it shares nothing with other tests running meanwhile), then checks it:
# lintian finds no error and no warning (the tags the package overrides, with
# their reasons, are in packaging/lintian-overrides); its files and
# dependencies; and the programs run from a scratch root it is unpacked to,
# exif-gui started by its launcher's command line with a photo, under Xvfb.
# Usage: check_package.sh BUILD_DIR APP_ID
set -euo pipefail
build="$1"
app_id="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/*.deb)"

# Errors and warnings fail; overridden tags (O:) are shown with their reasons.
# Exit status 2 only says that some tag was found, overridden ones included.
status=0
lintian --show-overrides "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root' "$work/lintian.log" || true
((status == 0 || status == 2)) || fail "lintian did not run (exit status $status)"
! grep -qE '^[EW]: ' "$work/lintian.log" || fail "lintian found errors or warnings"

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/files"
doc=./usr/share/doc/exif-caption-tool
for file in ./usr/bin/exif-gui ./usr/bin/exif-caption \
    "./usr/share/applications/$app_id.desktop" \
    "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "./usr/share/metainfo/$app_id.metainfo.xml" \
    "$doc/copyright" "$doc/changelog.gz" \
    ./usr/share/man/de/man1/exif-gui.1.gz ./usr/share/man/de/man1/exif-caption.1.gz; do
    grep -qxF "$file" "$work/files" || fail "missing from the package: $file"
done

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for package in libexiv2-27 libjpeg62-turbo libfreetype6 libharfbuzz0b libfontconfig1 \
    libqt6widgets6 qt6-qpa-plugins; do
    grep -q "\b$package\b" <<<"$depends" || fail "not a dependency: $package"
done
[[ $(dpkg-deb -f "$deb" Section) == graphics ]] || fail "the section is not graphics"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for program in exif-gui exif-caption; do
    file "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
"$root/usr/bin/exif-caption" --help | grep -q "^Aufruf:" || fail "the unpacked exif-caption does not run"
version="$(dpkg-deb -f "$deb" Version)"
for program in exif-gui exif-caption; do
    [[ $("$root/usr/bin/$program" --version) == "$program $version" ]] ||
        fail "$program --version does not say $version"
done
# man reads the pages as installed: no warnings from groff.
for page in exif-gui exif-caption; do
    warnings="$(LC_ALL=de_DE.UTF-8 MANWIDTH=80 man --warnings -l \
        "$root/usr/share/man/de/man1/$page.1.gz" 2>&1 >/dev/null)"
    [[ -z $warnings ]] || fail "man $page: $warnings"
done

# A screen high enough for the preview at its full size (lower ones shrink it).
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    bash "$here/open_with_launcher.sh" "$root" "$app_id" || fail "the launcher did not open the photo"
exit "$failed"
