; Festival's US English diphone voice ked_diphone (Debian package festvox-kdlpc16k).
name = ked_diphone
package = festvox-kdlpc16k
group = /usr/share/festival/voices/english/ked_diphone/group/kedlpc16k.group
marks = seconds
rate = 16000
period = 150
gain = 0.52
; Its periods keep their recorded phases: zero phases lowered its distance to Festival's
; rendering only from 10.08 to 9.90 dB, left its word errors as they were, and its coded kind
; fell from 22.3 to 11.4 dB of SNR.
phase = recorded
silence_rms = 169
; Its marks are glottal pulses and fillers alike where it is voiced: the default thresholds hold.
learn_thresholds = no
f0_min = 70
f0_max = 200
silence = pau
sonorants = aa ae ah ao aw ax axr ay eh el em en er ey ih iy l m n nx ng ow oy r uh uw w y ll aor
voiced_stops = b d dx g
voiced_fricatives = dh hv jh v z zh
; What the programs know of the voice beyond its diphones, written beside the database as
; NAME.voice: its language (a tag and its name), gender, the front end that speaks its text (the
; library's English one, or Festival's of its language) and the character set that one reads.
language = en-US
language_name = US English
gender = male
front_end = english
charset = ascii
; The voice's own Festival front end names its diphones by their context, and the voice was
; recorded for that naming (er only before r, no vowel before ch or jh): the English front end
; names them the same way. Where the build finds the voice's Festival files, the front end takes its
; durations (festvox/kddurtreeZ.scm), F0 targets and stretch (festvox/ked_diphone.scm) from them
; (src/frontend/voice_models.cpp), and the mean and range below serve only a build without them: the
; mean is Festival's target for the voice, near the 107 Hz of the database's period, with kal's
; narrow range. Chosen by the word errors of tools/measure/wer.py on tools/measure/sentences.txt
; (with the library's durations): 31.5 %, against 33.1 % with plain names and 33.0 % with a range of 15.
names = cluster
f0_mean = 105
f0_range = 6
; The names that the English front end writes for this voice, as in kal_diphone.profile, from its
; diphone index (kedlpc16k.group) and its Festival front end (festvox/ked_diphone.scm). It has
; "er" only before "r", as Festival's radio phone set says, and its front end puts an "r" after
; every "er": the analysis's "er" is played as "er" and then "r". "ch" and "jh" after a vowel
; start from "t", whose diphones it has there. Its variants: "$p" for p, k, b, d or g opening a
; syllable after a vowel other than "aa", "ll" for an "l" after a vowel of its syllable but for the
; reduced ones, "aor" for "ao" before "r"; "ah" is played from "ax". The vowels next to a rule's
; phone leave out "er" and "axr", which Festival sees as the "r" after them.
front_phones = aa ae ah ao aw ax ay b ch d dh dx eh ey f g hh ih iy jh k l m n ng ow oy p pau r s sh t th uh uw v w y z zh
front_substitute = er er+r
front_substitute = axr er+r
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
cluster = p t k b d g; after r w y l; after; after
cluster = p; before ae ah ao aw ax ay eh ey ih iy ow oy uh uw; start; right $p
cluster = k; before ae ah ao aw ax ay eh ey ih iy ow oy uh uw; start; right $k
cluster = b; before ae ah ao aw ax ay eh ey ih iy ow oy uh uw; start; right $b
cluster = d; before ae ah ao aw ax ay eh ey ih iy ow oy uh uw; start; right $d
cluster = g; before ae ah ao aw ax ay eh ey ih iy ow oy uh uw; start; right $g
cluster = l; before aa ae ah ao aw ay eh ey ih iy ow oy uh uw; before; right ll
cluster = ch jh; before aa ae ah ao aw ax ay eh ey ih iy ow oy uh uw; any; right t; plain
cluster = ao; after r; any; right aor
cluster = ah; before *; any; as ax
summary = ked_diphone: US English diphone voice "ked"
info = This database is a MODIFIED VERSION of the Festival diphone voice "ked" (Debian package
| festvox-kdlpc16k). Changes: its residual-excited LPC diphones were resynthesized at a constant
| pitch (voiced frames as one periodic pitch period each, unvoiced frames as the recorded sound),
| rescaled, stored as 16-bit samples in another file format, the silence diphone was cut to
| its quietest part, diphones too long for the format were shortened, and duplicate entries give
| names to missing diphones.
notice_file = /usr/share/doc/festvox-kdlpc16k/copyright
info = The authors of the original voice do not endorse this modified version or the program that uses it.
left_marked = s hh p t k b d g
right_marked = r w y l m n p t k
; Where a variant's pair was never recorded (ow-$p), its plain phone's, as Festival's alternates
; for the voice play it; and "ah" by "ax" where it lacks the pair.
near = $p p
near = $k k
near = $g g
near = $d d
near = $b b
near = $t t
near = aor ao
near = ll l
near = ah ax
fallback = pau pau
; Names whose halves differ, as the front end writes them "RIGHT/LEFT": the voice's stop variants
; "$p" (right half only), "aor" and "ll", and affricates played from their stop.
split_names = $b/b $b/b_ $d/d $d/d_ $g/g $g/g_ $k/k $k/k_ $p/p $p/p_ $t/t $t/t_ $s/s $s/s_
split_names = aor/ao ll/l t/ch t/jh d/jh d/ch
