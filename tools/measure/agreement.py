#!/usr/bin/python3
"""How closely the native front end of a voice's language follows Festival's: every sentence (one a
line, UTF-8) through `text2pho --voice NAME` and through `text2pho --festival --voice NAME`, their
phonetic lines compared.

  tools/measure/agreement.py --voice NAME FILE [--text2pho build/text2pho] [-j 15] [-v]

Prints the share of sentences whose phone sequences are identical, and over those sentences the mean
absolute difference of the phones' durations (ms) and of their pitch targets (Hz, over the phones
that have the same number of targets in both). With -v, every sentence that differs, with its first
difference.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys


def phones(output):
    """The phone lines of a phonetic file: (name, duration, [(percent, f0)...]), flush and marks left out."""
    result = []
    for line in output.splitlines():
        if not line or line.startswith(";") or line == "#":
            continue
        fields = line.split(None, 2)
        if len(fields) < 2:
            continue
        targets = []
        for pair in fields[2].split() if len(fields) > 2 else []:
            percent, f0 = pair.strip("()").split(",")
            targets.append((float(percent), float(f0)))
        result.append((fields[0], int(fields[1]), targets))
    return result


def run(command, sentence):
    done = subprocess.run(command, input=(sentence + "\n").encode(), capture_output=True, timeout=600)
    return phones(done.stdout.decode("latin-1")), done.returncode, done.stderr.decode("latin-1")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--voice", required=True)
    parser.add_argument("--text2pho", default=os.path.join(os.path.dirname(__file__), "../../build/text2pho"))
    parser.add_argument("-j", type=int, default=os.cpu_count() or 2)
    parser.add_argument("-v", action="store_true")
    parser.add_argument("file")
    options = parser.parse_args()
    with open(options.file, encoding="utf-8") as f:
        sentences = [line.strip() for line in f if line.strip()]
    native = [options.text2pho, "--voice", options.voice]
    festival = [options.text2pho, "--festival", "--voice", options.voice]
    with concurrent.futures.ThreadPoolExecutor(options.j) as pool:
        ours = list(pool.map(lambda s: run(native, s), sentences))
        theirs = list(pool.map(lambda s: run(festival, s), sentences))
    same = 0
    duration_sum = duration_count = 0
    f0_sum = f0_count = 0
    for sentence, (a, status_a, err_a), (b, status_b, err_b) in zip(sentences, ours, theirs):
        names_a, names_b = [p[0] for p in a], [p[0] for p in b]
        if names_a == names_b and status_a == 0:
            same += 1
            for pa, pb in zip(a, b):
                duration_sum += abs(pa[1] - pb[1])
                duration_count += 1
                if len(pa[2]) == len(pb[2]):
                    for ta, tb in zip(pa[2], pb[2]):
                        f0_sum += abs(ta[1] - tb[1])
                        f0_count += 1
        elif options.v:
            first = next((i for i, (x, y) in enumerate(zip(names_a, names_b)) if x != y), min(len(names_a), len(names_b)))
            print(f"differs: {sentence}")
            print(f"  native   ({status_a}): {' '.join(names_a[max(0, first - 3):first + 6])}  {err_a.strip()[:200]}")
            print(f"  festival ({status_b}): {' '.join(names_b[max(0, first - 3):first + 6])}  {err_b.strip()[:200]}")
    total = len(sentences)
    print(f"{options.voice}: {same} of {total} sentences identical ({100.0 * same / max(total, 1):.1f} %); "
          f"over those, durations differ by {duration_sum / max(duration_count, 1):.2f} ms on average "
          f"({duration_count} phones), pitch targets by {f0_sum / max(f0_count, 1):.2f} Hz ({f0_count} targets)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
