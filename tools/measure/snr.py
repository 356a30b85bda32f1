#!/usr/bin/python3
"""Signal-to-noise ratio of renderings against references of the same length: 10 log10 of the
references' energy over the energy of the sample-by-sample differences, in dB, over all the pairs
together, and the lowest of the pairs alone. For voices that share their time line, such as a raw
database and its coded kind speaking the same phonetic file.

  tools/measure/snr.py REFERENCE.wav OTHER.wav [REFERENCE.wav OTHER.wav ...]
  tools/measure/snr.py --pairs DIR    # DIR/NNNa.wav against DIR/NNNb.wav, as mcd.py --keep leaves them

Needs numpy (Debian python3-numpy) beside the standard library.
"""
import argparse
import glob
import math
import os
import sys
import wave

import numpy as np


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            sys.exit(f"snr.py: {path}: only 16-bit mono wav files are read")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64), w.getframerate()


def snr_db(signal, noise):
    return math.inf if noise == 0 else 10.0 * math.log10(signal / noise)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*", help="reference and other, in pairs")
    parser.add_argument("--pairs", help="a directory of NNNa.wav (reference) and NNNb.wav files")
    args = parser.parse_args()
    files = args.files
    if args.pairs:
        for a in sorted(glob.glob(os.path.join(args.pairs, "*a.wav"))):
            files += [a, a[:-5] + "b.wav"]
    if not files or len(files) % 2:
        parser.error("give wav files in pairs, or --pairs DIR")
    total_signal = total_noise = 0.0
    lowest = math.inf
    for reference, other in zip(files[0::2], files[1::2]):
        a, rate_a = read_wav(reference)
        b, rate_b = read_wav(other)
        if rate_a != rate_b or len(a) != len(b):
            sys.exit(f"snr.py: {reference} and {other} differ in rate or length ({rate_a} Hz, {len(a)} "
                     f"samples against {rate_b} Hz, {len(b)}): no common time line")
        signal, noise = float(np.sum(a * a)), float(np.sum((a - b) ** 2))
        total_signal += signal
        total_noise += noise
        lowest = min(lowest, snr_db(signal, noise))
    print(f"SNR over {len(files) // 2} pairs: {snr_db(total_signal, total_noise):.2f} dB (lowest pair {lowest:.2f} dB)")


if __name__ == "__main__":
    main()
