#!/bin/sh
# Converts every installed Festival diphone voice that has a profile in tools/voicebuilder/profiles
# into OUTDIR/NAME.db (default build/voices), NAME being Festival's name of the voice, and with -c
# codes it as well, as OUTDIR/NAME_coded.db; the voice builder writes each one's NAME.voice beside
# it. A voice whose package is not installed is skipped, and named with its package. Needs
# build/voicebuilder (or VOICEBUILDER=path). Exits non-zero when a conversion fails.
# Usage: tools/voices/build.sh [-c] [OUTDIR [PROFILE[=NAME]...]]: only those profiles, each stored
# as NAME when one is given (the packages store kal_diphone as the bundled voice's kal16).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
coded=no
if [ "${1:-}" = -c ]; then coded=yes; shift; fi
out=${1:-build/voices}
[ $# -gt 0 ] && shift
builder=${VOICEBUILDER:-$root/build/voicebuilder}
[ -x "$builder" ] || { echo "build.sh: no voice builder at $builder: run make first" >&2; exit 1; }
mkdir -p "$out" || exit 1

# The value of KEY in a profile ("key = value" lines).
value() { sed -n "s/^$2[ 	]*=[ 	]*//p" "$1" | head -n 1; }

if [ $# -eq 0 ]; then
    for profile in "$root"/tools/voicebuilder/profiles/*.profile; do
        set -- "$@" "$(basename "$profile" .profile)"
    done
fi

# Four lines a conversion (profile, group file, output without .db, -c for the coded kind or
# nothing); xargs runs JOBS of them at once (default: one a core), each at some 300 MB.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
list=$(mktemp) || exit 1
trap 'rm -f "$list"' EXIT
built="" skipped=""
for entry in "$@"; do
    profile=$root/tools/voicebuilder/profiles/${entry%%=*}.profile
    [ -f "$profile" ] || { echo "build.sh: no profile $profile" >&2; exit 1; }
    name=$(value "$profile" name) package=$(value "$profile" package) group=$(value "$profile" group)
    case $entry in *=*) name=${entry#*=} ;; esac
    if [ ! -f "$group" ]; then
        skipped="$skipped $name"
        echo "skipped $name: package $package is not installed ($group is missing)"
        continue
    fi
    printf '%s\n%s\n%s\n%s\n' "$profile" "$group" "$out/$name" "" >>"$list"
    [ $coded = yes ] && printf '%s\n%s\n%s\n%s\n' "$profile" "$group" "$out/${name}_coded" -c >>"$list"
    built="$built $name"
done
# Each summary goes to OUTPUT.log beside the voice (the coded one's with the SNR of its periods).
status=0
tr '\n' '\0' <"$list" | xargs -0 -n 4 -P "$jobs" sh -c '
    if "$0" -s $4 -P "$1" "$2" "$3.db" >"$3.log" 2>&1; then echo "built $3.db"
    else echo "build.sh: converting $3.db failed, see $3.log" >&2; exit 1; fi' "$builder" || status=1
[ $status -eq 0 ] && result=built || result=failed
[ $coded = yes ] && kinds=" (each raw and coded)" || kinds=""
echo "voices $result$kinds:${built:- none}; skipped:${skipped:- none}"
exit $status
