// The native front end: English text to phonetic lines for synth, by the analysis of the flite
// library (tokens, normalisation, lexicon and letter-to-sound, phrasing, durations, F0), without
// its waveform synthesis.
#pragma once

#include <cstdio>
#include <type_traits>

#include "frontend/phone_names.h"

struct Diagnostics;
// text2pho's warnings: printed on standard error as they come.
extern const Diagnostics TEXT2PHO_WARNINGS;

// Pitch targets written are kept within this range whatever the models or the options say: the voice
// is recorded near 100 Hz, and far outside these bounds its periods no longer overlap into speech.
constexpr double F0_FLOOR = 40.0;
constexpr double F0_CEILING = 400.0;

// Which of the F0 model's targets are written. The model gives every syllable a low target at its
// start and a high one in its vowel; CONTOUR_SMOOTH leaves out the first of these (see frontend.cpp).
enum ContourKind : int { CONTOUR_RAW = 0, CONTOUR_SMOOTH = 1 };

struct FrontendSettings {
    double      rate;     // speaking rate factor: durations are divided by it
    double      pitch;    // F0 mean, Hz
    double      range;    // F0 standard deviation, Hz
    double      stretch;  // the duration model's stretch factor
    double      pause;    // factor on the duration of pauses
    NameScheme  names;
    ContourKind contour;
};
static_assert(std::is_trivial_v<FrontendSettings>);

// Chosen by the word errors of a recognizer and the pitch error of synth's output on the sentence
// and prose sets of tools/measure (README, "Voices"); the mean pitch is the kal voice's.
constexpr FrontendSettings FRONTEND_DEFAULTS = {1.0, 95.0, 6.0, 1.2, 1.5, NAMES_PLAIN, CONTOUR_SMOOTH};

struct cst_voice_struct;

struct Frontend {
    cst_voice_struct* voice;
    FrontendSettings  settings;
    std::FILE*        out;    // borrowed
    int               marks;  // 1: in-band marks for the reading position (0 from frontend_new)
};
static_assert(std::is_trivial_v<Frontend>);

Frontend* frontend_new(const FrontendSettings* settings, std::FILE* out);
// Analyses one sentence of ASCII text and writes its phones, then a flush line "#", and flushes the
// output. A text without phones writes nothing. With marks, ";; MARK s" comes before the first phone
// and ";; MARK wK" before the first phone of token K (from 0: the text's runs without a space, as
// the analysis splits them) that has one.
void frontend_speak(Frontend* frontend, const char* text);
void frontend_close(Frontend* frontend);

// The phones of the analysis's phone set: their number, and the name and vowel/consonant feature
// ('+' vowel, '-' consonant) of phone i.
int frontend_phone_count(const Frontend* frontend);
const char* frontend_phone(const Frontend* frontend, int i);
int frontend_phone_is_consonant(const Frontend* frontend, int i);

// One phonetic line from a segment's name, duration (ms) and targets, with every value forced into
// its range: a negative or non-finite duration becomes 0, percents are kept within 0..100, and a
// target that is not finite is left out. Writes "name dur (p,f) ...\n".
void frontend_write_line(std::FILE* out, const char* name, long duration_ms, const double* percents,
                         const double* frequencies, int target_count);
