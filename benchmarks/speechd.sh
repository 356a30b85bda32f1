#!/usr/bin/env bash
# sd_synth beside speech-dispatcher's espeak-ng module under a private speech-dispatcher server: the
# time from a client's call to the first sound in the sink, from a stop to silence, and the word error
# rate of fast speech against Flite at the same speeds. Prints markdown tables.
#
# Usage: benchmarks/speechd.sh [build directory]   (default: build; needs build/sd_synth)
# REPEAT (default 10) runs of each timing. Needs speech-dispatcher with its espeak-ng module, pulseaudio,
# parec, python3-speechd for /usr/bin/python3, and for the word error rates pocketsphinx,
# pocketsphinx-en-us, flite and sox.
#
# The server is private: its own configuration, modules directory (the two modules alone), socket, pid
# file and logs, never the system's, and it plays to a private PulseAudio server's null sink, which
# takes audio at the pace of real time as a card would; parec records the sink's monitor. Everything
# started here is ended on exit, and every step has a time limit.
#
# The method (benchmarks/speechd_probe.py): the client's call is timestamped on the monotonic clock
# just before it is made, and so is every block of the recording as it arrives from parec; a time is
# that of the first (or, after a stop, the last) block holding a sample above 500 of 32767. The sink
# renders in blocks of 2.5 ms, so a time is late by the delivery from the sink to the reader (well
# under a millisecond on an idle machine) and up to one block; the card's own buffer, which a real
# sink adds, is not in it. Each module speaks one message before the timings, since the server opens
# its stream to the sound server on the first. The module's own audio before its first loud sample
# (a quiet onset, a pause) is measured on its pipes, without the server, so the table shows what the
# passage through the server adds. The fast speech goes through sd_synth on its pipes as the server
# would send it (same module, same rate setting, same samples), which needs no real-time playback.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd) || exit 2
repeat=${REPEAT:-10}
python=/usr/bin/python3  # the python3 that python3-speechd is installed for
probe=$here/benchmarks/speechd_probe.py
espeak=/usr/lib/speech-dispatcher-modules/sd_espeak-ng

[ -x "$build/sd_synth" ] || { echo "no $build/sd_synth: run make first (it needs flite1-dev)" >&2; exit 2; }
for command in speech-dispatcher pulseaudio parec timeout; do
    command -v "$command" >/dev/null || { echo "benchmarks/speechd.sh needs $command" >&2; exit 2; }
done
"$python" -c "import speechd" 2>/dev/null || { echo "$python has no speechd module (python3-speechd)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/synth_speechd_XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    sleep 0.5
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$work/conf/modules" "$work/modules" "$work/home" "$work/run" "$work/log"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
export PULSE_SERVER=unix:$work/pulse.sock SPEECHD_ADDRESS=unix_socket:$work/socket
# -n: no default script, so no suspend-on-idle: the sink runs from the start, and no card is opened.
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
    -L "module-null-sink sink_name=capture rate=16000 channels=1" \
    -L "module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" >"$work/log/pulse" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/pulse.sock" ] && break; sleep 0.1; done
[ -S "$work/pulse.sock" ] || { echo "PulseAudio did not start:" >&2; cat "$work/log/pulse" >&2; exit 1; }

ln -s "$build/sd_synth" "$work/modules/sd_synth"
modules=synth
if [ -x "$espeak" ]; then
    ln -s "$espeak" "$work/modules/sd_espeak-ng"
    [ -r /etc/speech-dispatcher/modules/espeak-ng.conf ] &&
        cp /etc/speech-dispatcher/modules/espeak-ng.conf "$work/conf/modules/espeak-ng.conf"
    modules="synth espeak-ng"
else
    echo "note: $espeak is not installed: synth alone"
fi
{ cat "$here/speechd/synth-native.conf"; echo "SynthVoiceDirectory \"$here/voices\""; } >"$work/conf/modules/synth.conf"
printf 'LogLevel 3\nDefaultVolume 100\nDefaultRate 0\nAudioOutputMethod "pulse"\nAudioPulseDevice "capture"\n' \
    >"$work/conf/speechd.conf"
speech-dispatcher -s -C "$work/conf" -m "$work/modules" -S "$work/socket" -P "$work/pid" -L "$work/log" -t 600 \
    >"$work/log/out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/socket" ] && break; sleep 0.1; done
[ -S "$work/socket" ] || { echo "speech-dispatcher did not start:" >&2; cat "$work/log/out" >&2; exit 1; }

# step SECONDS ARGS...: one probe step under a time limit, its output kept in $work/out.
step() {
    local limit=$1
    shift
    timeout -k 5 "$limit" "$python" "$probe" "$@" >"$work/out" 2>"$work/err"
    local status=$?
    grep '^note ' "$work/out" | sed 's/^note /note: /' >&2
    [ $status = 0 ] || { echo "note: $* ended with status $status: $(tail -n 3 "$work/err")" >&2; }
    return 0
}
# row LABEL NAME [HEAD FIRST]: median and max (ms) of the probe's line NAME; with HEAD (ms of the
# module's own audio before its first loud sample: quiet onsets, pauses) and FIRST (ms to its first
# audio on its pipes), "-" when unknown, those and the median less HEAD: the passage alone.
row() {
    local n="" median="" max="" without=-
    read -r _ n median max _ < <(grep "^$2 " "$work/out") || true
    [ -n "$max" ] || { n=0 median=- max=-; }
    if [ $# -gt 2 ]; then
        [ "$median" != - ] && [ "$3" != - ] && without=$(printf '%.1f' "$(echo "$median - $3" | bc -l)")
        printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$n" "$median" "$max" "$3" "$4" "$without"
    else
        printf '| %s | %s | %s | %s |\n' "$1" "$n" "$median" "$max"
    fi
}

limit=$((60 + 8 * repeat))
results=$work/results
: >"$results.latency"
: >"$results.stop"
for module in $modules; do
    step 60 lead "$work/modules/sd_$module" "$work/conf/modules/$module.conf"
    head_sentence=- first_sentence=- head_char=- first_char=-
    read -r _ _ head_sentence first_sentence _ < <(grep '^lead sentence ' "$work/out") || true
    read -r _ _ head_char first_char _ < <(grep '^lead char ' "$work/out") || true
    step "$limit" latency "$module" "$repeat"
    { row "$module, \"Hello world.\"" sentence "$head_sentence" "$first_sentence"
      row "$module, CHAR a" char "$head_char" "$first_char"; } \
        >>"$results.latency"
    step "$limit" stop "$module" "$repeat"
    { row "$module" stop | sed 's/ |$//'; echo " | $(sed -n 's/^stop_in_pause //p' "$work/out") |"; } | tr -d '\n' \
        >>"$results.stop"
    echo >>"$results.stop"
done

echo "Client call to the first sample above $(sed -n 's/^LOUD = \([0-9]*\).*/\1/p' "$probe") in the sink, ms ($repeat runs):"
echo
echo "| module, message | runs | median ms | max ms | module's audio before its first loud sample, ms | module alone, call to its first audio, ms | median less the audio before the loud sample, ms |"
echo "|---|---|---|---|---|---|---|"
cat "$results.latency"
echo
echo "stop() one second into a long message, to the last sample above the threshold in the sink, ms:"
echo
echo "| module | runs | median ms | max ms | runs whose stop fell in a pause (counted as 0) |"
echo "|---|---|---|---|---|"
cat "$results.stop"
echo

if command -v pocketsphinx_continuous >/dev/null && command -v flite >/dev/null && command -v sox >/dev/null; then
    step 900 wer "$build/sd_synth" "$work/conf/modules/synth.conf"
    echo "Word error rate by pocketsphinx, the first 30 sentences of tools/measure/sentences.txt; sd_synth"
    echo "on its pipes (the samples it gives the server), Flite by flite -voice kal16; the speed is the"
    echo "measured ratio of the audio's length to that of the same system at its own speed:"
    echo
    echo "| speed | system | setting | measured speed | WER % | errors | words | audio s |"
    echo "|---|---|---|---|---|---|---|---|"
    grep '^wer ' "$work/out" | while read -r _ speed system setting ratio wer errors words seconds; do
        printf '| %sx | %s | %s | %s | %s | %s | %s | %s |\n' "$speed" "$system" "$setting" "$ratio" \
            "$wer" "$errors" "$words" "$seconds"
    done
else
    echo "note: the word error rates need pocketsphinx_continuous, flite and sox"
fi
