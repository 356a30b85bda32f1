// The native Czech front end: Festival's Czech analysis (czech.scm) of a latin2 sentence, written as
// the phones of one of the Czech voices.
#pragma once

#include <string>
#include <vector>

#include "frontend/frontend.h"

// Fills the record's analysis (its data parsed once), speak and close, for Festival's voice name.
void czech_open(Frontend* frontend, const char* voice);
// The voice's pitch (f0_mean, Hz) and range (f0_std, Hz) from its festvox file; stretch and pause 1.
void czech_defaults(const char* voice, FrontendSettings* settings);

// The words that Festival's Czech token rules read a number as (czech-number in czech.scm): digits
// with an optional sign and one decimal comma or point, latin2 words. For the tests.
std::vector<std::string> czech_number_words(const std::string& digits);
// An ordinal of 1 to 999 as the words of its masculine nominative or genitive ("28" is "dvacátý
// osmý", "dvacátého osmého"); empty for other numbers.
std::vector<std::string> czech_ordinal_words(const std::string& digits, int genitive);
// czech-digits: a run of digits read three at a time, each leading zero as "nula".
std::vector<std::string> czech_digit_words(const std::string& digits);
// czech-number@: the hours, minutes or seconds of a time ("05" is "nula pět").
std::vector<std::string> czech_clock_words(const std::string& digits);
// The Czech letters of a UTF-8 text in latin2 (the voices' character set); other bytes unchanged.
std::string czech_latin2(const char* utf8);
