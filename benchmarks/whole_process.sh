#!/usr/bin/env bash
# Whole-process benchmark: an hour of speech into a wav file with each database, beside the cost of
# writing as many bytes (the floor), the load of each database beside `cat`, and the real-time factor
# beside Flite's on an hour of English text. Prints one markdown table and the sha256 of every output,
# checked against benchmarks/whole_process.sha256 (the synthesis must never change a byte).
#
# Usage: benchmarks/whole_process.sh [build directory]   (default: build; run `make` first)
# Environment: REPEAT (runs per figure, the best is kept; default 5), KEEP=1 keeps the work directory,
# SYNTH and VOICE name another binary or default voice, CODED_VOICE a coded voice of kal (default
# build/voices/kal_diphone_coded.db, which `make voices` writes) that speaks Flite's text too.
# /usr/bin/time (Debian: time) gives the peak resident sizes; it, flite and voices/kal16.db are optional
# and skipped with a note.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
synth=${SYNTH:-$build/synth}
inputs=$build/bench_inputs
repeat=${REPEAT:-5}
phones=40000        # about an hour: 90 ms on average, with a silence closing every sentence
minute_phones=667
notes=()

[ -x "$synth" ] && [ -x "$inputs" ] || { echo "no $synth or $inputs: run make first" >&2; exit 2; }
[ -x /usr/bin/time ] || notes+=("/usr/bin/time not installed (Debian package time): no peak resident sizes")

work=$(mktemp -d "${TMPDIR:-/tmp}/synth_whole_XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }

# run_once KEY CMD...: runs CMD once into fresh files and keeps, under KEY, the best wall time (s), CPU
# time (user + system, s) and peak resident size (KiB) seen so far, each figure on its own: the peak
# resident size of one input varies by some 10 % from run to run with the placement of the shared
# libraries. The callers alternate their commands, so that a figure and its reference see the same load.
declare -A WALL CPU RSS
run_once() {
    local key=$1 start end wall cpu user sys rss
    shift
    rm -f "$work"/out.* "$work"/floor.bin
    start=$(now_ns)
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt"
    else  # the shell's own timing: CPU without the peak resident size
        { TIMEFORMAT='%U %S -'; time "$@" >/dev/null 2>"$work/stderr.txt"; } 2>"$work/time.txt"
    fi
    end=$(now_ns)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    read -r user sys rss < <(tail -1 "$work/time.txt")
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    if [ -z "${WALL[$key]:-}" ] || awk -v a="$wall" -v b="${WALL[$key]}" 'BEGIN { exit !(a < b) }'; then WALL[$key]=$wall; fi
    if [ -z "${CPU[$key]:-}" ] || awk -v a="$cpu" -v b="${CPU[$key]}" 'BEGIN { exit !(a < b) }'; then CPU[$key]=$cpu; fi
    if [ "$rss" = - ]; then
        RSS[$key]=-
    elif [ -z "${RSS[$key]:-}" ] || [ "$rss" -lt "${RSS[$key]}" ]; then
        RSS[$key]=$rss
    fi
}

# Mean wall time of a short command over $2 back-to-back runs, the best of such rounds kept under KEY $1.
short_wall() {
    local key=$1 runs=$2 start end wall
    shift 2
    start=$(now_ns)
    for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1; done
    end=$(now_ns)
    wall=$(awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN { printf "%.5f", (b - a) / 1e9 / n }')
    if [ -z "${WALL[$key]:-}" ] || awk -v a="$wall" -v b="${WALL[$key]}" 'BEGIN { exit !(a < b) }'; then WALL[$key]=$wall; fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
audio_seconds() { awk -v n="$(stat -c %s "$1")" -v r="$2" 'BEGIN { printf "%.1f", (n - 44) / 2 / r }'; }

# Inputs: generated databases of 45 x 45 diphones, and phones that walk each database's diphones.
"$inputs" database raw "$work/gen_raw.db" || exit 1
"$inputs" database coded "$work/gen_coded.db" || exit 1
databases=("generated raw:$work/gen_raw.db" "generated coded:$work/gen_coded.db")
voice=${VOICE:-$here/voices/kal16.db}
if [ -f "$voice" ]; then
    databases=("kal16 (default voice):$voice" "${databases[@]}")
else
    notes+=("voices/kal16.db not present: the default voice is skipped")
fi

# The English text of the Flite comparison: the same passage, repeated to about an hour. With Festival
# (tools/text2pho) it also becomes a phonetic file for the default voice: the same text for both.
for _ in $(seq 137); do
    cat <<'TEXT'
The river runs past the old mill and under the stone bridge, where children stop on their way home
to watch the water. In spring it rises with the melting snow and carries branches down from the hills;
in summer it slows, and the light lies on it like a sheet of glass. People in the town say that the
river has seen everything and told nobody, and that is why they trust it. On market days the square
fills with carts, and the smell of bread and apples drifts along the lanes until evening.
TEXT
done >"$work/text.txt"
text_phones=""
if [ -f "$voice" ] && command -v festival >/dev/null 2>&1; then
    if "$here/tools/text2pho" <"$work/text.txt" >"$work/text.pho" 2>/dev/null && [ -s "$work/text.pho" ]; then
        text_phones=$work/text.pho
        databases+=("kal16, Flite's text:$voice:$text_phones")
        coded_voice=${CODED_VOICE:-$build/voices/kal_diphone_coded.db}
        if [ -f "$coded_voice" ]; then
            databases+=("kal coded, Flite's text:$coded_voice:$text_phones")
        else
            notes+=("no $coded_voice (make voices): the coded kal voice is skipped")
        fi
    else
        notes+=("tools/text2pho failed: the default voice is not run on Flite's text")
    fi
else
    notes+=("no Festival (Debian packages festival festvox-kallpc16k) or no default voice: Flite's text is not synthesized")
fi

rows=()
sums=()
hits=()
for entry in "${databases[@]}"; do
    IFS=: read -r label db given <<<"$entry"
    if [ -n "$given" ]; then  # a phonetic file of its own; its first sixtieth is the minute
        cp "$given" "$work/hour.pho"
        head -n $(($(wc -l <"$given") / 60)) "$given" >"$work/minute.pho"
    else
        "$inputs" phones "$db" "$phones" "$work/hour.pho" || exit 1
        "$inputs" phones "$db" "$minute_phones" "$work/minute.pho" || exit 1
    fi
    printf '%s 100 (50,120)\n' "$(head -1 "$work/hour.pho" | cut -d' ' -f1)" >"$work/one.pho"

    run_once hour "$synth" "$db" "$work/hour.pho" "$work/out.wav"
    [ -s "$work/stderr.txt" ] && notes+=("$label: synth wrote to its error stream: $(head -c 200 "$work/stderr.txt")")
    bytes=$(stat -c %s "$work/out.wav")
    rate=$(od -An -tu4 -j24 -N4 "$work/out.wav" | tr -d ' ')
    seconds=$(audio_seconds "$work/out.wav" "$rate")
    sums+=("$(sha256sum "$work/out.wav" | cut -d' ' -f1)  hour, $label")
    run_once minute "$synth" "$db" "$work/minute.pho" "$work/out.wav"
    sums+=("$(sha256sum "$work/out.wav" | cut -d' ' -f1)  minute, $label")
    for round in $(seq "$repeat"); do
        [ "$round" -gt 1 ] && run_once hour "$synth" "$db" "$work/hour.pho" "$work/out.wav"
        run_once floor sh -c "head -c $bytes /dev/zero > $work/floor.bin"
        [ "$round" -gt 1 ] && run_once minute "$synth" "$db" "$work/minute.pho" "$work/out.wav"
        short_wall load 20 "$synth" "$db" "$work/one.pho" "$work/out.wav"
        short_wall cat 20 cat "$db"
    done
    hour_wall=${WALL[hour]} hour_cpu=${CPU[hour]} hour_rss=${RSS[hour]} floor_wall=${WALL[floor]}
    minute_rss=${RSS[minute]} load_wall=${WALL[load]} cat_wall=${WALL[cat]}
    WALL=() CPU=() RSS=()
    rtf=$(awk -v s="$seconds" -v c="$hour_cpu" 'BEGIN { if (c > 0) printf "%.0f", s / c; else print "-" }')
    rows+=("| $label | $seconds | $hour_wall | $hour_cpu | $floor_wall | $(ratio "$hour_wall" "$floor_wall") | $hour_rss | $minute_rss | $(awk -v a="$load_wall" 'BEGIN { printf "%.2f", a * 1000 }') | $(awk -v a="$cat_wall" 'BEGIN { printf "%.2f", a * 1000 }') | $(ratio "$load_wall" "$cat_wall") | $rtf |")
    rtfs+=("$rtf")
    if [[ $label == *coded* ]]; then
        hits+=("$label: $("$inputs" cache "$db" "$work/hour.pho" 2>&1)")
    fi
done

# Flite on the English text.
flite_rtf=""
if command -v flite >/dev/null 2>&1; then
    for _ in $(seq "$repeat"); do run_once flite flite -voice kal16 -f "$work/text.txt" -o "$work/out.flite.wav"; done
    flite_cpu=${CPU[flite]}
    flite_seconds=$(audio_seconds "$work/out.flite.wav" "$(od -An -tu4 -j24 -N4 "$work/out.flite.wav" | tr -d ' ')")
    flite_rtf=$(awk -v s="$flite_seconds" -v c="$flite_cpu" 'BEGIN { if (c > 0) printf "%.0f", s / c; else print "-" }')
else
    notes+=("flite not installed (Debian package flite): no comparison")
fi

echo "| database | audio s | wall s | CPU s | write floor s | wall / floor | peak RSS KiB, hour | peak RSS KiB, minute | load ms | cat ms | load / cat | real-time factor |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
if [ -n "$flite_rtf" ]; then
    echo
    echo "Flite (kal16) on ${flite_seconds} s of English text: ${flite_cpu} s CPU, real-time factor ${flite_rtf}."
    for i in "${!databases[@]}"; do
        echo "- ${databases[$i]%%:*}: $(ratio "${rtfs[$i]}" "$flite_rtf") x Flite's real-time factor"
    done
    [ -n "$text_phones" ] && echo "(\"kal16, Flite's text\" is the same English text through tools/text2pho; the other rows are generated phones of about the same length.)"
fi
if [ ${#hits[@]} -gt 0 ]; then
    echo
    echo "Decode cache of the coded databases, over the hour:"
    printf -- '- %s\n' "${hits[@]}"
fi
echo
echo "Best of $repeat runs per figure. The real-time factor is seconds of audio per CPU second (user + system)."
for n in "${notes[@]+"${notes[@]}"}"; do echo "Note: $n"; done

# The outputs must not change: sums recorded before the synthesis path was optimized.
expected="$here/benchmarks/whole_process.sha256"
echo
echo "sha256 of the outputs:"
printf '%s\n' "${sums[@]}"
if [ -f "$expected" ]; then
    # The default voice's outputs compare only with the voice file they were recorded from.
    # and the outputs of Flite's text also with the phonetic file that Festival made of it.
    voice_sum="" text_sum=""
    [ -f "$voice" ] && voice_sum="$(sha256sum "$voice" | cut -d' ' -f1)  voice file"
    [ -n "$text_phones" ] && text_sum="$(sha256sum "$text_phones" | cut -d' ' -f1)  phones of Flite's text"
    echo "$voice_sum"
    [ -n "$text_sum" ] && echo "$text_sum"
    changed=0 compared=0
    for line in "${sums[@]}"; do
        if [[ $line == *kal16* ]] && ! grep -qxF "$voice_sum" "$expected"; then
            echo "not compared (another voice file than the recorded one): $line"
            continue
        fi
        if [[ $line == *"Flite's text"* ]] && ! grep -qxF "$text_sum" "$expected"; then
            echo "not compared (other phones for Flite's text than the recorded ones): $line"
            continue
        fi
        if ! grep -q "  ${line#*  }\$" "$expected"; then
            echo "not recorded: $line"
            continue
        fi
        compared=$((compared + 1))
        grep -qxF "$line" "$expected" || { echo "CHANGED: $line"; changed=1; }
    done
    [ "$changed" = 0 ] && echo "all $compared compared outputs match $expected"
    exit "$changed"
fi
