#!/usr/bin/env python3
"""Pitch spread of text-to-speech systems: the 5th to 95th percentile of F0, in semitones, over the voiced
frames of every recording of a set, pooled; tracked with aubiopitch (YIN, 10 ms hop at 16 kHz).

A frame counts as voiced when the tracker's F0 lies within 50 to 400 Hz, moves less than a semitone from
each neighbouring frame, and lies within 9 semitones of the recording's median. The tracker reports a
frequency for every frame that is not silent, fricatives and stop releases included; their values jump
from frame to frame, while a voiced stretch glides, so the neighbour test keeps speech and leaves noise
out. The median test leaves out the tracker's octave errors, which would otherwise set the percentiles.

Systems as tools/measure/wer.py names them (frontend, festival, flite, text2wave), rendered as it does;
its --set, --systems and front end options apply. wer.py prints the same figure beside every error rate.
Needs the Debian package aubio-tools, and what wer.py needs for the systems.
  tools/measure/spread.py [--set FILE]... [--systems LIST] [wer.py's options]
  tools/measure/spread.py --wav FILE...      # recordings of any system, already made
"""
import argparse
import concurrent.futures
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LOW_HZ, HIGH_HZ = 50.0, 400.0
GLIDE_ST = 1.0    # most a voiced frame moves from its neighbours in 10 ms
OCTAVE_ST = 9.0   # farther from the median than this is a halved or doubled period


def semitones(hz):
    return 12.0 * math.log2(hz)


def voiced_frames(wav):
    """F0 in Hz of the voiced frames of WAV (16 kHz)."""
    out = subprocess.run(["aubiopitch", "-i", wav, "-p", "yin", "-B", "512", "-H", "160", "-u", "hertz",
                          "-s", "-50"], capture_output=True, text=True, check=True).stdout
    track = [float(line.split()[1]) for line in out.splitlines() if line.strip()]
    tone = [semitones(hz) if LOW_HZ <= hz <= HIGH_HZ else None for hz in track]
    gliding = [tone[i] for i in range(1, len(tone) - 1)
               if None not in tone[i - 1:i + 2]
               and abs(tone[i] - tone[i - 1]) < GLIDE_ST and abs(tone[i + 1] - tone[i]) < GLIDE_ST]
    if not gliding:
        return []
    middle = statistics.median(gliding)
    return [2.0 ** (t / 12.0) for t in gliding if abs(t - middle) < OCTAVE_ST]


def percentile(values, fraction):
    """Linear interpolation between the closest ranks, as numpy's default."""
    ordered = sorted(values)
    at = fraction * (len(ordered) - 1)
    low = int(math.floor(at))
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (at - low)


def spread(frames):
    """Semitones from the 5th to the 95th percentile of FRAMES (Hz), or None without frames."""
    if not frames:
        return None
    return semitones(percentile(frames, 0.95)) - semitones(percentile(frames, 0.05))


def spread_of(wavs, jobs=None):
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        return spread([hz for frames in pool.map(voiced_frames, wavs) for hz in frames])


def main():
    import wer  # only for rendering: --wav needs no synthesizer

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--set", dest="sets", action="append", help="repeatable; default: prose.txt")
    parser.add_argument("--systems", default=",".join(wer.SYSTEMS))
    parser.add_argument("--wav", nargs="+", help="measure these recordings (16 kHz) instead")
    wer.add_options(parser)
    args = parser.parse_args()
    if args.wav:
        print("%d recordings: pitch spread %.2f semitones" % (len(args.wav), spread_of(args.wav, args.jobs)))
        return 0
    systems = [s for s in args.systems.split(",") if not wer.missing(args, s)]
    top = tempfile.mkdtemp(prefix="spread-")
    for path in args.sets or [os.path.join(HERE, "prose.txt")]:
        texts = wer.read_set(path)
        print("%s: %d utterances" % (os.path.basename(path), len(texts)))
        for system in systems:
            def one(index, s=system):
                return wer.render(args, s, texts[index], os.path.join(top, "%s_%03d.wav" % (s, index)))
            with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs or os.cpu_count()) as pool:
                wavs = list(pool.map(one, range(len(texts))))
            print("  %-9s pitch spread %.2f semitones" % (system, spread_of(wavs, args.jobs)), flush=True)
    shutil.rmtree(top)
    return 0


if __name__ == "__main__":
    sys.exit(main())
