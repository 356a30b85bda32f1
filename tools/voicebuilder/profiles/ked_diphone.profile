; Festival's US English diphone voice ked_diphone (Debian package festvox-kdlpc16k).
name = ked_diphone
package = festvox-kdlpc16k
group = /usr/share/festival/voices/english/ked_diphone/group/kedlpc16k.group
marks = seconds
rate = 16000
period = 150
gain = 0.52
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
front_end = festival
charset = ascii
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
fallback = pau pau
; Names whose halves differ, as the front end writes them "RIGHT/LEFT": the voice's stop variants
; "$p" (right half only), "aor" and "ll", and affricates played from their stop.
split_names = $b/b $b/b_ $d/d $d/d_ $g/g $g/g_ $k/k $k/k_ $p/p $p/p_ $t/t $t/t_ $s/s $s/s_
split_names = aor/ao ll/l t/ch t/jh d/jh d/ch
