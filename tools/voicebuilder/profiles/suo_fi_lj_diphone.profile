; Festival's Finnish diphone voice suo_fi_lj_diphone (Debian package festvox-suopuhe-lj).
name = suo_fi_lj_diphone
package = festvox-suopuhe-lj
group = /usr/share/festival/voices/finnish/suo_fi_lj_diphone/group/ljlpc.group
marks = seconds
rate = 22050
period = 160
; Its zero-phase periods peak higher than recorded ones: the gain keeps them within 16 bits.
gain = 0.62
silence_rms = 135
; Its marks are glottal pulses and fillers alike where it is voiced: the default thresholds hold.
learn_thresholds = no
f0_min = 80
f0_max = 235
; "#" would start a flush line of the phonetic files: the silence is stored as "pau".
rename = # pau
silence = pau
sonorants = a e i o u y @ 7 & a: e: i: o: u: y: @: 7: m n N l L r j w m: n: N: w: l: L: r: j:
voiced_stops = b d g b: d: g:
voiced_fricatives = v D: z: Z: v:
; The voice's alternates: a long phone by its short one, "T:" and "T" by "t".
near = a: a
near = e: e
near = i: i
near = o: o
near = u: u
near = y: y
near = @: @
near = 7: 7
near = p: p
near = t: t
near = k: k
near = b: b
near = d: d
near = g: g
near = f: f
near = D: D
near = s: s
near = z: z
near = S: S
near = Z: Z
near = h: h
near = v: v
near = m: m
near = n: n
near = N: N
near = w: w
near = l: l
near = L: L
near = r: r
near = j: j
near = T: t
near = T t
fallback = pau pau
; What the programs know of the voice beyond its diphones, written beside the database as
; NAME.voice: its language (a tag and its name), gender, the front end that speaks its text (the
; library's native Finnish one, Festival's where this build lacks it) and the character set it reads.
language = fi
language_name = Finnish
gender = female
front_end = finnish
charset = latin1
summary = suo_fi_lj_diphone: Finnish diphone voice "lj"
info = This database is a MODIFIED VERSION of the Festival diphone voice "lj" (Debian package
| festvox-suopuhe-lj). Changes: its residual-excited LPC diphones were resynthesized at a constant
| pitch (voiced frames as one periodic pitch period each, unvoiced frames as the recorded sound),
| rescaled, stored as 16-bit samples in another file format, the silence diphone was cut to
| its quietest part, diphones too long for the format were shortened, and duplicate entries give
| names to missing diphones.
notice_file = /usr/share/doc/festvox-suopuhe-lj/copyright
info = The authors of the original voice do not endorse this modified version or the program that uses it.
