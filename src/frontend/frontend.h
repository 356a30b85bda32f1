// The native front ends: a sentence of text to phonetic lines for synth. English by the analysis of
// the flite library (tokens, normalisation, lexicon and letter-to-sound, phrasing, durations, F0),
// without its waveform synthesis; the other languages by analyses of their own (frontend/<language>/),
// each behind the same record.
#pragma once

#include <cstdio>
#include <type_traits>

#include "frontend/phone_names.h"

struct Diagnostics;
struct SentenceBuffer;
struct TextCleaner;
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
    double      stops;    // factor on the duration of the stop consonants (English: p t k b d g)
};
static_assert(std::is_trivial_v<FrontendSettings>);

// Chosen by the word errors of a recognizer and the pitch error of synth's output on the sentence
// and prose sets of tools/measure (README, "Voices"); the mean pitch is the kal voice's, and the range
// gives a pitch spread on prose at least that of flite's kal16, for listeners.
constexpr FrontendSettings FRONTEND_DEFAULTS = {1.0, 95.0, 12.0, 1.2, 1.5, NAMES_PLAIN, CONTOUR_SMOOTH, 1.0};

// The analysis that speaks a voice's text; FRONTEND_FESTIVAL where only Festival's does.
enum FrontendLanguage : int {
    FRONTEND_FESTIVAL = -1,
    FRONTEND_ENGLISH = 0,
    FRONTEND_ITALIAN = 1,
    FRONTEND_FINNISH = 2,
    FRONTEND_CZECH = 3,
};

struct cst_voice_struct;
struct Frontend;
using FrontendSpeak = void (*)(Frontend* frontend, const char* text);
using FrontendClose = void (*)(Frontend* frontend);  // frees what `analysis` holds, not the record

struct Frontend {
    cst_voice_struct* voice;     // English: the flite library's voice; null for the other languages
    void*             analysis;  // the other languages: their own record; English: the voice's own models or null
    FrontendSettings  settings;
    std::FILE*        out;       // borrowed
    int               marks;     // 1: in-band marks for the reading position (0 from frontend_new)
    FrontendSpeak     speak;
    FrontendClose     close;
    const PhoneNames* phone_names;  // English: the voice's names of the analysis's phones; null for the others
};
static_assert(std::is_trivial_v<Frontend>);

// The English analysis, writing the phone names of the voice of that Festival name (the bundled
// voice's for null or a name without a naming of its own: phone_names_find), with the voice's own
// durations where this build has its models (voice_models.h).
Frontend* frontend_new(const char* voice, const FrontendSettings* settings, std::FILE* out);
// The analysis of a language for one of its voices (Festival's name of the voice, which picks the
// phone names written). The language must be one that frontend_language_built answers 1 for.
Frontend* frontend_new_language(FrontendLanguage language, const char* voice, const FrontendSettings* settings,
                                std::FILE* out);
// Whether this build holds the language's analysis (the other languages are built only where their
// Festival data was found at build time).
int frontend_language_built(FrontendLanguage language);
// The settings that speak the voice as Festival does (pitch, range, stretch and pause); English
// keeps FRONTEND_DEFAULTS but for the pitch, range and naming scheme of the voice's profile, and for
// a voice with models of its own (voice_models.h) takes pitch, range, stretch and pause from those.
void frontend_language_defaults(FrontendLanguage language, const char* voice, FrontendSettings* settings);
// Readies the text's way to the language's analysis, both initialized here: the cleaner writes ASCII
// for English and the letters of `charset` (a TextCharset) for the other languages, Italian keeping
// its number signs ° ª º, and outside English a full stop ends a sentence only before a capital
// (sentence_buffer_wait_for_capitals).
void frontend_reading_init(FrontendLanguage language, int charset, TextCleaner* cleaner, SentenceBuffer* sentences);
// Analyses one sentence and writes its phones, then a flush line "#", and flushes the output. A
// text without phones writes nothing. The text is ASCII for English and the letters of the voice's
// 8-bit character set (frontend/voices.h) for the other languages. With marks, ";; MARK s" comes
// before the first phone and ";; MARK wK" before the first phone of token K (from 0: the text's runs
// without a space) that has one.
void frontend_speak(Frontend* frontend, const char* text);
void frontend_close(Frontend* frontend);
// Ends a sentence's lines: the flush line when `written` phones were, and the output flushed (a
// failed write is fatal).
void frontend_end_sentence(Frontend* frontend, int written);

// The lines of one sentence as Festival's front end writes them (tools/text2pho.scm and the
// bridge's rescaling): each segment's end rounded to whole milliseconds of the analysis, then divided
// by the rate; its targets as percents of its rounded span. For the other languages' analyses.
struct FrontendLines {
    Frontend* frontend;
    long      festival_ms;   // rounded end of the last segment, in the analysis's milliseconds
    double    utterance_ms;  // the sum of the rounded durations so far
    long      previous_ms;   // the end of the last line written, after the rate
    int       written;
    int       last_token;
};
static_assert(std::is_trivial_v<FrontendLines>);

void frontend_lines_start(FrontendLines* lines, Frontend* frontend);
// One segment: its name as the voice knows it, its end (s from the sentence's start), its targets
// (positions in s from the sentence's start, and Hz), and the token (as frontend_speak counts them)
// of its word, -1 for a pause. Marks come before it as frontend_speak says.
void frontend_lines_segment(FrontendLines* lines, const char* name, double end_s, const double* positions_s,
                            const double* frequencies, int target_count, int token);
// Ends the sentence as frontend_end_sentence does.
void frontend_lines_end(FrontendLines* lines);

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
