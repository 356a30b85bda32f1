#!/usr/bin/env bash
# Each language's native front end against Festival's, in the same run: text2pho --voice NAME | synth
# on ten sentences of the language (tools/measure/sentences_LL.txt) and on its corpus
# (tools/measure/frontend_LANGUAGE.txt) repeated to over an hour of speech, with the English voice
# beside them. Prints a markdown table: seconds of audio, wall seconds, the real-time factor, the
# peak resident size of text2pho and of synth, and the time from the text's arrival to the first
# audio byte of the pipeline.
#
# Usage: benchmarks/languages.sh [build directory] [voice directory]
#   (defaults: build and build/voices; run `make` and `make voices` first)
# Environment: HOUR_COPIES (times the corpus is repeated for the long text; default 12), FESTIVAL=0
# leaves out the Festival front end. Needs /usr/bin/time (Debian: time) and /usr/bin/python3.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd) || exit 2
voices=$(cd "${2:-$build/voices}" && pwd) || exit 2
copies=${HOUR_COPIES:-12}
festival=${FESTIVAL:-1}
[ -x "$build/text2pho" ] && [ -x "$build/synth" ] || { echo "no $build/text2pho or synth: run make first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "benchmarks/languages.sh needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/languages_XXXXXX")
trap 'rm -rf "$work"' EXIT

# The time from writing the first sentence into the pipeline to its first byte of audio, in ms. The
# input ends with the sentence: Festival's reader waits for what follows a sentence before it ends it.
first_audio() {
    /usr/bin/python3 - "$@" <<'EOF'
import subprocess, sys, time
text2pho, synth, voice, sentence = sys.argv[1:5]
front = sys.argv[5:]
t = subprocess.Popen([text2pho] + front, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
s = subprocess.Popen([synth, voice, "-", "-"], stdin=t.stdout, stdout=subprocess.PIPE)
t.stdout.close()
time.sleep(0.5)  # both programs started and waiting, as for a user who types
start = time.monotonic()
t.stdin.write((sentence + "\n").encode()); t.stdin.close()
s.stdout.read(1)
print("%.1f" % (1000 * (time.monotonic() - start)))
s.stdout.read(); s.wait(); t.wait()
EOF
}

# run LABEL VOICE TEXT FIRST [text2pho options]: one row; FIRST is the first-audio figure.
run() {
    local label=$1 voice=$2 text=$3 first=$4
    shift 4
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/front.time" "$build/text2pho" "$@" -f "$text" |
        /usr/bin/time -f '%M' -o "$work/synth.time" "$build/synth" "$voices/$voice.db" - "$work/out.raw" 2>/dev/null
    end=$(date +%s%N)
    local rate bytes
    rate=$("$build/synth" -i "$voices/$voice.db" 2>/dev/null | sed -n 's/.*, \([0-9]*\) kHz,.*/\1000/p' | head -n 1)
    [ -n "$rate" ] || rate=16000
    bytes=$(stat -c %s "$work/out.raw")
    awk -v label="$label" -v b="$bytes" -v r="$rate" -v s="$start" -v e="$end" -v f="$(cat "$work/front.time")" \
        -v y="$(cat "$work/synth.time")" -v first="$first" 'BEGIN {
        audio = b / 2 / r; wall = (e - s) / 1e9
        printf "| %s | %.1f | %.2f | %.0f | %.1f | %.1f | %s |\n", label, audio, wall, audio / wall, f / 1024, y / 1024, first }'
}

echo "| voice, text, front end | audio s | wall s | real-time factor | text2pho MiB | synth MiB | first audio ms |"
echo "|---|---|---|---|---|---|---|"
for entry in kal_diphone:sentences.txt:prose.txt lp_diphone:sentences_it.txt:frontend_italian.txt \
             suo_fi_lj_diphone:sentences_fi.txt:frontend_finnish.txt czech_ph:sentences_cs.txt:frontend_czech.txt; do
    IFS=: read -r voice ten long <<<"$entry"
    [ -f "$voices/$voice.db" ] || { echo "note: no $voices/$voice.db: $voice left out" >&2; continue; }
    grep -v '^#' "$here/tools/measure/$ten" | head -n 10 >"$work/ten.txt"
    for _ in $(seq "$copies"); do grep -v '^#' "$here/tools/measure/$long"; done >"$work/long.txt"
    first=$(first_audio "$build/text2pho" "$build/synth" "$voices/$voice.db" "$(head -n 1 "$work/ten.txt")" --voice "$voice")
    fronts=(native)
    [ "$festival" = 1 ] && fronts+=(festival)
    for front in "${fronts[@]}"; do
        options=(--voice "$voice")
        [ "$front" = festival ] && options=(--festival --voice "$voice")
        f=$first
        [ "$front" = festival ] && f=$(first_audio "$build/text2pho" "$build/synth" "$voices/$voice.db" "$(head -n 1 "$work/ten.txt")" "${options[@]}")
        run "$voice, ten sentences, $front" "$voice" "$work/ten.txt" "$f" "${options[@]}"
        [ "$front" = native ] && run "$voice, $copies x $long, $front" "$voice" "$work/long.txt" - "${options[@]}"
    done
done
