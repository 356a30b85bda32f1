#!/usr/bin/env python3
"""How closely the F0 of synth's output follows the pitch targets of its phonetic files: median error
in cents over the voiced frames inside sonorant phones, measured with aubiopitch (YIN, 10 ms hop).

Needs the Debian packages aubio-tools, and festival with festvox-kallpc16k for the sentences.
  tools/measure/pitch.py [--sentences FILE | --pho FILE...] [--db voices/kal16.db] [--synth build/synth]
With --festival, Festival's own rendering (text2wave) is measured against the same targets.
"""
import argparse
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SONORANTS = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw",
             "l", "m", "n", "ng", "r", "w", "y"}
EDGE_MS = 20  # frames this close to a phone edge are left out: the window straddles two phones


def read_pho(path):
    """Phones as (name, start_ms, end_ms) and targets as (ms, Hz), in the order of the file."""
    phones, targets, t = [], [], 0.0
    for line in open(path):
        line = line.strip()
        if not line or line[0] in ";#":
            continue
        fields = re.sub(r"[(),]", " ", line).split()
        duration = float(fields[1])
        numbers = [float(x) for x in fields[2:]]
        for i in range(0, len(numbers) - 1, 2):
            targets.append((t + numbers[i] * duration / 100.0, numbers[i + 1]))
        phones.append((fields[0].strip("_"), t, t + duration))
        t += duration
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


def errors(pho, wav):
    phones, targets = read_pho(pho)
    if not targets:
        return []
    result = []
    for ms, hz in measure(wav):
        if not 50 <= hz <= 300:
            continue
        for name, start, end in phones:
            if start + EDGE_MS <= ms <= end - EDGE_MS and name in SONORANTS:
                result.append(1200.0 * math.log2(hz / contour(targets, ms)))
                break
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sentences", default=os.path.join(HERE, "sentences.txt"))
    parser.add_argument("--pho", nargs="*", help="phonetic files to render instead of the sentences")
    parser.add_argument("--db", default=os.path.join(ROOT, "voices", "kal16.db"))
    parser.add_argument("--synth", default=os.path.join(ROOT, "build", "synth"))
    parser.add_argument("--festival", action="store_true", help="also measure text2wave against the same targets")
    args = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="pitch-")
    if args.pho:
        jobs = [(p, None) for p in args.pho]
    else:
        jobs = []
        for i, sentence in enumerate(s.strip() for s in open(args.sentences) if s.strip()):
            pho = os.path.join(directory, "%02d.pho" % i)
            with open(pho, "w") as f:
                subprocess.run([os.path.join(ROOT, "tools", "text2pho")], input=sentence, text=True, stdout=f, check=True)
            jobs.append((pho, sentence))
    ours, theirs = [], []
    for i, (pho, sentence) in enumerate(jobs):
        wav = os.path.join(directory, "%02d_synth.wav" % i)
        subprocess.run([args.synth, args.db, pho, wav], check=True, stderr=subprocess.DEVNULL)
        ours += errors(pho, wav)
        if args.festival and sentence:
            wav = os.path.join(directory, "%02d_festival.wav" % i)
            subprocess.run(["text2wave", "-o", wav], input=sentence, text=True, check=True)
            theirs += errors(pho, wav)
    if not ours:
        print("no voiced frames measured")
        return 1
    print("synth: %d voiced frames, median |error| %.1f cents, median error %+.1f cents"
          % (len(ours), statistics.median(abs(e) for e in ours), statistics.median(ours)))
    if theirs:
        print("festival: %d voiced frames, median |error| %.1f cents, median error %+.1f cents"
              % (len(theirs), statistics.median(abs(e) for e in theirs), statistics.median(theirs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
