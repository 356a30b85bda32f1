#!/usr/bin/python3
"""Mel-cepstral distortion between two renderings of the same text: 13 mel cepstral coefficients
(c1..c13; c0, the level, left out) from 24 mel bands over 25 ms Hamming frames every 10 ms, the two
frame sequences aligned by dynamic time warping, and the mean over the path of
10/ln10 * sqrt(2 * sum_i (c_i - c'_i)^2), in dB.

  tools/measure/mcd.py a.wav b.wav
  tools/measure/mcd.py --sentences FILE [-n 20] --a 'COMMAND' --b 'COMMAND' [--keep DIR] [-v] [--levels]

In the second form every sentence (one a line) is given on standard input to each command, whose
{out} is replaced by the wav file it must write, e.g.
  --a 'tools/text2pho | build/synth voices/kal16.db - {out}'
  --b 'text2wave -eval "(voice_kal_diphone)" -o {out}'
Two files at different sampling rates are compared over the bands both cover. --levels splits the
distortion by the level of the second rendering's frames along the path (pauses and closures below
30 dB, weak consonants, louder speech). Needs numpy (Debian python3-numpy) beside the standard
library.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

COEFFICIENTS = 13
BANDS = 24
FRAME_S = 0.025
HOP_S = 0.010
# Band energies (in squared 16-bit steps, independent of the rate and the frame length) are floored
# 20 dB below one step squared, so that digital silence in one rendering and near silence in the
# other do not differ by an arbitrary amount.
ENERGY_FLOOR = 0.01


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"mcd.py: {path}: only 16-bit wav files are read")
        rate, channels = w.getframerate(), w.getnchannels()
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    if channels > 1:
        samples = samples.reshape(-1, channels).mean(axis=1)
    return samples, rate


def mel(hz):
    return 2595.0 * np.log10(1.0 + hz / 700.0)


def mel_to_hz(m):
    return 700.0 * (10.0 ** (m / 2595.0) - 1.0)


def mel_cepstra(samples, rate, top_hz):
    """Frames x COEFFICIENTS: c1..c13 of the orthonormal DCT-II of the log mel amplitudes (half the
    log of the band energies: the cepstrum of the amplitude spectrum, which the 10/ln10 * sqrt(2 ...)
    form of the distortion assumes)."""
    length, hop = int(round(FRAME_S * rate)), int(round(HOP_S * rate))
    size = 1 << (length - 1).bit_length()
    if len(samples) < length:
        samples = np.pad(samples, (0, length - len(samples)))
    count = 1 + (len(samples) - length) // hop
    index = np.arange(length)[None, :] + hop * np.arange(count)[:, None]
    window = np.hamming(length)
    frames = samples[index] * window[None, :]
    # Scaled so that a band's sum is the signal's energy in that band per sample.
    power = np.abs(np.fft.rfft(frames, size, axis=1)) ** 2 / (size * np.sum(window * window))
    # Triangular bands evenly spaced in mel between 0 Hz and top_hz, on this file's FFT bins.
    edges = mel_to_hz(np.linspace(0.0, mel(top_hz), BANDS + 2))
    bins = np.fft.rfftfreq(size, 1.0 / rate)
    weights = np.zeros((BANDS, len(bins)))
    for b in range(BANDS):
        low, centre, high = edges[b], edges[b + 1], edges[b + 2]
        rising = (bins - low) / (centre - low)
        falling = (high - bins) / (high - centre)
        weights[b] = np.clip(np.minimum(rising, falling), 0.0, None)
    amplitudes = 0.5 * np.log(np.maximum(power @ weights.T, ENERGY_FLOOR))
    n = np.arange(BANDS)
    k = np.arange(1, COEFFICIENTS + 1)
    dct = np.sqrt(2.0 / BANDS) * np.cos(np.pi * k[:, None] * (2 * n[None, :] + 1) / (2 * BANDS))
    return amplitudes @ dct.T


def frame_distortion(a, b):
    """Matrix of the per-frame distortion in dB between every frame of a and every frame of b."""
    diff = a[:, None, :] - b[None, :, :]
    return (10.0 / np.log(10.0)) * np.sqrt(2.0 * np.sum(diff * diff, axis=2))


def dtw(cost):
    """The cheapest monotonic path from the first frames to the last, with steps of one frame in
    either sequence or in both, the path's length breaking ties toward shorter: its mean cost, and its
    steps as (frame of a, frame of b) pairs from the first frames to the last."""
    rows, cols = cost.shape
    c = cost.tolist()
    unreached = (float("inf"), 0)
    previous = [(0.0, 0)] + [unreached] * cols
    came = []  # per row, the step into each cell: 0 from both, 1 from the row before, 2 from the cell before
    for i in range(rows):
        current = [unreached] * (cols + 1)
        steps = bytearray(cols + 1)
        row = c[i]
        for j in range(1, cols + 1):
            both, above, before = previous[j - 1], previous[j], current[j - 1]
            k = 0 if both <= above and both <= before else 1 if above <= before else 2
            best = (both, above, before)[k]
            current[j] = (best[0] + row[j - 1], best[1] + 1)
            steps[j] = k
        previous = current
        came.append(steps)
    total, length = previous[cols]
    path, i, j = [], rows, cols
    while i > 0 and j > 0:
        path.append((i - 1, j - 1))
        k = came[i - 1][j]
        i, j = (i - 1, j - 1) if k == 0 else (i - 1, j) if k == 1 else (i, j - 1)
    return total / length, path[::-1]


# Level bands of the second rendering's frames for --levels: pauses and closures, weak consonants,
# and the louder rest, in dB of the mean squared sample (16-bit steps) plus one.
LEVELS = ((None, 30), (30, 50), (50, 70), (70, None))


def frame_levels(samples, rate, count):
    length, hop = int(round(FRAME_S * rate)), int(round(HOP_S * rate))
    return [10.0 * np.log10(np.mean(samples[k * hop:k * hop + length] ** 2) + 1.0) for k in range(count)]


def mcd(path_a, path_b, levels=None):
    """The distortion; with a list for `levels`, each step of the path is added to it as (level of
    b's frame in dB, distortion)."""
    a, rate_a = read_wav(path_a)
    b, rate_b = read_wav(path_b)
    top = min(rate_a, rate_b) / 2.0
    ca, cb = mel_cepstra(a, rate_a, top), mel_cepstra(b, rate_b, top)
    cost = frame_distortion(ca, cb)
    mean, path = dtw(cost)
    if levels is not None:
        level = frame_levels(b, rate_b, len(cb))
        levels.extend((level[j], cost[i, j]) for i, j in path)
    return mean


def print_levels(steps):
    """Share of the path, mean distortion and part of the overall mean per level band of b."""
    total = len(steps)
    for low, high in LEVELS:
        inside = [d for v, d in steps if (low is None or v >= low) and (high is None or v < high)]
        name = f"below {high} dB" if low is None else f"{low} dB and above" if high is None else f"{low} to {high} dB"
        if inside:
            print(f"  level {name:>16}: {len(inside) / total:5.1%} of the path, {np.mean(inside):5.2f} dB, "
                  f"{sum(inside) / total:5.2f} dB of the mean")


def render(command, sentence, out):
    result = subprocess.run(command.replace("{out}", out), shell=True, input=sentence.encode("utf-8"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0 or not os.path.exists(out):
        sys.exit(f"mcd.py: '{command}' failed on '{sentence}': {result.stderr.decode(errors='replace').strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*", help="two wav files")
    parser.add_argument("--sentences", help="one sentence a line")
    parser.add_argument("-n", type=int, default=0, help="only the first N sentences")
    parser.add_argument("--a", dest="command_a", help="renders standard input into {out}")
    parser.add_argument("--b", dest="command_b", help="renders standard input into {out}")
    parser.add_argument("--keep", help="keep the renderings in this directory")
    parser.add_argument("-v", action="store_true", help="print every sentence's distortion")
    parser.add_argument("--levels", action="store_true",
                        help="split the distortion by the level of the second rendering's frames")
    args = parser.parse_args()
    if args.sentences is None:
        if len(args.files) != 2:
            parser.error("give two wav files, or --sentences with --a and --b")
        steps = [] if args.levels else None
        print(f"{mcd(args.files[0], args.files[1], steps):.2f}")
        if steps:
            print_levels(steps)
        return
    if args.files or not args.command_a or not args.command_b:
        parser.error("--sentences needs --a and --b and no files")
    with open(args.sentences, encoding="utf-8") as f:
        sentences = [line.strip() for line in f if line.strip()]
    if args.n > 0:
        sentences = sentences[: args.n]
    directory = args.keep or tempfile.mkdtemp(prefix="mcd.")
    os.makedirs(directory, exist_ok=True)
    values = []
    steps = [] if args.levels else None
    for i, sentence in enumerate(sentences, 1):
        out_a, out_b = os.path.join(directory, f"{i:03d}a.wav"), os.path.join(directory, f"{i:03d}b.wav")
        render(args.command_a, sentence, out_a)
        render(args.command_b, sentence, out_b)
        values.append(mcd(out_a, out_b, steps))
        if args.v:
            print(f"{i:3d} {values[-1]:6.2f}  {sentence}")
    print(f"mean mel-cepstral distortion over {len(values)} sentences: {np.mean(values):.2f} dB "
          f"(median {np.median(values):.2f}, min {np.min(values):.2f}, max {np.max(values):.2f})")
    if steps:
        print_levels(steps)
    if not args.keep:
        for name in os.listdir(directory):
            os.remove(os.path.join(directory, name))
        os.rmdir(directory)


if __name__ == "__main__":
    main()
