#!/usr/bin/env bash
# Text to wav end to end: the new front end piped into synth against flite's kal16 voice, on the same
# English prose repeated to over an hour of speech. Prints a markdown table: seconds of audio, wall and
# CPU seconds (user + system, of every process of the run), the real-time factor (audio s / wall s),
# the ratio of each real-time factor to flite's, and the peak resident size of every process.
#
# Usage: benchmarks/text_pipeline.sh [build directory]   (default: build; run `make` first)
# Environment: REPEAT (rounds, the best figure of each is kept; default 3), COPIES (times the prose is
# repeated; default 4, some 75 minutes of speech), VOICE (default voices/kal16.db), KEEP=1 keeps the
# work directory. /usr/bin/time (Debian: time) and flite are optional and skipped with a note.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
synth=$build/synth
text2pho=$build/text2pho
voice=${VOICE:-$here/voices/kal16.db}
repeat=${REPEAT:-3}
copies=${COPIES:-4}
notes=()

[ -x "$synth" ] && [ -x "$text2pho" ] || { echo "no $synth or $text2pho: run make first" >&2; exit 2; }
[ -f "$voice" ] || { echo "no voice $voice" >&2; exit 2; }
timed=0
if [ -x /usr/bin/time ]; then timed=1; else notes+=("/usr/bin/time not installed (Debian package time): no CPU times or peak resident sizes"); fi

work=$(mktemp -d "${TMPDIR:-/tmp}/text_pipeline_XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

# The prose of the word error measurement without its comment lines, COPIES times over.
for _ in $(seq "$copies"); do grep -v '^#' "$here/tools/measure/prose.txt"; done >"$work/text.txt"

now_ns() { date +%s%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
# tm OUT CMD...: CMD under /usr/bin/time writing "user sys peak_KiB" into OUT, or CMD alone.
tm() {
    local out=$1
    shift
    if [ "$timed" = 1 ]; then /usr/bin/time -f '%U %S %M' -o "$out" "$@"; else "$@"; fi
}
cpu_of() { awk '{ s += $1 + $2 } END { printf "%.2f", s }' "$@"; }
rss_of() { tail -1 "$1" | awk '{ print $3 }'; }
audio_seconds() {
    local rate
    rate=$(od -An -tu4 -j24 -N4 "$1" | tr -d ' ')
    awk -v n="$(stat -c %s "$1")" -v r="$rate" 'BEGIN { printf "%.1f", (n - 44) / 2 / r }'
}

declare -A WALL CPU RSS_A RSS_B
record() {  # KEY wall cpu rss_a [rss_b]: keeps the best of each figure on its own
    WALL[$1]=$(best "$2" "${WALL[$1]:-}")
    CPU[$1]=$(best "$3" "${CPU[$1]:-}")
    RSS_A[$1]=$(best "$4" "${RSS_A[$1]:-}")
    [ -n "${5:-}" ] && RSS_B[$1]=$(best "$5" "${RSS_B[$1]:-}")
    return 0
}

have_flite=0
command -v flite >/dev/null 2>&1 && have_flite=1
[ "$have_flite" = 1 ] || notes+=("flite not installed (Debian package flite): no comparison")

# Rounds alternate the two runs, so that both see the same load.
for _ in $(seq "$repeat"); do
    rm -f "$work"/*.time "$work"/out.*
    start=$(now_ns)
    tm "$work/front.time" "$text2pho" <"$work/text.txt" | tm "$work/synth.time" "$synth" "$voice" - "$work/out.wav"
    status=("${PIPESTATUS[@]}")
    end=$(now_ns)
    [ "${status[0]}" = 0 ] && [ "${status[1]}" = 0 ] || { echo "the pipeline failed: ${status[*]}" >&2; exit 1; }
    pipeline_seconds=$(audio_seconds "$work/out.wav")
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [ "$timed" = 1 ]; then
        record pipeline "$wall" "$(cpu_of "$work/front.time" "$work/synth.time")" \
            "$(rss_of "$work/front.time")" "$(rss_of "$work/synth.time")"
    else
        record pipeline "$wall" - - -
    fi
    if [ "$have_flite" = 1 ]; then
        start=$(now_ns)
        tm "$work/flite.time" flite -voice kal16 -f "$work/text.txt" -o "$work/out.flite.wav" || exit 1
        end=$(now_ns)
        flite_seconds=$(audio_seconds "$work/out.flite.wav")
        wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        if [ "$timed" = 1 ]; then
            record flite "$wall" "$(cpu_of "$work/flite.time")" "$(rss_of "$work/flite.time")"
        else
            record flite "$wall" - -
        fi
    fi
done

rtf() { awk -v s="$1" -v w="$2" 'BEGIN { if (w > 0) printf "%.0f", s / w; else print "-" }'; }
pipeline_rtf=$(rtf "$pipeline_seconds" "${WALL[pipeline]}")
echo "| run | audio s | wall s | CPU s | real-time factor | x flite | peak RSS KiB |"
echo "|---|---|---|---|---|---|---|"
if [ "$have_flite" = 1 ]; then
    flite_rtf=$(rtf "$flite_seconds" "${WALL[flite]}")
    ratio=$(awk -v a="$pipeline_rtf" -v b="$flite_rtf" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
else
    ratio=-
fi
echo "| text2pho \| synth | $pipeline_seconds | ${WALL[pipeline]} | ${CPU[pipeline]} | $pipeline_rtf | $ratio | text2pho ${RSS_A[pipeline]}, synth ${RSS_B[pipeline]} |"
[ "$have_flite" = 1 ] &&
    echo "| flite -voice kal16 | $flite_seconds | ${WALL[flite]} | ${CPU[flite]} | $flite_rtf | 1.00 | flite ${RSS_A[flite]} |"
echo
echo "$(wc -w <"$work/text.txt") words ($copies copies of tools/measure/prose.txt); best of $repeat rounds per figure."
for n in "${notes[@]+"${notes[@]}"}"; do echo "Note: $n"; done
exit 0
