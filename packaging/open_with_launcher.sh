#!/usr/bin/env bash
# Opens a photo as a file manager's «Öffnen mit» does: the command of the
# launcher's Exec line, its %f replaced by the photo's path, with the
# programs, the launcher and the icon from an unpacked package. Checks that
# the window shows the photo's preview, puts its summary line on the
# clipboard, and tells the window manager the launcher's id (WM_CLASS) and
# an icon (_NET_WM_ICON).
# Usage (inside an X server): open_with_launcher.sh ROOT APP_ID
set -euo pipefail
root="$1"
app_id="$2"
work="$(mktemp -d)"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
export PATH="$root/usr/bin:$PATH"
export XDG_DATA_DIRS="$root/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
gui_pid=
cleanup() {
    [[ -n $gui_pid ]] && kill "$gui_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [[ -f $work/gui.log ]] && sed 's/^/exif-gui: /' "$work/gui.log" >&2
    exit 1
}
wait_for() {  # SECONDS COMMAND...: polls the command until it succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

photo="$work/Urlaub am See.jpg"
convert -size 1200x800 xc:'#d03020' -quality 95 "$photo"
exiv2 -M"set Exif.Image.Make Canon" -M"set Exif.Image.Model Canon EOS R5" \
    -M"set Exif.Photo.FocalLength 50/1" -M"set Exif.Photo.FNumber 28/10" \
    -M"set Exif.Photo.ExposureTime 1/250" -M"set Exif.Photo.ISOSpeedRatings 400" "$photo"
expected="EOS R5, 50mm F/2.8, 1/250s, ISO 400"

launcher="$root/usr/share/applications/$app_id.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$launcher")"
[[ $exec_line == *%f* ]] || fail "the launcher's Exec line has no %f: $exec_line"
read -r -a command <<<"$exec_line"
for i in "${!command[@]}"; do [[ ${command[i]} == %f ]] && command[i]="$photo"; done
"${command[@]}" >"$work/gui.log" 2>&1 &
gui_pid=$!

window() { xdotool search --onlyvisible --name "EXIF Tool" 2>/dev/null | awk 'NR == 1'; }
window_shown() { [[ -n $(window) ]]; }
wait_for 20 window_shown || fail "no window"
clipboard_holds() { [[ $(xclip -o -selection clipboard 2>/dev/null) == "$expected" ]]; }
wait_for 20 clipboard_holds ||
    fail "the clipboard holds '$(xclip -o -selection clipboard 2>/dev/null || true)'"

id="$(window)"
wm_class="$(xprop -id "$id" WM_CLASS)"
[[ $wm_class == *"\"$app_id\""* ]] || fail "WM_CLASS does not name $app_id: $wm_class"
# Read whole first: grep -q would end the pipe early and xprop with SIGPIPE.
icon="$(xprop -id "$id" _NET_WM_ICON)"
[[ $icon == *"Icon ("* ]] || fail "the window has no icon: ${icon:0:80}"

# The preview: 1200 x 800 shows as 550 x 366 in the photo's colour.
sleep 0.3
import -window root "$work/screen.png"
shown="$(convert "$work/screen.png" -fuzz 4% -fill white -opaque '#d03020' \
    -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:)"
((shown > 550 * 366 * 9 / 10)) || fail "only $shown pixels of the photo on screen"
echo "opened by the launcher: '$expected' on the clipboard, $shown pixels of preview, $wm_class"
