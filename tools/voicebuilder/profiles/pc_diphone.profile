; Festival's Italian diphone voice pc_diphone (Debian package festvox-itapc16k).
name = pc_diphone
package = festvox-itapc16k
group = /usr/share/festival/voices/italian/pc_diphone/group/pc_diphone.group
marks = seconds
rate = 16000
period = 145
gain = 0.55
; Its periods keep their recorded phases: zero phases brought it nearer Festival's rendering
; (12.19 to 11.91 dB), but its coded kind far from the raw one (10.20 to 18.92 dB,
; tools/voices/coded.sh).
phase = recorded
silence_rms = 160
; Its marks are glottal pulses and fillers alike where it is voiced: the default thresholds hold.
learn_thresholds = no
; Its excitation pulses lie up to a period before the marks, not 7 samples as kal's: searched
; 40 samples either side of 20 before each mark (measured against Festival, 10 sentences).
pulse_offset = 20
pulse_search = 40
f0_min = 68
f0_max = 180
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
gender = male
front_end = italian
charset = latin1
summary = pc_diphone: Italian diphone voice "pc"
info = This database is a MODIFIED VERSION of the Festival diphone voice "pc" (Debian package
| festvox-itapc16k). Changes: its residual-excited LPC diphones were resynthesized at a constant
| pitch (voiced frames as one periodic pitch period each, unvoiced frames as the recorded sound),
| rescaled, stored as 16-bit samples in another file format, the silence diphone was cut to
| its quietest part, diphones too long for the format were shortened, and duplicate entries give
| names to missing diphones.
notice_file = /usr/share/doc/festvox-itapc16k/copyright
info = The authors of the original voice do not endorse this modified version or the program that uses it.
