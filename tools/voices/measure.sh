#!/bin/sh
# For each voice in VOICEDIR (default build/voices, as tools/voices/build.sh makes it): speaks the
# sentences of its language through the voice's own Festival front end (tools/text2pho.scm)
# and synth, reports anything either prints on the error stream, and measures the mel-cepstral
# distortion against Festival's own rendering at the same rate (tools/measure/mcd.py).
# Usage: tools/voices/measure.sh [VOICEDIR [NAME...]]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-build/voices}
[ $# -gt 0 ] && shift
synth=${SYNTH:-$root/build/synth}
names=${*:-$(cd "$dir" && ls *.db | sed 's/\.db$//' | grep -v '_coded$')}
for name in $names; do
    case $name in
    kal_*|ked_*) text=sentences.txt count=20 coding=ISO-8859-1 ;;
    lp_*|pc_*) text=sentences_it.txt count=10 coding=ISO-8859-1 ;;
    suo_fi_*|hy_fi_*) text=sentences_fi.txt count=10 coding=ISO-8859-1 ;;
    czech_*) text=sentences_cs.txt count=10 coding=ISO-8859-2 ;;
    *) echo "measure.sh: no sentences for $name" >&2; continue ;;
    esac
    db=$dir/$name.db
    front="iconv -f UTF-8 -t $coding | TEXT2PHO_VOICE=$name festival -b $root/tools/text2pho.scm"
    # The voice's rate, from what synth writes.
    probe=$(mktemp --suffix=.wav)
    printf 'pau 100\n' | "$synth" "$db" - "$probe" && rate=$(soxi -r "$probe")
    rm -f "$probe"
    errors=$(head -n $count "$root/tools/measure/$text" | sh -c "$front 2>&1 >/dev/null | cat; \
             head -n $count '$root/tools/measure/$text' | $front 2>/dev/null | '$synth' '$db' - /dev/null 2>&1 >/dev/null")
    mcd=$(/usr/bin/python3 "$root/tools/measure/mcd.py" --sentences "$root/tools/measure/$text" -n $count \
          --a "$front | '$synth' '$db' - {out}" \
          --b "iconv -f UTF-8 -t $coding | text2wave -eval '(voice_$name)' -F $rate -o {out}" 2>&1 | tail -n 1)
    printf '%s\t%s Hz\terror lines %s\t%s\n' "$name" "$rate" "$(printf '%s' "$errors" | grep -c .)" "$mcd"
    [ -n "$errors" ] && printf '%s\n' "$errors" | sed 's/^/    /' | head -n 5
done
