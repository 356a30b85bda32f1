#!/usr/bin/env python3
"""Word errors of the new front end under several settings, on the sentence set and the prose set, beside
flite's kal16 voice: the grid from which the front end's defaults are chosen. Each figure comes with the
pitch spread of its recordings in semitones (spread.py) when aubiopitch is installed.

Each SETTING is one string of front end options ("" for its defaults). Two options of this script, which
the front end does not have, edit the phonetic lines before synth reads them, to try an opening of the
utterance before it is built into the front end:
  @lead=MS     the pause that opens every utterance lasts MS ms
  @first=F     the first phone after that pause lasts F times as long
Needs what tools/measure/wer.py needs for the systems frontend and flite.
  tools/measure/tune.py [--set FILE]... [wer.py's options] SETTING...
  tools/measure/tune.py "" "--names plain" "--rate 0.9 @lead=100"
"""
import argparse
import os
import shlex
import shutil
import sys
import tempfile

import spread
import wer

HERE = os.path.dirname(os.path.abspath(__file__))


def split_setting(setting):
    """(front end options, {edit: value}) of one SETTING."""
    options, edits = [], {}
    for word in shlex.split(setting):
        if word.startswith("@"):
            key, _, value = word[1:].partition("=")
            if key not in ("lead", "first"):
                raise SystemExit("tune.py: unknown edit %s" % word)
            edits[key] = float(value)
        else:
            options.append(word)
    return " ".join(shlex.quote(o) for o in options), edits


def edit_lines(text, edits):
    """The phonetic lines TEXT with the opening of every utterance edited as EDITS say."""
    out, opening = [], True
    for line in text.splitlines():
        fields = line.split(None, 2)
        if line.startswith("#"):
            opening = True
        elif len(fields) >= 2 and not line.startswith(";"):
            rest = " " + fields[2] if len(fields) > 2 else ""
            if opening and fields[0] == "pau" and "lead" in edits:
                line = "pau %d%s" % (round(edits["lead"]), rest)
            elif opening and fields[0] != "pau":
                if "first" in edits:
                    line = "%s %d%s" % (fields[0], round(float(fields[1]) * edits["first"]), rest)
                opening = False
        out.append(line)
    return "\n".join(out) + "\n"


def figure(result):
    """A system's errors on a set, with the pitch spread of its recordings when it was tracked."""
    semitones = spread.spread(result[3])
    return "%d" % result[0] + ("" if semitones is None else " (%.2f st)" % semitones)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--set", dest="sets", action="append", help="repeatable; default: sentences.txt and prose.txt")
    wer.add_options(parser)
    parser.add_argument("settings", nargs="+", help="front end options, with @lead= and @first= edits")
    args = parser.parse_args()
    sets = args.sets or [os.path.join(HERE, "sentences.txt"), os.path.join(HERE, "prose.txt")]
    for system in ("frontend", "flite"):
        why = wer.missing(args, system)
        if why:
            print("tune.py: %s cannot run: %s" % (system, why))
            return 2
    top = tempfile.mkdtemp(prefix="tune-")
    texts = {path: wer.read_set(path) for path in sets}
    names = [os.path.basename(p) for p in sets]
    flite = [figure(wer.evaluate(args, ["flite"], texts[p], top, args.jobs)["flite"]) for p in sets]
    print("| setting | " + " | ".join("%s errors (pitch spread)" % n for n in names) + " |")
    print("|---|" + "---|" * len(sets))
    print("| flite -voice kal16 | " + " | ".join(flite) + " |", flush=True)
    for setting in args.settings:
        args.frontend_args, edits = split_setting(setting)
        args.pho_edit = (lambda text, e=edits: edit_lines(text, e)) if edits else None
        errors = [figure(wer.evaluate(args, ["frontend"], texts[p], top, args.jobs)["frontend"]) for p in sets]
        print("| %s | %s |" % (setting or "(defaults)", " | ".join(errors)), flush=True)
    shutil.rmtree(top)
    return 0


if __name__ == "__main__":
    sys.exit(main())
