// The native Italian front end of Festival's Italian voices (lp_diphone, pc_diphone): Festival's
// Italian analysis (italian_scm and the ifd lexicon) in the project's C++, reading its data packed at
// build time, so that no Festival runs.
#pragma once

#include <string>

struct Frontend;
struct FrontendSettings;

// Fills the record's analysis and slots for the voice (its intonation constants are the voice's).
void italian_open(Frontend* frontend, const char* voice);
// Pitch and range are the start and the fall of the voice's intonation (Hz), stretch the factor on
// every duration and pause the factor on the pauses': the defaults are Festival's own.
void italian_defaults(const char* voice, FrontendSettings* settings);
// The words the analysis reads a sentence as (numbers, dates and abbreviations spelled out), one
// space between them; empty when Festival's analysis would stop on the sentence.
std::string italian_words(Frontend* frontend, const char* text);
