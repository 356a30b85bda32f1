; Festival's Italian diphone voice lp_diphone (Debian package festvox-italp16k).
name = lp_diphone
package = festvox-italp16k
group = /usr/share/festival/voices/italian/lp_diphone/group/lp_diphone.group
marks = seconds
rate = 16000
period = 80
gain = 0.38
silence_rms = 232
; Its periodic frames stay periodic whatever they lose (the check of periodic_loss off): kept
; as recorded, its burst frames raised the distance to Festival's rendering a little
; (tools/voices/measure.sh: lp 11.32 to 11.36 dB, krb 8.77 to 8.81, machac 9.84 to 9.86).
periodic_loss = 1000
; Its periods keep their recorded phases: with zero phases its distance to Festival's rendering
; rose (tools/voices/measure.sh: 11.32 to 11.60 dB).
phase = recorded
; Its marks are glottal pulses and fillers alike where it is voiced: the default thresholds hold.
learn_thresholds = no
; Its excitation pulses lie up to a period before the marks, not 7 samples as kal's: searched
; 40 samples either side of 25 before each mark (measured against Festival, 10 sentences).
pulse_offset = 25
pulse_search = 40
f0_min = 130
f0_max = 320
; "#" would start a flush line of the phonetic files: the silence is stored as "pau".
rename = # pau
silence = pau
sonorants = i e E a o O u i1 e1 E1 a1 o1 O1 u1 j w m n J ng nf l L r
voiced_stops = b d g
voiced_fricatives = v z Z dz dZ
fallback = pau pau
; What the programs know of the voice beyond its diphones, written beside the database as
; NAME.voice: its language (a tag and its name), gender, the front end that speaks its text (the
; library's native Italian one, Festival's where this build lacks it) and the character set it reads.
language = it
language_name = Italian
gender = female
front_end = italian
charset = latin1
summary = lp_diphone: Italian diphone voice "lp"
info = This database is a MODIFIED VERSION of the Festival diphone voice "lp" (Debian package
| festvox-italp16k). Changes: its residual-excited LPC diphones were resynthesized at a constant
| pitch (voiced frames as one periodic pitch period each, unvoiced frames as the recorded sound),
| rescaled, stored as 16-bit samples in another file format, the silence diphone was cut to
| its quietest part, diphones too long for the format were shortened, and duplicate entries give
| names to missing diphones.
notice_file = /usr/share/doc/festvox-italp16k/copyright
info = The authors of the original voice do not endorse this modified version or the program that uses it.
