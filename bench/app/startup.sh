#!/usr/bin/env bash
# Inside an X server: the time from starting a program to its window being
# shown (mapped), for exif-gui and the minimal window, run alternately.
# Prints the two medians in milliseconds. STARTUP_LOG=FILE keeps their stderr.
# Usage: startup.sh EXIF_GUI MINIMAL_WINDOW RUNS
set -euo pipefail
exif_gui=$1 minimal=$2 runs=$3

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# Starts a program, polls until its window is shown, prints microseconds.
time_to_window() {
    local title=$1 program=$2 t0 t1 pid deadline
    t0=${EPOCHREALTIME/[.,]/}
    "$program" >/dev/null 2>>"${STARTUP_LOG:-/dev/null}" &
    pid=$!
    deadline=$((SECONDS + 20))
    until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || { kill "$pid"; echo "no window: $program" >&2; exit 1; }
    done
    t1=${EPOCHREALTIME/[.,]/}
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo $((t1 - t0))
}

time_to_window "EXIF Tool" "$exif_gui" >/dev/null  # warm the page cache and font caches
time_to_window "minimal window" "$minimal" >/dev/null
gui=() base=()
for _ in $(seq "$runs"); do
    gui+=("$(time_to_window "EXIF Tool" "$exif_gui")")
    base+=("$(time_to_window "minimal window" "$minimal")")
done
echo "$(printf '%s\n' "${gui[@]}" | median) $(printf '%s\n' "${base[@]}" | median)" |
    awk '{ printf "%.2f %.2f\n", $1 / 1e3, $2 / 1e3 }'
