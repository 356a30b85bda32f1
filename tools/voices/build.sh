#!/bin/sh
# Converts every installed Festival diphone voice that has a profile in tools/voicebuilder/profiles
# into OUTDIR/NAME.db (default build/voices), NAME being Festival's name of the voice; a voice whose
# package is not installed is skipped, and named with its package. Needs build/voicebuilder (or
# VOICEBUILDER=path). Exits non-zero when a conversion fails.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-build/voices}
builder=${VOICEBUILDER:-$root/build/voicebuilder}
[ -x "$builder" ] || { echo "build.sh: no voice builder at $builder: run make first" >&2; exit 1; }
mkdir -p "$out" || exit 1

# The value of KEY in a profile ("key = value" lines).
value() { sed -n "s/^$2[ 	]*=[ 	]*//p" "$1" | head -n 1; }

pids="" built="" skipped=""
for profile in "$root"/tools/voicebuilder/profiles/*.profile; do
    name=$(value "$profile" name) package=$(value "$profile" package) group=$(value "$profile" group)
    if [ ! -f "$group" ]; then
        skipped="$skipped $name"
        echo "skipped $name: package $package is not installed ($group is missing)"
        continue
    fi
    # Each conversion runs on its own core; its summary goes to NAME.log beside the voice.
    "$builder" -s -P "$profile" "$group" "$out/$name.db" >"$out/$name.log" 2>&1 &
    pids="$pids $!:$name"
    built="$built $name"
done
status=0
for entry in $pids; do
    if wait "${entry%%:*}"; then
        echo "built $out/${entry#*:}.db"
    else
        echo "build.sh: converting ${entry#*:} failed, see $out/${entry#*:}.log" >&2
        status=1
    fi
done
echo "voices built:${built:- none}; skipped:${skipped:- none}"
exit $status
