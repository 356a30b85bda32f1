#!/usr/bin/env python3
"""Word error rate of synth with voices/kal16.db and tools/text2pho, against Festival's own rendering
of the same sentences with the kal voice (text2wave), both decoded by the pocketsphinx recognizer.

Needs the Debian packages festival, festvox-kallpc16k, pocketsphinx and pocketsphinx-en-us.
  tools/measure/wer.py [--sentences FILE] [--db voices/kal16.db] [--synth build/synth] [--keep DIR] [-v]
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def words(text):
    return re.sub(r"[^a-z' ]", " ", text.lower()).split()


def edit_distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[len(hyp)]


def recognize(wav):
    out = subprocess.run(["pocketsphinx_continuous", "-infile", wav, "-logfn", os.devnull],
                         capture_output=True, text=True, check=True).stdout
    return " ".join(line.strip() for line in out.splitlines() if line.strip())


def render(args, index, sentence, directory):
    pho = os.path.join(directory, "%02d.pho" % index)
    ours = os.path.join(directory, "%02d_synth.wav" % index)
    theirs = os.path.join(directory, "%02d_festival.wav" % index)
    with open(pho, "w") as f:
        subprocess.run([os.path.join(ROOT, "tools", "text2pho")], input=sentence, text=True, stdout=f, check=True)
    subprocess.run([args.synth, args.db, pho, ours], check=True, stderr=subprocess.DEVNULL)
    subprocess.run(["text2wave", "-o", theirs], input=sentence, text=True, check=True)
    return recognize(ours), recognize(theirs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sentences", default=os.path.join(HERE, "sentences.txt"))
    parser.add_argument("--db", default=os.path.join(ROOT, "voices", "kal16.db"))
    parser.add_argument("--synth", default=os.path.join(ROOT, "build", "synth"))
    parser.add_argument("--keep", help="directory for the phonetic files and recordings (default: temporary)")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every sentence and both hypotheses")
    args = parser.parse_args()
    sentences = [s.strip() for s in open(args.sentences) if s.strip()]
    directory = args.keep or tempfile.mkdtemp(prefix="wer-")
    os.makedirs(directory, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(lambda item: render(args, item[0], item[1], directory), enumerate(sentences)))
    total = errors_ours = errors_theirs = 0
    for sentence, (ours, theirs) in zip(sentences, results):
        ref = words(sentence)
        e_ours, e_theirs = edit_distance(ref, words(ours)), edit_distance(ref, words(theirs))
        total += len(ref)
        errors_ours += e_ours
        errors_theirs += e_theirs
        if args.verbose:
            print("%s\n  synth    (%d): %s\n  festival (%d): %s" % (sentence, e_ours, ours, e_theirs, theirs))
    print("sentences %d, words %d" % (len(sentences), total))
    print("synth + kal16.db: WER %.1f%% (%d errors)" % (100.0 * errors_ours / total, errors_ours))
    print("festival kal:     WER %.1f%% (%d errors)" % (100.0 * errors_theirs / total, errors_theirs))
    return 0 if errors_ours <= errors_theirs else 1


if __name__ == "__main__":
    sys.exit(main())
