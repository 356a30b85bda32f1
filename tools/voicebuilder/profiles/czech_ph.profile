; Festival's Czech diphone voice czech_ph (Debian package festvox-czech-ph).
name = czech_ph
package = festvox-czech-ph
group = /usr/share/festival/voices/czech/czech_ph/group/ph.group
marks = seconds
rate = 22050
period = 170
gain = 1.1
silence_rms = 80
; Its marks are glottal pulses and fillers alike where it is voiced: the default thresholds hold.
learn_thresholds = no
; Its periods keep their recorded phases: with zero phases its distance to Festival's rendering
; rose (tools/voices/measure.sh: 9.08 to 9.13 dB).
phase = recorded
f0_min = 66
f0_max = 210
; "#" would start a flush line of the phonetic files: the silence is stored as "pau".
rename = # pau
silence = pau
sonorants = a a: e e: i i: j l m n n* n~ o o: r u u:
voiced_stops = b d d~ g
voiced_fricatives = dz dz~ h r~ v z z~
fallback = pau pau
; What the programs know of the voice beyond its diphones, written beside the database as
; NAME.voice: its language (a tag and its name), gender, the front end that speaks its text (the
; library's native Czech one, Festival's where this build lacks it) and the character set it reads.
language = cs
language_name = Czech
gender = male
front_end = czech
charset = latin2
summary = czech_ph: Czech diphone voice "ph"
info = This database is a MODIFIED VERSION of the Festival diphone voice "ph" (Debian package
| festvox-czech-ph). Changes: its residual-excited LPC diphones were resynthesized at a constant
| pitch (voiced frames as one periodic pitch period each, unvoiced frames as the recorded sound),
| resampled from 44.1 kHz to 22.05 kHz, rescaled, stored as 16-bit samples in another file format, the silence diphone was cut to
| its quietest part, diphones too long for the format were shortened, and duplicate entries give
| names to missing diphones.
notice_file = /usr/share/doc/festvox-czech-ph/copyright
info = The authors of the original voice do not endorse this modified version or the program that uses it.
