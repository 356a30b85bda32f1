// The front ends of the languages other than English: which this build holds, and the lines they
// write, rounded as Festival's front end rounds them so that the two can be compared line by line.
#include <cmath>
#include <cstdlib>

#include "base/diagnostics.h"
#include "frontend/frontend.h"
#include "frontend/sentence_buffer.h"
#include "frontend/text_cleaner.h"
#include "frontend/voice_models.h"

#if SYNTH_FRONTEND_ITALIAN
#include "frontend/italian/italian.h"
#endif
#if SYNTH_FRONTEND_FINNISH
#include "frontend/finnish/finnish.h"
#endif
#if SYNTH_FRONTEND_CZECH
#include "frontend/czech/czech.h"
#endif

namespace {

using LanguageOpen = void (*)(Frontend* frontend, const char* voice);
using LanguageDefaults = void (*)(const char* voice, FrontendSettings* settings);

// A row is either two null pointers, for English or a language left out of the build, or two
// functions. language_entry tests open alone, so a row with one of them set would break that test.
struct Language {
    LanguageOpen     open;      // fills the record's analysis and slots
    // Called on settings that already hold FRONTEND_DEFAULTS, so it need only write what its
    // language or voice changes.
    LanguageDefaults defaults;
};

// Indexed by FrontendLanguage; English is frontend_new's.
constexpr Language LANGUAGES[] = {
    {nullptr, nullptr},
#if SYNTH_FRONTEND_ITALIAN
    {italian_open, italian_defaults},
#else
    {nullptr, nullptr},
#endif
#if SYNTH_FRONTEND_FINNISH
    {finnish_open, finnish_defaults},
#else
    {nullptr, nullptr},
#endif
#if SYNTH_FRONTEND_CZECH
    {czech_open, czech_defaults},
#else
    {nullptr, nullptr},
#endif
};

// The range is tested before the table is indexed, so English, a value below it or one past the
// last row gives null, just as a row left out of the build does.
const Language* language_entry(FrontendLanguage language) {
    constexpr int count = static_cast<int>(sizeof LANGUAGES / sizeof LANGUAGES[0]);
    return language > FRONTEND_ENGLISH && language < count && LANGUAGES[language].open != nullptr ? &LANGUAGES[language]
                                                                                                   : nullptr;
}

// Festival's nint: the nearest whole number, halves up.
long nearest(double value) { return static_cast<long>(std::floor(value + 0.5)); }

// Room for the targets of one line in frontend_lines_segment; targets after the 64th are dropped.
constexpr int MAX_LINE_TARGETS = 64;

}  // namespace

int frontend_language_built(FrontendLanguage language) {
    return language == FRONTEND_ENGLISH || language_entry(language) != nullptr;
}

// Starts from the common defaults, then lets the voice override them. A language this build lacks
// raises no error here and keeps FRONTEND_DEFAULTS; frontend_new_language is where it is refused.
void frontend_language_defaults(FrontendLanguage language, const char* voice, FrontendSettings* settings) {
    *settings = FRONTEND_DEFAULTS;
    if (language == FRONTEND_ENGLISH) {
        const PhoneNames* names = phone_names_find(voice);
        settings->pitch = names->f0_mean;
        settings->range = names->f0_range;
        settings->names = names->scheme;
        // The models are opened just to read their defaults and freed at once. On null, the
        // stretch and pause stay at the common defaults.
        if (VoiceModels* models = voice_models_new(voice); models != nullptr) {
            voice_models_defaults(models, settings);
            voice_models_free(models);
        }
    }
    if (const Language* entry = language_entry(language); entry != nullptr) entry->defaults(voice, settings);
}

// Each object is initialised before its options are set. The charset is used for the other
// languages alone; English text ignores it.
void frontend_reading_init(FrontendLanguage language, int charset, TextCleaner* cleaner, SentenceBuffer* sentences) {
    text_cleaner_init(cleaner);
    if (language != FRONTEND_ENGLISH) text_cleaner_set_charset(cleaner, charset);
    if (language == FRONTEND_ITALIAN) text_cleaner_keep_number_signs(cleaner);  // its ordinals and degrees
    sentence_buffer_init(sentences);
    if (language != FRONTEND_ENGLISH) sentence_buffer_wait_for_capitals(sentences);
}

Frontend* frontend_new_language(FrontendLanguage language, const char* voice, const FrontendSettings* settings,
                                std::FILE* out) {
    if (language == FRONTEND_ENGLISH) return frontend_new(voice, settings, out);
    const Language* entry = language_entry(language);
    if (entry == nullptr) fatal_error(1, "text2pho: this build has no front end for the voice %s\n", voice);
    auto* frontend = static_cast<Frontend*>(checked_malloc(sizeof(Frontend)));
    *frontend = Frontend{nullptr, nullptr, *settings, out, 0, nullptr, nullptr, nullptr};
    // Until this function returns, nobody else owns the record, so a throw from open would leak
    // it. Only the record itself is freed here.
    try {
        entry->open(frontend, voice);
    } catch (...) {
        std::free(frontend);
        throw;
    }
    return frontend;
}

// Call before each sentence's first segment. The last token starts at -1 so that token 0 counts as
// new and gets its word mark.
void frontend_lines_start(FrontendLines* lines, Frontend* frontend) { *lines = FrontendLines{frontend, 0, 0.0, 0, 0, -1}; }

void frontend_lines_segment(FrontendLines* lines, const char* name, double end_s, const double* positions_s,
                            const double* frequencies, int target_count, int token) {
    Frontend* frontend = lines->frontend;
    const long start_ms = lines->festival_ms;
    // Ends are rounded, not durations, so errors do not add up: ends of 0.1004 and 0.2008 s become
    // 100 and 201 ms, durations 100 and 101.
    const long end_ms = nearest(1000.0 * end_s);
    const long duration_ms = end_ms - start_ms;
    double percents[MAX_LINE_TARGETS], values[MAX_LINE_TARGETS];
    int count = 0;
    // A phone rounded to 0 ms gets no targets, which also avoids dividing by zero. A target at
    // 0.15 s in a phone from 100 to 300 ms lies at 25 percent.
    for (int i = 0; i < target_count && count < MAX_LINE_TARGETS && duration_ms > 0; ++i) {
        percents[count] = 100.0 * (1000.0 * positions_s[i] - static_cast<double>(start_ms)) / static_cast<double>(duration_ms);
        values[count] = frequencies[i];
        ++count;
    }
    if (frontend->marks) {
        if (lines->written == 0) std::fputs(";; MARK s\n", frontend->out);
        // A negative token writes no mark and leaves last_token alone, so a word that goes on
        // after it is not marked twice.
        if (token >= 0 && token != lines->last_token) std::fprintf(frontend->out, ";; MARK w%d\n", token);
        if (token >= 0) lines->last_token = token;
    }
    // The rate applies to the sum of the rounded durations, as it does to the lines of Festival's front end.
    lines->festival_ms = end_ms;
    lines->utterance_ms += static_cast<double>(duration_ms > 0 ? duration_ms : 0);
    // At rate 2, totals of 100 and 201 ms scale to 50 and 101, so the lines last 50 and 51 ms and
    // their sum stays true to the total.
    const long scaled_ms = nearest(lines->utterance_ms / frontend->settings.rate);
    frontend_write_line(frontend->out, name, scaled_ms - lines->previous_ms, percents, values, count);
    lines->previous_ms = scaled_ms;
    ++lines->written;
}

void frontend_lines_end(FrontendLines* lines) { frontend_end_sentence(lines->frontend, lines->written); }
