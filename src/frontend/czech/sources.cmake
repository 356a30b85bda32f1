# The native Czech front end: Festival's Czech analysis (package festival-czech) in C++, reading its
# rules, lexicon, trees and tables from Festival's files at build time.
set(CZECH_FESTIVAL /usr/share/festival)
set(CZECH_VOICES ${CZECH_FESTIVAL}/voices/czech)
set(CZECH_DATA ${CZECH_FESTIVAL}/czech.scm ${CZECH_FESTIVAL}/czech-lexicon.out ${CZECH_FESTIVAL}/tts.scm)
set(CZECH_VOICE_FILES ${CZECH_VOICES}/czech_ph/festvox/czech_ph.scm ${CZECH_VOICES}/czech_dita/festvox/czech_dita.scm
    ${CZECH_VOICES}/czech_krb/festvox/czech_krb.scm ${CZECH_VOICES}/czech_machac/festvox/czech_machac.scm)
set(CZECH_MISSING "")
foreach(file ${CZECH_DATA})
  if(NOT EXISTS ${file})
    set(CZECH_MISSING ${file})
  endif()
endforeach()
if(CZECH_MISSING)
  message(STATUS "${CZECH_MISSING} not found: the native Czech front end is left out (apt-get install festival festival-czech)")
else()
  frontend_pack_scheme(czech_rules FILES ${CZECH_FESTIVAL}/czech.scm KEEP
      czech-normalize czech-orthography defPhoneSet lex.add.entry czech-chars czech-multiword-abbrevs
      czech-guess-pos czech-phrase-cart-tree czech-int-contours czech-int-contour-tree
      czech-proper-single-syl-prepositions czech-special-final-words czech-phoneme-durations
      czech-silence-durations czech-stress-duration-factors czech-unknown-symbol-word
      czech-token.whitespace czech-token.punctuation czech-token.prepunctuation
      czech-token.separator-word-name czech-token.garbage-word-name czech-int-simple-params)
  frontend_pack_scheme(czech_lexicon FILES ${CZECH_FESTIVAL}/czech-lexicon.out)
  # Festival's text-to-speech cuts its input into utterances by this tree before any analysis.
  frontend_pack_scheme(czech_utterances FILES ${CZECH_FESTIVAL}/tts.scm KEEP eou_tree)
  # A voice whose file is missing speaks with the language's default pitch (czech-int-simple-params).
  set(CZECH_VOICES_FOUND "")
  foreach(file ${CZECH_VOICE_FILES})
    if(EXISTS ${file})
      list(APPEND CZECH_VOICES_FOUND ${file})
    endif()
  endforeach()
  if(NOT CZECH_VOICES_FOUND)
    set(CZECH_VOICES_FOUND ${CZECH_FESTIVAL}/czech.scm)
  endif()
  frontend_pack_scheme(czech_voices FILES ${CZECH_VOICES_FOUND} KEEP
      czech-ph-int-params czech-dita-int-params czech-krb-int-params czech-machac-int-params)
  list(APPEND TEXT2PHO_LANGUAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/czech.cpp ${CMAKE_CURRENT_LIST_DIR}/czech_words.cpp)
  set(SYNTH_FRONTEND_CZECH 1)
endif()
