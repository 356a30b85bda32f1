# The native Italian front end of the voices lp_diphone and pc_diphone: Festival's Italian analysis
# (its rules, lexicon, trees and tables, packed from its files at build time) without Festival.
set(ITALIAN_FESTIVAL /usr/share/festival)
set(ITALIAN_SCM ${ITALIAN_FESTIVAL}/italian_scm)
set(ITALIAN_FILES
    ${ITALIAN_SCM}/italian_lts.scm ${ITALIAN_SCM}/italian_oredatetel.scm ${ITALIAN_SCM}/italian_lexicon.scm
    ${ITALIAN_SCM}/italian_token.scm ${ITALIAN_SCM}/italian_phoneset.scm ${ITALIAN_SCM}/italian_gpos.scm
    ${ITALIAN_SCM}/italian_phrasing.scm ${ITALIAN_SCM}/italian_intonation.scm ${ITALIAN_SCM}/ifd_diph_ds_dur.scm
    ${ITALIAN_SCM}/ita_map.scm ${ITALIAN_FESTIVAL}/dicts/ifd/lex.out
    ${ITALIAN_FESTIVAL}/voices/italian/lp_diphone/festvox/lp_diphone.scm
    ${ITALIAN_FESTIVAL}/voices/italian/pc_diphone/festvox/pc_diphone.scm)
# Included by the front end's CMakeLists.txt, in its scope: a return() here would end that file, so
# a missing file only clears ITALIAN_FOUND.
set(ITALIAN_FOUND 1)
foreach(file ${ITALIAN_FILES})
  if(ITALIAN_FOUND AND NOT EXISTS ${file})
    message(STATUS "${file} not found: the native Italian front end is left out "
                   "(apt-get install festival festvox-italp16k festvox-itapc16k)")
    set(ITALIAN_FOUND 0)
  endif()
endforeach()
if(ITALIAN_FOUND)

# Letter-to-sound, lower-casing and the readings of times, dates and telephone numbers.
frontend_pack_scheme(ITALIAN_RULES FILES ${ITALIAN_SCM}/italian_lts.scm ${ITALIAN_SCM}/italian_oredatetel.scm
                     KEEP lts.ruleset italian_lts)
# The lexicon's additions (letters, symbols, abbreviations) and its compiled entries, one per line in
# the order of the file, which is sorted by word: looked up in place, never parsed whole.
frontend_pack_scheme(ITALIAN_ADDENDA FILES ${ITALIAN_SCM}/italian_lexicon.scm KEEP lex.add.entry)
frontend_pack_scheme(ITALIAN_LEXICON FILES ${ITALIAN_FESTIVAL}/dicts/ifd/lex.out)
# The number words with their transcriptions, as the functions that spell numbers hold them.
frontend_pack_scheme(ITALIAN_NUMBERS FILES ${ITALIAN_SCM}/italian_token.scm
                     KEEP italian_num_token_normal italian_num_token_ordinal last_ordinal
                          italian_number_from_digits_token)
# Phones, function words, phrasing, accents, intonation constants, durations and diphone mapping;
# the voices' definitions name their intonation function.
frontend_pack_scheme(ITALIAN_PROSODY FILES ${ITALIAN_SCM}/italian_phoneset.scm ${ITALIAN_SCM}/italian_gpos.scm
                     ${ITALIAN_SCM}/italian_phrasing.scm ${ITALIAN_SCM}/italian_intonation.scm
                     ${ITALIAN_SCM}/ifd_diph_ds_dur.scm ${ITALIAN_SCM}/ita_map.scm
                     ${ITALIAN_FESTIVAL}/voices/italian/lp_diphone/festvox/lp_diphone.scm
                     ${ITALIAN_FESTIVAL}/voices/italian/pc_diphone/festvox/pc_diphone.scm
                     KEEP defPhoneSet italian_guess_pos italian_phrase_cart_tree italian_accent_cart_tree
                          targ_func_fw_q targ_func_fw_q_fem ifd_diph_ds::phone_durs ifd_diph_ds::zdurtree ita_map
                          voice_lp_diphone voice_pc_diphone)

list(APPEND TEXT2PHO_LANGUAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/italian.cpp ${CMAKE_CURRENT_LIST_DIR}/italian_words.cpp)
set(SYNTH_FRONTEND_ITALIAN 1)
endif()
