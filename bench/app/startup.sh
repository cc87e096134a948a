#!/usr/bin/env bash
# Inside an X server: the time from starting a program to its window being
# shown (mapped), for exif-gui and the minimal window, run alternately.
# The map is seen by one xev watching the root window, so nothing polls.
# Prints, in milliseconds, the median, 25th and 75th percentile of each:
# exif-gui's three, then the minimal window's. STARTUP_LOG=FILE keeps their
# stderr.
# Usage: startup.sh EXIF_GUI MINIMAL_WINDOW RUNS
set -euo pipefail
exif_gui=$1 minimal=$2 runs=$3

# Median, 25th and 75th percentile (nearest rank) of microseconds, in ms.
spread() {
    sort -n | awk '{a[NR]=$1} END {
        m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
        printf "%.2f %.2f %.2f", m / 1e3, a[int(0.25 * (NR - 1) + 1.5)] / 1e3, a[int(0.75 * (NR - 1) + 1.5)] / 1e3
    }'
}

exec {events}< <(exec stdbuf -oL xev -root -event substructure 2>/dev/null)

# Starts a program, waits for a window to be mapped, prints microseconds.
time_to_window() {
    local program=$1 t0 t1 pid line
    t0=${EPOCHREALTIME/[.,]/}
    "$program" >/dev/null 2>>"${STARTUP_LOG:-/dev/null}" &
    pid=$!
    while :; do
        read -r -t 20 -u "$events" line || { kill "$pid"; echo "no window: $program" >&2; exit 1; }
        [[ $line == MapNotify* ]] && break
    done
    t1=${EPOCHREALTIME/[.,]/}
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo $((t1 - t0))
}

# Xvfb runs with -noreset: with no client left between two runs it would
# otherwise reset and refuse the next connection. The first runs warm the
# page cache and the font caches (and give xev time to start listening).
sleep 0.3
time_to_window "$exif_gui" >/dev/null
time_to_window "$minimal" >/dev/null
gui=() base=()
for _ in $(seq "$runs"); do
    gui+=("$(time_to_window "$exif_gui")")
    base+=("$(time_to_window "$minimal")")
done
echo "$(printf '%s\n' "${gui[@]}" | spread) $(printf '%s\n' "${base[@]}" | spread)"
