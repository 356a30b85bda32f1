; Festival's Czech diphone voice czech_krb (Debian package festvox-czech-krb).
name = czech_krb
package = festvox-czech-krb
group = /usr/share/festival/voices/czech/czech_krb/group/krb.group
marks = seconds
rate = 32000
period = 130
gain = 0.25
silence_rms = 352
; Its periodic frames stay periodic whatever they lose (the check of periodic_loss off): kept
; as recorded, its burst frames raised the distance to Festival's rendering a little
; (tools/voices/measure.sh: lp 11.32 to 11.36 dB, krb 8.77 to 8.81, machac 9.84 to 9.86).
periodic_loss = 1000
; Its periods keep their recorded phases: with zero phases its distance to Festival's rendering
; rose (tools/voices/measure.sh: 8.77 to 8.85 dB).
phase = recorded
; Its marks are glottal pulses and fillers alike where it is voiced: the default thresholds hold.
learn_thresholds = no
f0_min = 150
f0_max = 415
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
summary = czech_krb: Czech diphone voice "krb"
info = This database is a MODIFIED VERSION of the Festival diphone voice "krb" (Debian package
| festvox-czech-krb). Changes: its residual-excited LPC diphones were resynthesized at a constant
| pitch (voiced frames as one periodic pitch period each, unvoiced frames as the recorded sound),
| rescaled, stored as 16-bit samples in another file format, the silence diphone was cut to
| its quietest part, diphones too long for the format were shortened, and duplicate entries give
| names to missing diphones.
notice_file = /usr/share/doc/festvox-czech-krb/copyright
info = The authors of the original voice do not endorse this modified version or the program that uses it.
