#!/usr/bin/env python3
"""How closely the F0 of synth's output follows the pitch targets of its phonetic files: median error
in cents over the voiced frames inside sonorant phones, measured with aubiopitch (YIN, 10 ms hop).

The output is compared with the contour that synth itself draws through the targets: straight lines
between them, from the database's own pitch at the start of every chunk and back to it at every flush
line. Its time axis is the file's, delayed by the engine's latency (one period of the database: each
mark's window is added one period ahead of what has been written) and by aubiopitch's own lag (6 ms,
measured on a sox chirp of known contour). Without that alignment every slope of the contour counted as
pitch error, some 8 cents of the median with the Festival plan.

Needs the Debian packages aubio-tools, and festival with festvox-kallpc16k for the sentences.
  tools/measure/pitch.py [--sentences FILE | --pho FILE...] [--db voices/kal16.db] [--synth build/synth]
                         [--text2pho PROGRAM] [--frontend-args "ARGS"] [--festival]
The sentences go through build/text2pho when it is built, else tools/text2pho. With --festival,
Festival's own rendering (text2wave) is measured against the same targets, without synth's latency
and anchors.
"""
import argparse
import concurrent.futures
import math
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SONORANTS = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw",
             "l", "m", "n", "ng", "r", "w", "y"}
EDGE_MS = 20  # frames this close to a phone edge are left out: the window straddles two phones
AUBIO_LAG_MS = 6.0  # aubiopitch -B 512 -H 160 reports a sox chirp's frequency 6 ms late


def database_timing(path):
    """(latency in ms, own pitch in Hz) of a database: its period length over its rate, and the inverse.
    The header: magic (6 bytes), version (5), diphone count (2), frame count (2, or 2 + 4 when 0),
    sample size (4), rate (2), period length (1), all little-endian."""
    with open(path, "rb") as f:
        header = f.read(32)
    at = 13
    if int.from_bytes(header[at:at + 2], "little") == 0:
        at += 4
    at += 2 + 4
    rate = int.from_bytes(header[at:at + 2], "little")
    period = header[at + 2]
    return 1000.0 * period / rate, float(rate) / period


def read_pho(path, own_pitch):
    """Phones as (name, start_ms, end_ms) and targets as (ms, Hz), in the order of the file, with synth's
    own pitch at the start and at every flush line (and the end), where its parser anchors the contour.
    With OWN_PITCH None the contour holds its first and last targets, as another synthesizer may."""
    phones, targets, t = [], [(0.0, own_pitch)] if own_pitch else [], 0.0
    for line in open(path):
        line = line.strip()
        if line.startswith("#") and own_pitch:
            targets.append((t, own_pitch))
        if not line or line[0] in ";#":
            continue
        fields = re.sub(r"[(),]", " ", line).split()
        duration = float(fields[1])
        numbers = [float(x) for x in fields[2:]]
        for i in range(0, len(numbers) - 1, 2):
            targets.append((t + numbers[i] * duration / 100.0, numbers[i + 1]))
        phones.append((fields[0].strip("_"), t, t + duration))
        t += duration
    if own_pitch:
        targets.append((t, own_pitch))
    return phones, targets


def contour(targets, ms):
    if ms <= targets[0][0]:
        return targets[0][1]
    for (t0, f0), (t1, f1) in zip(targets, targets[1:]):
        if t0 <= ms <= t1:
            return f0 if t1 == t0 else f0 + (f1 - f0) * (ms - t0) / (t1 - t0)
    return targets[-1][1]


def measure(wav):
    out = subprocess.run(["aubiopitch", "-i", wav, "-p", "yin", "-B", "512", "-H", "160", "-u", "hertz",
                          "-s", "-50"], capture_output=True, text=True, check=True).stdout
    return [(float(a) * 1000.0, float(b)) for a, b in (line.split() for line in out.splitlines() if line.strip())]


def errors(pho, wav, own_pitch, latency_ms):
    """Errors in cents of the F0 of WAV against the contour of PHO, the recording LATENCY_MS late."""
    phones, targets = read_pho(pho, own_pitch)
    if not targets:
        return []
    result = []
    for ms, hz in measure(wav):
        ms -= latency_ms + AUBIO_LAG_MS
        if not 50 <= hz <= 300:
            continue
        for name, start, end in phones:
            if start + EDGE_MS <= ms <= end - EDGE_MS and name in SONORANTS:
                result.append(1200.0 * math.log2(hz / contour(targets, ms)))
                break
    return result


def frontend(args):
    if args.text2pho:
        return [args.text2pho] + shlex.split(args.frontend_args)
    built = os.path.join(ROOT, "build", "text2pho")
    if os.access(built, os.X_OK):
        return [built] + shlex.split(args.frontend_args)
    return [os.path.join(ROOT, "tools", "text2pho")]


def measure_one(args, index, pho, sentence, directory, latency, own_pitch):
    """The errors of synth's rendering of PHO and, with --festival, of text2wave's of SENTENCE."""
    if sentence is not None:
        with open(pho, "w") as f:
            subprocess.run(frontend(args), input=sentence, text=True, stdout=f, check=True)
    wav = os.path.join(directory, "%03d_synth.wav" % index)
    subprocess.run([args.synth, args.db, pho, wav], check=True, stderr=subprocess.DEVNULL)
    ours = errors(pho, wav, own_pitch, latency)
    theirs = []
    if args.festival and sentence is not None:
        wav = os.path.join(directory, "%03d_festival.wav" % index)
        subprocess.run(["text2wave", "-eval", "(voice_kal_diphone)", "-o", wav], input=sentence, text=True,
                       check=True, stderr=subprocess.DEVNULL)
        theirs = errors(pho, wav, None, 0.0)
    return ours, theirs


def report(label, values):
    print("%s: %d voiced frames, median |error| %.1f cents, median error %+.1f cents"
          % (label, len(values), statistics.median(abs(e) for e in values), statistics.median(values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sentences", default=os.path.join(HERE, "sentences.txt"),
                        help="one utterance a line, \"#\" lines are comments")
    parser.add_argument("--pho", nargs="*", help="phonetic files to render instead of the sentences")
    parser.add_argument("--db", default=os.path.join(ROOT, "voices", "kal16.db"))
    parser.add_argument("--synth", default=os.path.join(ROOT, "build", "synth"))
    parser.add_argument("--text2pho", help="the front end (default: build/text2pho when built, else tools/text2pho)")
    parser.add_argument("--frontend-args", default="", help="options given to the front end (not to tools/text2pho)")
    parser.add_argument("--festival", action="store_true", help="also measure text2wave against the same targets")
    args = parser.parse_args()
    latency, own_pitch = database_timing(args.db)
    directory = tempfile.mkdtemp(prefix="pitch-")
    if args.pho:
        jobs = [(p, None) for p in args.pho]
    else:
        sentences = [s.strip() for s in open(args.sentences) if s.strip() and not s.startswith("#")]
        jobs = [(os.path.join(directory, "%03d.pho" % i), s) for i, s in enumerate(sentences)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        results = list(pool.map(lambda i: measure_one(args, i, jobs[i][0], jobs[i][1], directory, latency,
                                                      own_pitch), range(len(jobs))))
    ours = [e for r in results for e in r[0]]
    theirs = [e for r in results for e in r[1]]
    if not ours:
        print("no voiced frames measured")
        return 1
    report("synth", ours)
    if theirs:
        report("festival", theirs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
