#!/usr/bin/env bash
# The library beside the programs, whole processes on the same inputs: an hour of generated phones
# through synth_speak_phones against synth reading them as a phonetic file, and English text through
# synth_speak_text against text2pho | synth. Prints CPU seconds (user + system), wall seconds and peak
# resident sizes, the best of REPEAT runs (default 5) for each.
#
# Usage: benchmarks/library.sh [build directory]   (default: build; run `make` first)
# Needs /usr/bin/time (Debian package time); the text rows also need build/text2pho.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
voice=${VOICE:-$here/voices/kal16.db}
repeat=${REPEAT:-5}
for program in synth bench_inputs library_bench; do
    [ -x "$build/$program" ] || { echo "no $build/$program: run make first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "benchmarks/library.sh needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/synth_library_XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench_inputs" phones "$voice" 40000 "$work/hour.pho" >/dev/null || exit 1
# About an hour of prose: the licence texts, repeated.
text=$work/text.txt
for i in 1 2 3 4 5 6; do cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0; done > "$text"

# best LABEL CMD...: the least CPU time of the runs, with the wall time and peak size of that run.
best() {
    local label=$1 cpu wall rss line best_cpu="" best_line=""
    shift
    for _ in $(seq "$repeat"); do
        /usr/bin/time -o "$work/time" -f "%U %S %e %M" "$@" >/dev/null 2>&1 || { echo "$label: failed" >&2; return 1; }
        line=$(tail -n 1 "$work/time")
        read -r user sys wall rss <<<"$line"
        cpu=$(echo "$user + $sys" | bc)
        if [ -z "$best_cpu" ] || [ "$(echo "$cpu < $best_cpu" | bc)" = 1 ]; then best_cpu=$cpu; best_line="$wall $rss"; fi
    done
    read -r wall rss <<<"$best_line"
    printf '| %s | %.2f | %.2f | %d |\n' "$label" "$best_cpu" "$wall" "$rss"
}

echo "| run | CPU s | wall s | peak KiB |"
echo "|---|---|---|---|"
best "an hour of phones: synth, phonetic file" "$build/synth" "$voice" "$work/hour.pho" /dev/null
best "an hour of phones: library, phone structures" "$build/library_bench" phones "$voice" "$work/hour.pho"
if [ -x "$build/text2pho" ]; then
    words=$(wc -w < "$text")
    best "$words words: text2pho | synth (both processes)" bash -o pipefail -c '"$0" -f "$1" | "$2" "$3" - /dev/null' \
        "$build/text2pho" "$text" "$build/synth" "$voice"
    best "$words words: library, text" "$build/library_bench" text "$voice" "$text"
fi
