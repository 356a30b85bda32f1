;; Front end for every installed diphone voice of Festival: each utterance that the text chunker
;; finds on standard input goes through the chosen voice's own front end (its utterance type, its
;; phone name rules and hooks; no waveform) and is written as a phonetic file chunk: one phone per
;; line, "name duration_ms (position_%,f0_Hz) ...", then a flush line "#".
;;
;; The voice is named by the variable text2pho_voice, set before this file is loaded, or else by the
;; environment variable TEXT2PHO_VOICE (default kal_diphone):
;;   festival -b '(set! text2pho_voice "czech_ph")' tools/text2pho.scm < text.txt
;;   iconv -f UTF-8 -t ISO-8859-2 text.txt | TEXT2PHO_VOICE=czech_ph festival -b tools/text2pho.scm
;; The front ends read 8-bit text: ISO-8859-1 for English, Italian and Finnish, ISO-8859-2 for Czech.
;;
;; Every name written is a phone of the voice's diphone index: a phone the index does not know is
;; replaced by its alternate from the voice's database definition (Finnish "k:" by "k" where only
;; "k" was recorded). When the name a phone has as the left half of a diphone differs from its name
;; as the right half, both go into one name: cluster marks as in kal ("_t_" is "_t" on its right
;; half and "t_" on its left half), any other difference as "RIGHT/LEFT" (ked's "ll/l").  A pair
;; the index lacks is written all the same; it is played as the voice plays it, by its alternates
;; or else its default diphone, and a warning on standard error says so only when the voice has
;; neither. The silence "#" is written "pau", the name the converted voices store it under, since a
;; line starting with "#" ends a chunk of a phonetic file.

;; Voice, and the variable that holds its database definition (or, for the Czech voices, the path
;; of its index file).
(set! text2pho_voice_table
      '((kal_diphone kal_lpc_group)
        (ked_diphone ked_lpc_group)
        (lp_diphone lp_lpc_group)
        (pc_diphone pc_lpc_group)
        (suo_fi_lj_diphone suo_fi_lj_lpc_group)
        (hy_fi_mv_diphone hy_fi_mv_lpc_group)
        (czech_ph czech-ph-unisyn-index)
        (czech_dita czech-dita-unisyn-index)
        (czech_krb czech-krb-unisyn-index)
        (czech_machac czech-machac-unisyn-index)))

(defvar text2pho_voice
  (let ((name (getenv "TEXT2PHO_VOICE")))
    (if (and name (not (string-equal name ""))) name "kal_diphone")))

(define (text2pho_fail message)
  (format stderr "text2pho: %s\n" message)
  (exit 1))

(if (not (assoc_string text2pho_voice text2pho_voice_table))
    (text2pho_fail (format nil "unknown voice %s; one of: %l" text2pho_voice
                           (mapcar car text2pho_voice_table))))
(if (not (member_string text2pho_voice (voice.list)))
    (text2pho_fail (format nil "the voice %s is not installed" text2pho_voice)))
(eval (list (intern (string-append "voice_" text2pho_voice))))

;; The definition is set when the voice is selected; the Czech voices keep only their index path.
(set! text2pho_definition
      (symbol-value (cadr (assoc_string text2pho_voice text2pho_voice_table))))
(set! text2pho_index_file
      (if (consp text2pho_definition)
          (cadr (assoc 'index_file text2pho_definition))
          text2pho_definition))
(define (text2pho_alternates side)
  (if (consp text2pho_definition) (cadr (assoc side text2pho_definition)) nil))

;; The diphone names of the index, read as the first NumEntries lines after its header; the
;; numbers on each line (offsets and middle frame) are skipped.
(define (text2pho_read_index file)
  (let ((fd (fopen file "rb")) (token nil) (count nil) (names nil))
    (while (not (equal? (set! token (readfp fd)) 'EST_Header_End))
      (if (eq? token (eof-val)) (text2pho_fail (format nil "%s: no index header" file)))
      (if (equal? token 'NumEntries) (set! count (readfp fd))))
    (if (not (number? count)) (text2pho_fail (format nil "%s: no NumEntries" file)))
    (while (> count 0)
      (set! names (cons (format nil "%s" (readfp fd)) names))
      (readfp fd) (readfp fd) (readfp fd)
      (set! count (- count 1)))
    (fclose fd)
    names))

(set! text2pho_pairs (text2pho_read_index text2pho_index_file))
(define (text2pho_halves pick)
  (let ((phones nil))
    (mapcar (lambda (pair)
              (let ((phone (pick pair "-")))
                (if (not (member_string phone phones)) (set! phones (cons phone phones)))))
            text2pho_pairs)
    phones))
(set! text2pho_left_phones (text2pho_halves string-before))
(set! text2pho_right_phones (text2pho_halves string-after))

;; The name as the index knows it on one side: itself, else its alternate, else itself (and the
;; pair check below reports it).
(define (text2pho_known name phones alternates)
  (if (member_string name phones)
      name
      (let ((alternate (assoc_string name alternates)))
        (if (and alternate (member_string (format nil "%s" (cadr alternate)) phones))
            (format nil "%s" (cadr alternate))
            name))))

(define (text2pho_feat_or seg feat fallback)
  (let ((value (item.feat seg feat)))
    (if (or (string-equal value "0") (string-equal value "")) fallback value)))

;; A segment's names as the left and as the right half of a diphone, as UniSyn builds them.
(define (text2pho_left seg)
  (text2pho_known (text2pho_feat_or seg "us_diphone_left" (text2pho_feat_or seg "us_diphone" (item.name seg)))
                  text2pho_left_phones (text2pho_alternates 'alternates_left)))
(define (text2pho_right seg)
  (text2pho_known (text2pho_feat_or seg "us_diphone_right" (text2pho_feat_or seg "us_diphone" (item.name seg)))
                  text2pho_right_phones (text2pho_alternates 'alternates_right)))

(define (text2pho_name left right)
  (cond
   ((and (string-equal left "#") (string-equal right "#")) "pau")
   ((string-equal left right) left)
   ;; kal's cluster marks: "s_" on the left half, "_t" on the right half of the same phone
   ((and (string-matches left ".*_$") (string-matches right "_.*")
         (string-equal (string-before left "_") (string-after right "_")))
    (string-append "_" left))
   ((and (string-matches left ".*_$") (string-equal (string-before left "_") right)) left)
   ((and (string-matches right "_.*") (string-equal (string-after right "_") left)) right)
   (t (string-append right "/" left))))

(define (text2pho_targets seg start duration)
  (let ((targets (item.relation seg 'Target)) (text ""))
    (if (and targets (> duration 0))
        (mapcar
         (lambda (target)
           (let ((percent (/ (* 100 (- (* 1000 (item.feat target "pos")) start)) duration)))
             (set! text (string-append text (format nil " (%.1f,%.1f)"
                                                    (cond ((< percent 0) 0) ((> percent 100) 100) (t percent))
                                                    (item.feat target "f0"))))))
         (item.daughters targets)))
    text))

;; Whether a pair is recorded, or played through the voice's alternates or its default diphone.
(define (text2pho_alternate name side)
  (let ((alternate (assoc_string name (text2pho_alternates side))))
    (if alternate (format nil "%s" (cadr alternate)) name)))
(define (text2pho_covered left right)
  (or (member_string (string-append left "-" right) text2pho_pairs)
      (member_string (string-append (text2pho_alternate left 'alternates_left) "-"
                                    (text2pho_alternate right 'alternates_right))
                     text2pho_pairs)
      (and (consp text2pho_definition) (assoc 'default_diphone text2pho_definition))))

;; Takes the place of the waveform synthesis: the voice's after-analysis hooks have run (the Czech
;; phone translation), the UniSyn hooks give the diphone names (kal's and ked's clusters).
;; The utterance's lines are made first and written at the end, so that one whose analysis fails
;; writes nothing. While text2pho_probing is set (below) the analysis is only tried.
(set! text2pho_probing nil)
(define (text2pho_write utt)
  (if (not text2pho_probing)
      (let ((previous 0) (before nil) (lines nil))
        (apply_hooks UniSyn_module_hooks utt)
        (mapcar
         (lambda (seg)
           (let ((end (nint (* 1000 (item.feat seg "end")))))
             (if (and before (not (text2pho_covered (text2pho_left before) (text2pho_right seg))))
                 (format stderr "text2pho: %s has no diphone %s-%s\n" text2pho_voice
                         (text2pho_left before) (text2pho_right seg)))
             (set! lines (cons (string-append
                                (format nil "%s %d" (text2pho_name (text2pho_left seg) (text2pho_right seg))
                                        (- end previous))
                                (text2pho_targets seg previous (- end previous)))
                               lines))
             (set! before seg)
             (set! previous end)))
         (utt.relation.items utt 'Segment))
        (mapcar (lambda (line) (format t "%s\n" line)) (reverse lines))
        (format t "#\n")
        (fflush nil)))
  utt)

;; A sentence that the voice's front end cannot analyse must not end the run (the Italian one
;; stops at tokens such as "50%", "$5", "3*4" or "+5"): it is analysed again with each token that
;; fails alone read by its letters and digits, or left out when those fail too, and a warning names
;; the token; a sentence that still fails is left out with a warning.
(define (text2pho_analyses utt)
  (unwind-protect (begin (utt.synth utt) t) nil))

(define (text2pho_text_utterance text)
  (eval (list 'Utterance 'Text text)))

(define (text2pho_readable text)
  (set! text2pho_probing t)
  (let ((readable (text2pho_analyses (text2pho_text_utterance text))))
    (set! text2pho_probing nil)
    readable))

;; The letters and digits of a token, each run of other characters one space: "3*4" is "3 4".
(set! text2pho_symbols (symbolexplode "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"))
(define (text2pho_alphanumeric name)
  (let ((result "") (gap nil) (i 0) (n (length name)))
    (while (< i n)
      (let ((c (substring name i 1)))
        (cond
         ((member_string c text2pho_symbols) (set! gap t))
         (t (if (and gap (not (string-equal result ""))) (set! result (string-append result " ")))
            (set! gap nil)
            (set! result (string-append result c)))))
      (set! i (+ i 1)))
    result))

;; The tokens are the top of the Token relation; the analysis hangs their words below them.
(define (text2pho_repaired utt)
  (let ((text "") (token (utt.relation.first utt 'Token)))
    (while token
      (let ((name (item.name token)))
        (if (not (text2pho_readable name))
            (let ((letters (text2pho_alphanumeric name)))
              (if (and (not (string-equal letters "")) (text2pho_readable letters))
                  (format stderr "text2pho: %s cannot read \"%s\"; read as \"%s\"\n" text2pho_voice name letters)
                  (begin
                    (format stderr "text2pho: %s cannot read \"%s\"; left out\n" text2pho_voice name)
                    (set! letters "")))
              (set! name letters)))
        (set! text (string-append text " " (text2pho_feat_or token "prepunctuation" "") name
                                  (text2pho_feat_or token "punc" ""))))
      (set! token (item.next token)))
    text))

(define (text2pho_synth utt)
  (if (not (text2pho_analyses utt))
      (let ((text (text2pho_repaired utt)))
        (if (not (text2pho_analyses (text2pho_text_utterance text)))
            (format stderr "text2pho: %s cannot analyse a sentence; left out:%s\n" text2pho_voice text))))
  utt)

(Parameter.set 'Synth_Method text2pho_write)
(set! after_synth_hooks nil)  ; the Czech voices rescale a waveform that is never made
(set! tts_hooks (list text2pho_synth))
(tts_file "-" nil)
