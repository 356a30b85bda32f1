; Festival's US English male diphone voice kal: the bundled voice voices/kal16.db is built from it.
name = kal_diphone
package = festvox-kallpc16k
group = /usr/share/festival/voices/english/kal_diphone/group/kallpc16k.group
marks = seconds
; Stored as recorded, 16 kHz; P = 160 is 100 Hz, near its recorded 91 Hz (176 samples) and
; Festival's target of 105 Hz for it.
rate = 16000
period = 160
; Its zero-phase periods peak higher than recorded ones: the gain keeps them within 16 bits.
gain = 1.6
; Its periods have zero phases (the default): word errors on ../shared/corpus/harvard11-60.txt
; 40.7 % with the recorded ones, 38.9 % with zero phases, on tools/measure/prose.txt 23.8 % and
; 23.2 % (tools/measure/wer.py); distance to Festival's rendering 8.46 and 8.30 dB.
phase = zero
silence_rms = 40
f0_min = 64
f0_max = 160
silence = pau
; Classes of the radio phone set: vowels, nasals, liquids and glides; voiced stops; voiced
; fricatives and the voiced affricate.
sonorants = aa ae ah ao aw ax ay eh er ey ih iy ow oy uh uw l m n ng r w y
voiced_stops = b d g
voiced_fricatives = v dh z zh jh
; The front end's cluster marks: "s_" before a cluster, "_t" after one.
left_marked = s hh p t k b d g
right_marked = r w y l m n p t k
; Stand-ins for pairs never recorded ("er" by "ax" as Festival's own voice does), then ax-ax.
near = er ax
near = ah aa ax
near = ng n
near = w uw
near = y iy
near = hh pau
near = zh sh
near = dh d
near = th t
fallback = ax ax
; What the programs know of the voice beyond its diphones, written beside the database as
; NAME.voice: its language (a tag and its name), gender, the front end that speaks its text (the
; library's English one, or Festival's of its language) and the character set that one reads.
language = en-US
language_name = US English
gender = male
front_end = english
charset = ascii
names = plain
f0_mean = 95
f0_range = 12
; The names that the English front end writes for this voice: the phones it has diphones of under
; their own names, the nearest of those for each phone of the analysis it lacks, and the names a
; phone takes from its context under "names = cluster": a phone among PHONES whose neighbour on
; SIDE is one of NEIGHBOURS ("*": any), while its syllable goes on at SYLLABLE (before, after;
; "start": nothing of its syllable before it; "any"), gets RESULT: a cluster mark on that side
; (before, after), "right NAME" as its name on the right half of its diphones, "as NAME" on both
; ("cluster = PHONES; SIDE NEIGHBOURS; SYLLABLE; RESULT", and "; plain" after it for a rule that
; holds under "names = plain" too). A substitute "PHONE NAME+SECOND" plays SECOND in the second
; half of the phone's time. The rules are those of the voice's own Festival front end, with its
; oddity kept: the "y" after "hh" checks that the syllable goes on after it; and "ah" is played
; from its "aa" diphones.
front_phones = aa ae ah ao aw ax ay b ch d dh eh er ey f g hh ih iy jh k l m n ng ow oy p pau r s sh t th uh uw v w y z zh
front_substitute = axr er
front_substitute = dx d
front_substitute = el l
front_substitute = em m
front_substitute = en n
front_substitute = hv hh
front_substitute = nx n
front_substitute = h# pau
front_substitute = brth pau
cluster = r w y l; before p t k b d g; before; before
cluster = w y l m n p t k; before s; before; before
cluster = s; after w y l m n p t k; after; after
cluster = hh; after y; after; after
cluster = y; before hh; after; before
cluster = p t k b d g; after r w y l; after; after
cluster = ah; before *; any; as aa
summary = kal16: US English male diphone voice "kal"
info = This database is a MODIFIED VERSION of the Festival diphone voice "kal" (Debian package
| festvox-kallpc16k). Changes: its residual-excited LPC diphones were resynthesized at a constant
| pitch (voiced frames as one periodic pitch period each, unvoiced frames as the recorded sound),
| rescaled, stored as 16-bit samples in another file format, the silence diphone pau-pau was cut
| to its quietest part, and duplicate entries give names to cluster and missing diphones.
info = Original copyright notice, conditions and disclaimer of the voice:
|
|                     Alan W Black and Kevin Lenzo
|                          Copyright (c) 1998
|                         All Rights Reserved.
|
|   Permission is hereby granted, free of charge, to use and distribute
|   this software and its documentation without restriction, including
|   without limitation the rights to use, copy, modify, merge, publish,
|   distribute, sublicense, and/or sell copies of this work, and to
|   permit persons to whom this work is furnished to do so, subject to
|   the following conditions:
|    1. The code must retain the above copyright notice, this list of
|       conditions and the following disclaimer.
|    2. Any modifications must be clearly marked as such.
|    3. Original authors' names are not deleted.
|    4. The authors' names are not used to endorse or promote products
|       derived from this software without specific prior written
|       permission.
|
|   THE UNIVERSITY OF EDINBURGH AND THE CONTRIBUTORS TO THIS WORK
|   DISCLAIM ALL WARRANTIES WITH REGARD TO THIS SOFTWARE, INCLUDING
|   ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS, IN NO EVENT
|   SHALL THE UNIVERSITY OF EDINBURGH NOR THE CONTRIBUTORS BE LIABLE
|   FOR ANY SPECIAL, INDIRECT OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES
|   WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN
|   AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION,
|   ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF
|   THIS SOFTWARE.
info = The voice contains a file Copyright CSTR, University of Edinburgh, under the same licence as above.
info = The authors of the original voice do not endorse this modified version or the program that uses it.
