#!/bin/sh
# Streams phones through standard input as a filter would and compares the peak resident memory of
# an hour of speech with that of a minute: a flat figure means nothing grows with the input.
# Usage: benchmarks/memory_flat.sh [synth binary] [database]   (defaults: build/synth build/demo.db)
set -eu
synth=${1:-build/synth}
database=${2:-build/demo.db}
[ -x "$synth" ] || { echo "no $synth: run make first" >&2; exit 2; }
[ -f "$database" ] || { echo "no $database: run make first" >&2; exit 2; }

# Phones of 100 ms with a pitch target each, a flush line every 50 phones (5 s chunks).
phones() {
    awk -v n="$1" 'BEGIN {
        split("h e l o", name, " ")
        for (i = 0; i < n; i++) {
            printf "%s 100 (50,%d)\n", name[i % 4 + 1], 90 + (i * 7) % 40
            if (i % 50 == 49) print "#"
        }
    }'
}

peak_kib() {  # the peak resident set of synth reading $1 phones from standard input, in KiB
    if [ -x /usr/bin/time ]; then
        phones "$1" | /usr/bin/time -v "$synth" "$database" - - 2>&1 >/dev/null |
            awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
    else
        # Without time(1): poll the high-water mark in /proc while the program runs.
        input=$(mktemp)
        phones "$1" >"$input"
        "$synth" "$database" - - <"$input" >/dev/null &
        pid=$!
        peak=0
        while kill -0 "$pid" 2>/dev/null; do
            now=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$now" ] && peak=$now
            sleep 0.1
        done
        wait "$pid"
        rm -f "$input"
        echo "$peak"
    fi
}

minute=$(peak_kib 600)
hour=$(peak_kib 36000)
echo "peak RSS, 1 minute of phones: ${minute} KiB"
echo "peak RSS, 1 hour of phones:   ${hour} KiB"
awk -v m="$minute" -v h="$hour" 'BEGIN { printf "ratio hour/minute: %.3f\n", h / m }'
