#!/bin/sh
# For each voice in VOICEDIR (default build/voices, as tools/voices/build.sh -c makes it) that has
# its coded kind NAME_coded.db beside it: the two sizes, the SNR of the coded periods as the voice
# builder stated it (NAME_coded.log), and the sentences of the voice's language spoken through
# text2pho --voice into both databases, the coded rendering measured against the raw one: its SNR
# (tools/measure/snr.py; both share one time line) and its mel-cepstral distortion (mcd.py).
# Usage: tools/voices/coded.sh [VOICEDIR [NAME...]]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-build/voices}
[ $# -gt 0 ] && shift
synth=${SYNTH:-$root/build/synth}
text2pho=${TEXT2PHO:-$root/build/text2pho}
count=${COUNT:-10}
names=${*:-$(cd "$dir" && ls *_coded.db | sed 's/_coded\.db$//')}

# The value of KEY in a voice description ("key = value" lines).
value() { sed -n "s/^$2[ 	]*=[ 	]*//p" "$1" | head -n 1; }

printf 'voice\traw bytes\tcoded bytes\tof raw\tSNR periods\tSNR speech\tMCD dB\n'
for name in $names; do
    raw=$dir/$name.db coded=$dir/${name}_coded.db
    if [ ! -f "$raw" ] || [ ! -f "$coded" ]; then echo "coded.sh: $name: $raw or $coded is missing" >&2; continue; fi
    case $(value "$dir/$name.voice" language) in
    en*) text=sentences.txt ;;
    it*) text=sentences_it.txt ;;
    fi*) text=sentences_fi.txt ;;
    cs*) text=sentences_cs.txt ;;
    *) echo "coded.sh: no sentences for $name" >&2; continue ;;
    esac
    front="'$text2pho' --voice '$(value "$dir/$name.voice" festival_voice)'"
    raw_bytes=$(wc -c <"$raw") coded_bytes=$(wc -c <"$coded")
    periods=$(sed -n 's/^coded: SNR \([0-9.]*\) dB.*/\1/p' "$dir/${name}_coded.log" 2>/dev/null)
    keep=$(mktemp -d)
    mcd=$(/usr/bin/python3 "$root/tools/measure/mcd.py" --sentences "$root/tools/measure/$text" -n "$count" --keep "$keep" \
          --a "$front | '$synth' '$raw' - {out}" --b "$front | '$synth' '$coded' - {out}" | sed -n 's/^mean .*: \([0-9.]*\) dB.*/\1/p')
    snr=$(/usr/bin/python3 "$root/tools/measure/snr.py" --pairs "$keep" | sed -n 's/^SNR .*: \([0-9.]*\) dB.*/\1/p')
    rm -rf "$keep"
    printf '%s\t%s\t%s\t%s%%\t%s dB\t%s dB\t%s\n' "$name" "$raw_bytes" "$coded_bytes" \
        "$(awk -v a="$coded_bytes" -v b="$raw_bytes" 'BEGIN { printf "%.1f", 100 * a / b }')" \
        "${periods:-?}" "${snr:-?}" "${mcd:-?}"
done
