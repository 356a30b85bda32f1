;; Front end of text2pho: every utterance that the text chunker finds on standard input is run
;; through the kal voice's front end (no waveform synthesis) and written as a phonetic file chunk:
;; one phone per line, "name duration_ms (position_%,f0_Hz) ...", then a flush line "#".

(if (not (member_string "kal_diphone" (voice.list)))
    (begin
      (format stderr "text2pho: the kal voice is not installed (Debian package festvox-kallpc16k)\n")
      (exit 1)))
(voice_kal_diphone)

;; The name under which the voice's diphones know the phone: "ah" is played as "aa", and a
;; consonant in a cluster carries the mark of each side on which it belongs to the cluster
;; ("s_" before it, "_t" after it, "_t_" both).
(define (text2pho_name seg)
  (let ((base (if (string-equal (item.feat seg "us_diphone") "0")
                  (item.name seg)
                  (item.feat seg "us_diphone")))
        (left (not (string-equal (item.feat seg "us_diphone_left") "0")))
        (right (not (string-equal (item.feat seg "us_diphone_right") "0"))))
    (string-append (if right "_" "") base (if left "_" ""))))

(define (text2pho_targets seg start duration)
  (let ((targets (item.relation seg 'Target)))
    (if (and targets (> duration 0))
        (mapcar
         (lambda (target)
           (let ((percent (/ (* 100 (- (* 1000 (item.feat target "pos")) start)) duration)))
             (format t " (%.1f,%.1f)"
                     (cond ((< percent 0) 0) ((> percent 100) 100) (t percent))
                     (item.feat target "f0"))))
         (item.daughters targets)))))

(define (text2pho_utterance utt)
  (Token_POS utt) (Token utt) (POS utt) (Phrasify utt) (Word utt) (Pauses utt)
  (Intonation utt) (PostLex utt) (Duration utt) (Int_Targets utt)
  (apply_hooks UniSyn_module_hooks utt)
  (let ((previous 0))
    (mapcar
     (lambda (seg)
       (let ((end (nint (* 1000 (item.feat seg "end")))))
         (format t "%s %d" (text2pho_name seg) (- end previous))
         (text2pho_targets seg previous (- end previous))
         (format t "\n")
         (set! previous end)))
     (utt.relation.items utt 'Segment)))
  (format t "#\n")
  (fflush nil)
  utt)

(set! tts_hooks (list text2pho_utterance))
(tts_file "-" nil)
