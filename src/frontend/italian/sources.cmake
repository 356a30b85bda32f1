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
# The lexicon's additions (letters, symbols, abbreviations).
frontend_pack_scheme(ITALIAN_ADDENDA FILES ${ITALIAN_SCM}/italian_lexicon.scm KEEP lex.add.entry)
# The compiled entries in their compact form, looked up in place: words front-coded in blocks, phones
# as bytes, and no syllables where the letter-to-sound rules give them (italian_lexicon.cpp).
# Built from its sources, optimized and without the sanitizers in every build: it runs the
# letter-to-sound rules on each of the 440 000 entries, which takes minutes under the sanitizers.
add_executable(lexicon_pack ${PROJECT_SOURCE_DIR}/tools/schemepack/lexicon_pack.cpp
               ${CMAKE_CURRENT_LIST_DIR}/italian_lexicon.cpp ${CMAKE_CURRENT_LIST_DIR}/italian_lts.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/scheme/lts_rules.cpp ${CMAKE_CURRENT_SOURCE_DIR}/scheme/sexp.cpp
               ${PROJECT_SOURCE_DIR}/src/base/diagnostics.cpp)
target_include_directories(lexicon_pack PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
target_compile_options(lexicon_pack PRIVATE -O2 -fno-sanitize=all)
target_link_options(lexicon_pack PRIVATE -fno-sanitize=all)
set(ITALIAN_LEXICON_INC ${CMAKE_CURRENT_BINARY_DIR}/generated/frontend/ITALIAN_LEXICON.inc)
add_custom_command(OUTPUT ${ITALIAN_LEXICON_INC}
                   COMMAND lexicon_pack ${ITALIAN_LEXICON_INC} ITALIAN_LEXICON ${ITALIAN_FESTIVAL}/dicts/ifd/lex.out
                           ${ITALIAN_SCM}/italian_lts.scm
                   DEPENDS lexicon_pack ${ITALIAN_FESTIVAL}/dicts/ifd/lex.out ${ITALIAN_SCM}/italian_lts.scm
                   COMMENT "Packing Festival's Italian lexicon as ITALIAN_LEXICON" VERBATIM)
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

list(APPEND TEXT2PHO_LANGUAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/italian.cpp ${CMAKE_CURRENT_LIST_DIR}/italian_words.cpp
     ${CMAKE_CURRENT_LIST_DIR}/italian_lexicon.cpp ${CMAKE_CURRENT_LIST_DIR}/italian_lts.cpp ${ITALIAN_LEXICON_INC})
set(SYNTH_FRONTEND_ITALIAN 1)
endif()
