#!/usr/bin/env bash
# Drags a photo from another program onto the running exif-gui window, reads
# the clipboard from a third program and checks a screenshot; then drags a
# phone's HEIC photo, opens a third photo with Ctrl+O, typing its path into
# the file dialog, and saves its captioned copy past a file-size limit.
# Usage (inside an X server): drop_to_clipboard.sh EXIF_GUI DRAG_SOURCE
set -euo pipefail

exif_gui=$1
drag_source=$2
expected="EOS R5, 50mm F/2.8, 1/250s, ISO 400"

work=$(mktemp -d)
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [[ -n ${KEEP_E2E:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    # Kept for a look when KEEP_E2E is set.
    import -window root "$work/failure.png" 2>/dev/null || true
    [[ -f $work/gui.log ]] && sed 's/^/exif-gui: /' "$work/gui.log" >&2
    exit 1
}

# Polls a command until it succeeds, for at most $1 seconds.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | awk 'NR == 1'; }
window_shown() { [[ -n $(visible_window "$1") ]]; }
clipboard_holds() { [[ $(xclip -o -selection clipboard 2>/dev/null) == "$1" ]]; }

# make_photo FILE COLOUR FOCAL FNUMBER EXPOSURE ISO: one colour, 1200 x 800,
# with the camera tags.
make_photo() {
    convert -size 1200x800 xc:"$2" -quality 95 "$1"
    exiv2 -M"set Exif.Image.Make Canon" -M"set Exif.Image.Model Canon EOS R5" \
        -M"set Exif.Photo.FocalLength $3" -M"set Exif.Photo.FNumber $4" \
        -M"set Exif.Photo.ExposureTime $5" -M"set Exif.Photo.ISOSpeedRatings $6" "$1"
}

# The photo: a blank in its name, which the drop carries percent-encoded.
photo="$work/Abend licht.jpg"
make_photo "$photo" '#d03020' 50/1 28/10 1/250 400

# Under a file-size limit that every file it writes passes but a captioned
# copy does not.
(ulimit -f 16 && exec "$exif_gui") >"$work/gui.log" 2>&1 &
gui_pid=$!
pids+=("$gui_pid")
wait_for 20 window_shown "EXIF Tool" || fail "the window did not show"
gui=$(visible_window "EXIF Tool")
eval "$(xdotool getwindowgeometry --shell "$gui")"
win_x=$X win_y=$Y win_w=$WIDTH win_h=$HEIGHT

# drag FILE LOG: a real drag from a drag source of its own: press on the
# source, move in steps, release over the window.
drag() {
    "$drag_source" "$1" $((win_x + win_w + 100)) 100 >"$2" 2>&1 &
    source_pid=$!
    pids+=("$source_pid")
    wait_for 20 window_shown "drag source" || fail "the drag source did not show"
    local source_window
    source_window=$(visible_window "drag source")
    eval "$(xdotool getwindowgeometry --shell "$source_window")"
    local from_x=$((X + WIDTH / 2)) from_y=$((Y + HEIGHT / 2))
    local to_x=$((win_x + win_w / 2)) to_y=$((win_y + win_h / 3))
    xdotool mousemove "$from_x" "$from_y"
    sleep 0.1
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((from_x + (to_x - from_x) * step / 10)) $((from_y + (to_y - from_y) * step / 10))
        sleep 0.05
    done
    sleep 0.1
    xdotool mouseup 1
    wait_for 10 grep -q . "$2" || fail "the drag of $1 did not end"
    [[ $(head -n1 "$2") == copy ]] || fail "the drop of $1 chose '$(head -n1 "$2")', not copy"
}

# Closes the last drag source, once the window has what it dropped.
end_drag() {
    kill "$source_pid" 2>/dev/null || true
    wait_for 10 bash -c '! xdotool search --onlyvisible --name "drag source" >/dev/null 2>&1' ||
        fail "the drag source stayed"
}

expect_clipboard() {
    wait_for 20 clipboard_holds "$1" ||
        fail "clipboard holds '$(xclip -o -selection clipboard 2>/dev/null || true)', expected '$1'"
}

drag "$photo" "$work/drag.log"
expect_clipboard "$expected"
end_drag

# The screenshot: dark background, the preview square, the photo centred in it.
sleep 0.2
import -window root "$work/screen.png"
pixel() { convert "$work/screen.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
near() {  # near RRGGBB RRGGBB: each channel within 8
    local a=$1 b=$2 i
    for i in 0 2 4; do
        local d=$((16#${a:i:2} - 16#${b:i:2}))
        ((d >= -8 && d <= 8)) || return 1
    done
}
expect_colour() {  # expect_colour X Y RRGGBB what
    local seen
    seen=$(pixel "$1" "$2")
    near "$seen" "$3" || fail "$4 at ($1,$2) is #$seen, expected #$3"
}

expect_colour $((win_x + 5)) $((win_y + 5)) 1E1E1E "window background"
expect_colour $((win_x + win_w - 5)) $((win_y + win_h - 5)) 1E1E1E "window background"

# The square's top edge: the first row of its colour down the column just
# inside its left edge.
frame_x=$((win_x + (win_w - 560) / 2))
frame_y=$(convert "$work/screen.png" -crop "1x${win_h}+$((frame_x + 3))+${win_y}" +repage txt:- |
    awk -F'[,:]' '/#2A2A2A/ && !found { print $2; found = 1 }')
[[ -n $frame_y ]] || fail "no preview square in the screenshot"
frame_y=$((win_y + frame_y))
expect_colour $((frame_x + 3)) $((frame_y + 556)) 2A2A2A "preview square, lower left"
expect_colour $((frame_x + 556)) $((frame_y + 3)) 2A2A2A "preview square, upper right"
# 1200 x 800 previews at 550 x 366, centred: square colour above and below.
expect_colour $((frame_x + 280)) $((frame_y + 280)) D03020 "preview centre"
expect_colour $((frame_x + 10)) $((frame_y + 280)) D03020 "preview left edge"
expect_colour $((frame_x + 280)) $((frame_y + 60)) 2A2A2A "square above the preview"
expect_colour $((frame_x + 280)) $((frame_y + 500)) 2A2A2A "square below the preview"

# A phone's photo: HEIC, made by libheif's encoder from a JPEG with the tags.
heic_expected="EOS R5, 85mm F/1.8, 1/500s, ISO 800"
make_photo "$work/from phone.jpg" '#2060d0' 85/1 18/10 1/500 800
heif-enc -q 90 "$work/from phone.jpg" -o "$work/IMG_0042.HEIC" >/dev/null
drag "$work/IMG_0042.HEIC" "$work/drag-heic.log"
expect_clipboard "$heic_expected"
end_drag
sleep 0.2
import -window root "$work/screen.png"
expect_colour $((frame_x + 280)) $((frame_y + 280)) 2060D0 "HEIC preview centre"
expect_colour $((frame_x + 280)) $((frame_y + 60)) 2A2A2A "square above the HEIC preview"

# Ctrl+O: Qt's file dialog opens; the path is typed into its name field.
open_with_keys() {  # PATH
    xdotool mousemove $((win_x + win_w / 2)) $((win_y + 20))
    xdotool windowfocus --sync "$gui"
    xdotool key ctrl+o
    wait_for 20 window_shown "Foto" || fail "Ctrl+O opened no file dialog"
    local dialog
    dialog=$(visible_window "Foto")
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
    xdotool type --delay 20 "$1"
    sleep 0.2
    xdotool key Return
    wait_for 10 bash -c '! xdotool search --onlyvisible --name "Foto" >/dev/null 2>&1' ||
        fail "the file dialog stayed open"
}

# A HEIC opened by keyboard, then the JPEG that the save below works on.
opened_heic_expected="EOS R5, 24mm F/8, 1/1000s, ISO 100"
make_photo "$work/for heic.jpg" '#a03050' 24/1 8/1 1/1000 100
heif-enc -q 90 "$work/for heic.jpg" -o "$work/opened.heic" >/dev/null
open_with_keys "$work/opened.heic"
expect_clipboard "$opened_heic_expected"

opened_expected="EOS R5, 35mm F/4, 1/60s, ISO 1600"
opened="$work/chosen.jpg"
make_photo "$opened" '#30a050' 35/1 4/1 1/60 1600
open_with_keys "$opened"
expect_clipboard "$opened_expected"

# Ctrl+S past the file-size limit: an error box, and the window goes on.
xdotool windowfocus --sync "$gui"
xdotool key Tab Tab space  # from the title entry past «Kopieren» to the check box
sleep 0.2
xdotool key ctrl+s
wait_for 20 window_shown "Fehler" || fail "saving past the file-size limit showed no error box"
kill -0 "$gui_pid" 2>/dev/null || fail "exif-gui ended while saving past the file-size limit"

echo "end-to-end drop, HEIC drop, Ctrl+O of a HEIC and a JPEG, and a save past a file-size limit: OK"
