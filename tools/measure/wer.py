#!/usr/bin/env python3
"""Word error rate of several text-to-speech systems on the same utterances, decoded by the
pocketsphinx recognizer.

Systems (--systems, comma-separated; default: all that are installed):
  frontend   build/text2pho [--frontend-args] | synth DB - out.wav   (the new front end)
  festival   build/text2pho --festival | synth ..., or tools/text2pho when the new one is not built
  flite      flite -voice kal16 -f text -o out.wav
  text2wave  Festival's own rendering with the kal voice (voice_kal_diphone)
With --voice NAME (another English voice, e.g. ked_diphone) frontend runs text2pho --voice NAME into
build/voices/NAME.db and text2wave renders with voice_NAME.
Every recording is brought to 16 kHz mono with sox when it is not already, as the recognizer's model
expects, and to one speech level (26 dB below full scale), as the recognizer hears loud speech worse.
Renderings and recognitions run in parallel over the cores. Beside each error rate comes the pitch
spread of the same recordings (tools/measure/spread.py), when aubiopitch (aubio-tools) is installed.

A set file holds one utterance a line (lines that start with "#" are comments): a short sentence, or a
paragraph of connected prose that is fed whole to each system.

Needs the Debian packages pocketsphinx and pocketsphinx-en-us, and for the systems: flite, sox,
festival and festvox-kallpc16k.
  tools/measure/wer.py [--set FILE]... [--systems LIST] [--frontend-args "ARGS"] [--db voices/kal16.db]
                       [--synth build/synth] [--text2pho build/text2pho] [--keep DIR] [-v]
Default set: tools/measure/sentences.txt (--sentences FILE is the same as --set FILE). The exit status
is 0 when every rendering and recognition ran.
"""
import argparse
import array
import concurrent.futures
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import wave

import spread

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SYSTEMS = ("frontend", "festival", "flite", "text2wave")
RATE = 16000

# One written form for words that the recognizer's dictionary spells in more than one way, so that a
# spelling is never counted as an error.
SPELLINGS = {"mister": "mr", "missus": "mrs", "neighbourhood": "neighborhood", "favourable": "favorable",
             "humoured": "humored", "bennett": "bennet"}


def words(text):
    return [SPELLINGS.get(w, w) for w in re.sub(r"[^a-z' ]", " ", text.lower()).split()]


def edit_distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[len(hyp)]


def read_set(path):
    return [line.strip() for line in open(path) if line.strip() and not line.startswith("#")]


def recognize(wav):
    out = subprocess.run(["pocketsphinx_continuous", "-infile", wav, "-logfn", os.devnull],
                         capture_output=True, text=True, check=True).stdout
    return " ".join(line.strip() for line in out.splitlines() if line.strip())


def wav_rate(wav):
    with open(wav, "rb") as f:
        header = f.read(28)
    return int.from_bytes(header[24:28], "little") if header[:4] == b"RIFF" else 0


# The recognizer hears a louder recording of the same speech worse (Flite's own renderings of the
# development set: 36.3 % of the words wrong as written, 38.3 % at 1.85 times the amplitude), so
# every recording is brought to one speech level before it is recognized: the RMS of its 20 ms
# frames within 30 dB of its loudest ones, at 26 dB below full scale.
SPEECH_LEVEL = 32768 * 10 ** (-26 / 20)


def speech_level(wav):
    with wave.open(wav, "rb") as w:
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    size = RATE // 50
    frames = [sum(v * v for v in samples[k:k + size]) / size for k in range(0, len(samples) - size + 1, size)]
    loud = sorted(frames)[int(0.99 * (len(frames) - 1))] if frames else 0
    speech = [e for e in frames if e > loud * 1e-3]
    return math.sqrt(sum(speech) / len(speech)) if speech and loud > 0 else 0.0


def to_16k(wav):
    """WAV at the recognizer's rate, one channel, 16 bits, and at SPEECH_LEVEL."""
    if wav_rate(wav) != RATE:
        fixed = wav[:-4] + "_16k.wav"
        subprocess.run(["sox", wav, "-r", str(RATE), "-c", "1", "-b", "16", fixed], check=True)
        os.replace(fixed, wav)
    measured = speech_level(wav)
    if measured > 0:
        fixed = wav[:-4] + "_level.wav"
        subprocess.run(["sox", "-G", wav, fixed, "vol", "%.6f" % (SPEECH_LEVEL / measured)], check=True)
        os.replace(fixed, wav)
    return wav


def frontend_command(args, system):
    """The command that writes phonetic lines for the text on its standard input."""
    if system == "frontend":
        voice = ["--voice", args.voice] if args.voice != "kal_diphone" else []
        return [args.text2pho] + voice + shlex.split(args.frontend_args)
    if os.access(args.text2pho, os.X_OK):
        return [args.text2pho, "--festival"]
    return [os.path.join(ROOT, "tools", "text2pho")]


def database(args):
    """The voice's database: --db, else the bundled voice for kal, else the one make voices built."""
    if args.db:
        return args.db
    if getattr(args, "voice", "kal_diphone") == "kal_diphone":
        return os.path.join(ROOT, "voices", "kal16.db")
    return os.path.join(ROOT, "build", "voices", args.voice + ".db")


def render(args, system, text, wav):
    """Speaks TEXT into the 16 kHz wav file WAV with SYSTEM."""
    if system in ("frontend", "festival"):
        pho = wav[:-4] + ".pho"
        lines = subprocess.run(frontend_command(args, system), input=text, text=True, capture_output=True,
                               check=True).stdout
        edit = getattr(args, "pho_edit", None)  # tune.py's edits of the lines, for the new front end only
        with open(pho, "w") as f:
            f.write(edit(lines) if edit and system == "frontend" else lines)
        subprocess.run([args.synth, database(args), pho, wav], check=True, stderr=subprocess.DEVNULL)
    elif system == "flite":
        txt = wav[:-4] + ".txt"
        with open(txt, "w") as f:
            f.write(text + "\n")
        subprocess.run(["flite", "-voice", "kal16", "-f", txt, "-o", wav], check=True)
    else:
        subprocess.run(["text2wave", "-eval", "(voice_%s)" % args.voice, "-o", wav], input=text, text=True,
                       check=True, stderr=subprocess.DEVNULL)
    return to_16k(wav)


def missing(args, system):
    """Why SYSTEM cannot run here, or None."""
    need = {"frontend": [args.text2pho, args.synth], "festival": [args.synth, "festival"],
            "flite": ["flite", "sox"], "text2wave": ["text2wave", "sox"]}[system]
    for tool in need:
        if not (os.access(tool, os.X_OK) if os.sep in tool else shutil.which(tool)):
            return "%s not found" % tool
    return None


def evaluate(args, systems, sentences, directory, jobs=None):
    """{system: (errors, words, [(errors, hypothesis)] per sentence, F0 of the voiced frames in Hz)} for
    every system on SENTENCES; the frames are empty without aubiopitch."""
    tracked = shutil.which("aubiopitch") is not None

    def one(item):
        system, index, text = item
        wav = render(args, system, text, os.path.join(directory, "%s_%03d.wav" % (system, index)))
        hypothesis = recognize(wav)
        frames = spread.voiced_frames(wav) if tracked else []
        return system, index, edit_distance(words(text), words(hypothesis)), hypothesis, frames

    # The longest first, so that no long paragraph is left running alone at the end.
    items = sorted(((s, i, t) for s in systems for i, t in enumerate(sentences)), key=lambda x: -len(x[2]))
    result = {s: [0, sum(len(words(t)) for t in sentences), [None] * len(sentences), []] for s in systems}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        for system, index, errors, hypothesis, frames in pool.map(one, items):
            result[system][0] += errors
            result[system][2][index] = (errors, hypothesis)
            result[system][3].extend(frames)
    return result


def add_options(parser):
    parser.add_argument("--db", help="the database of the voice (default: voices/kal16.db for kal_diphone, "
                        "else build/voices/VOICE.db, which make voices writes)")
    parser.add_argument("--voice", default="kal_diphone",
                        help="another English voice of Festival for the systems frontend (text2pho --voice) "
                             "and text2wave, e.g. ked_diphone")
    parser.add_argument("--synth", default=os.path.join(ROOT, "build", "synth"))
    parser.add_argument("--text2pho", default=os.path.join(ROOT, "build", "text2pho"),
                        help="the new front end (default: build/text2pho)")
    parser.add_argument("--frontend-args", default="", help="options given to the new front end")
    parser.add_argument("--keep", help="directory for the phonetic files and recordings (default: temporary)")
    parser.add_argument("-j", "--jobs", type=int, default=None, help="parallel jobs (default: the cores)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--set", "--sentences", dest="sets", action="append",
                        help="a set of utterances, one a line (repeatable; default: sentences.txt)")
    parser.add_argument("--systems", default=",".join(SYSTEMS), help="comma-separated, among " + ", ".join(SYSTEMS))
    parser.add_argument("-v", "--verbose", action="store_true", help="print every utterance and its hypotheses")
    add_options(parser)
    args = parser.parse_args()
    systems = []
    for system in args.systems.split(","):
        if system not in SYSTEMS:
            parser.error("unknown system %s" % system)
        why = missing(args, system)
        if why:
            print("note: %s skipped (%s)" % (system, why))
        else:
            systems.append(system)
    if not systems:
        print("no system to measure")
        return 2
    top = args.keep or tempfile.mkdtemp(prefix="wer-")
    for path in args.sets or [os.path.join(HERE, "sentences.txt")]:
        sentences = read_set(path)
        directory = os.path.join(top, os.path.splitext(os.path.basename(path))[0])
        os.makedirs(directory, exist_ok=True)
        result = evaluate(args, systems, sentences, directory, args.jobs)
        if args.verbose:
            for i, sentence in enumerate(sentences):
                print(sentence)
                for s in systems:
                    print("  %-9s (%d): %s" % (s, result[s][2][i][0], result[s][2][i][1]))
        print("%s: %d utterances, %d words" % (os.path.basename(path), len(sentences), result[systems[0]][1]))
        for s in systems:
            errors, total, semitones = result[s][0], result[s][1], spread.spread(result[s][3])
            print("  %-9s WER %5.1f%% (%d errors)%s" % (s, 100.0 * errors / total, errors,
                  "" if semitones is None else ", pitch spread %.2f semitones" % semitones))
    if not args.keep:
        shutil.rmtree(top)
    return 0


if __name__ == "__main__":
    sys.exit(main())
