// Flite's analysis run up to the F0 targets, and its segments written as phonetic lines.
#include "frontend/frontend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <flite/flite.h>

#include "base/diagnostics.h"
#include "frontend/feature_path.h"
#include "frontend/model_tables.h"
#include "frontend/voice_models.h"

// The library's English language and lexicon, which ship no headers of their own.
extern "C" {
void usenglish_init(cst_voice* voice);
cst_lexicon* cmu_lex_init(void);
}

namespace {
void print_warning(void*, int, const char* message) { std::fputs(message, stderr); }
}  // namespace

const Diagnostics TEXT2PHO_WARNINGS{print_warning, nullptr};

namespace {

constexpr int MAX_TARGETS = 64;  // per segment; the models place at most three a syllable

bool is_pause(const char* phone) { return std::strcmp(phone, "pau") == 0; }

const char* neighbour_name(const cst_item* item) { return item != nullptr ? item_feat_string(item, "name") : ""; }

void segment_context(const cst_item* segment, SegmentContext* context) {
    context->name = item_feat_string(segment, "name");
    context->previous = neighbour_name(item_prev(segment));
    context->next = neighbour_name(item_next(segment));
    const cst_item* in_syllable = item_as(segment, "SylStructure");
    context->syllable_previous = in_syllable != nullptr && item_prev(in_syllable) != nullptr;
    context->syllable_next = in_syllable != nullptr && item_next(in_syllable) != nullptr;
}

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

// The model's target at the start of a syllable, low against the one mid-vowel that follows: a
// sawtooth at the syllable rate. synth takes each period's length at its start, some 7 ms behind the
// contour, so the steeper the contour the larger its pitch error; without these targets the pitch
// moves from vowel to vowel. Pauses keep theirs: they hold the contour at a phrase's ends.
bool is_onset_target(const SegmentContext* context, double start, double end, double position) {
    return !is_pause(context->name) && !context->syllable_previous && position - start <= 0.05 * (end - start);
}

// The token whose word holds the segment, or null for a pause.
const cst_item* segment_token(const cst_item* segment) {
    const cst_item* in_syllable = item_as(segment, "SylStructure");
    const cst_item* word = in_syllable != nullptr ? item_parent(item_parent(in_syllable)) : nullptr;
    return word != nullptr ? item_parent(item_as(word, "Token")) : nullptr;
}

// Numbers the tokens in the order of the text, as a feature of each.
void number_tokens(cst_utterance* utterance) {
    int number = 0;
    for (cst_item* token = relation_head(utt_relation(utterance, "Token")); token != nullptr; token = item_next(token))
        item_set_int(token, "synth_token", number++);
}

}  // namespace

void frontend_write_line(std::FILE* out, const char* name, long duration_ms, const double* percents,
                         const double* frequencies, int target_count) {
    std::fprintf(out, "%s %ld", name, duration_ms > 0 ? duration_ms : 0L);
    for (int i = 0; i < target_count; ++i) {
        if (!std::isfinite(percents[i]) || !std::isfinite(frequencies[i])) continue;
        const double percent = percents[i] < 0 ? 0 : percents[i] > 100 ? 100 : percents[i];
        const double f0 = frequencies[i] < F0_FLOOR ? F0_FLOOR : frequencies[i] > F0_CEILING ? F0_CEILING : frequencies[i];
        std::fprintf(out, " (%.1f,%.1f)", percent, f0);
    }
    std::fputc('\n', out);
}

namespace {
void english_speak(Frontend* frontend, const char* text);
void english_close(Frontend* frontend);
}  // namespace

Frontend* frontend_new(const char* voice_name, const FrontendSettings* settings, std::FILE* out) {
    flite_init();
    cst_voice* voice = new_voice();
    voice->name = "text2pho";
    usenglish_init(voice);
    cst_lexicon* lexicon = cmu_lex_init();
    feat_set(voice->features, "lexicon", lexicon_val(lexicon));
    feat_set(voice->features, "postlex_func", uttfunc_val(lexicon->postlex));
    feat_set_float(voice->features, "duration_stretch", static_cast<float>(settings->stretch));
    feat_set_float(voice->features, "int_f0_target_mean", static_cast<float>(settings->pitch));
    feat_set_float(voice->features, "int_f0_target_stddev", static_cast<float>(settings->range));
    model_tables_install(voice);
    VoiceModels* models = voice_models_new(voice_name);
    if (models != nullptr) voice_models_install(models, voice);
    feature_path_reset();  // the voice's feature functions are new
    auto* frontend = static_cast<Frontend*>(checked_malloc(sizeof(Frontend)));
    *frontend = Frontend{voice, models, *settings, out, 0, english_speak, english_close, phone_names_find(voice_name)};
    return frontend;
}

void frontend_speak(Frontend* frontend, const char* text) { frontend->speak(frontend, text); }

void frontend_end_sentence(Frontend* frontend, int written) {
    if (written > 0) std::fputs("#\n", frontend->out);
    if (std::fflush(frontend->out) != 0 || std::ferror(frontend->out))
        fatal_error(1, "text2pho: cannot write the phonetic output\n");
}

void frontend_close(Frontend* frontend) {
    frontend->close(frontend);
    std::free(frontend);
}

namespace {

const cst_phoneset* voice_phones(const Frontend* frontend) {
    return val_phoneset(feat_val(frontend->voice->features, "phoneset"));
}

// A stop's line holds its closure and its release: the two lengthen or shorten together.
bool is_stop(const Frontend* frontend, const char* phone) {
    return std::strcmp(phone_feature_string(voice_phones(frontend), phone, "ctype"), "s") == 0;
}

// Where the lines of an utterance stand, from one written piece to the next.
struct LineState {
    double scaled_end;   // s, after the rate and the pause factor
    long   previous_ms;
    int    written;
    const cst_item* target;      // the first target not yet placed
    const cst_item* last_token;
};

// One line: the piece of the segment from `start` to `end` (s of the analysis) under `name`, with the
// targets up to its end; the last piece of the utterance takes those beyond. `segment_start` and
// `segment_end` bound the whole segment, whose syllable onset the smooth contour drops.
void write_piece(Frontend* frontend, LineState* state, const SegmentContext* context, const char* name, double start,
                 double end, double segment_start, double segment_end, bool last) {
    const double own = is_pause(context->name) ? frontend->settings.pause
                       : is_stop(frontend, context->name) ? frontend->settings.stops
                                                           : 1.0;
    const double factor = own / frontend->settings.rate;
    const double scaled_start = state->scaled_end;
    state->scaled_end += (end - start) * factor;
    // Rounded end times, as the Festival front end writes them, so that durations add up exactly.
    const long end_ms = static_cast<long>(std::floor(1000.0 * state->scaled_end + 0.5));
    const long duration_ms = end_ms - state->previous_ms;
    double percents[MAX_TARGETS], frequencies[MAX_TARGETS];
    int count = 0;
    while (state->target != nullptr) {
        const cst_item* target = state->target;
        const double position = finite_or_zero(static_cast<double>(item_feat_float(target, "pos")));
        if (position >= end && !last) break;
        const bool dropped = frontend->settings.contour == CONTOUR_SMOOTH &&
                             is_onset_target(context, segment_start, segment_end, position);
        if (duration_ms > 0 && count < MAX_TARGETS && !dropped) {
            const double at_ms = 1000.0 * (scaled_start + (position - start) * factor);
            percents[count] = 100.0 * (at_ms - static_cast<double>(state->previous_ms)) / static_cast<double>(duration_ms);
            frequencies[count] = static_cast<double>(item_feat_float(target, "f0"));
            ++count;
        }
        state->target = item_next(target);
    }
    frontend_write_line(frontend->out, name, duration_ms, percents, frequencies, count);
    ++state->written;
    state->previous_ms = end_ms > state->previous_ms ? end_ms : state->previous_ms;
}

void english_speak(Frontend* frontend, const char* text) {
    cst_utterance* utterance = flite_synth_text(text, frontend->voice);
    if (utterance == nullptr) fatal_error(1, "text2pho: the analysis of a sentence failed\n");
    LineState state{0.0, 0, 0, relation_head(utt_relation(utterance, "Target")), nullptr};
    double start = 0.0;  // s, of the analysis
    if (frontend->marks) number_tokens(utterance);
    for (const cst_item* segment = relation_head(utt_relation(utterance, "Segment")); segment != nullptr;
         segment = item_next(segment)) {
        SegmentContext context;
        segment_context(segment, &context);
        char name[PHONE_NAME_CAPACITY];
        phone_names_segment(frontend->phone_names, &context, frontend->settings.names, name);
        double end = finite_or_zero(static_cast<double>(item_feat_float(segment, "end")));
        if (end < start) end = start;
        if (frontend->marks) {
            if (state.written == 0) std::fputs(";; MARK s\n", frontend->out);
            const cst_item* token = segment_token(segment);
            if (token != nullptr && token != state.last_token)
                std::fprintf(frontend->out, ";; MARK w%d\n", item_feat_int(token, "synth_token"));
            if (token != nullptr) state.last_token = token;
        }
        const bool last = item_next(segment) == nullptr;
        // A phone the voice has only before another is played as the two, each half of its time, as
        // the voice's own front end splits it.
        const char* second = phone_names_second(frontend->phone_names, context.name);
        if (second != nullptr) {
            const double middle = start + (end - start) / 2.0;
            write_piece(frontend, &state, &context, name, start, middle, start, end, false);
            write_piece(frontend, &state, &context, second, middle, end, start, end, last);
        } else {
            write_piece(frontend, &state, &context, name, start, end, start, end, last);
        }
        start = end;
    }
    delete_utterance(utterance);
    frontend_end_sentence(frontend, state.written);
}

void english_close(Frontend* frontend) {
    delete_voice(frontend->voice);
    voice_models_free(static_cast<VoiceModels*>(frontend->analysis));
    feature_path_reset();
}
}  // namespace

int frontend_phone_count(const Frontend* frontend) { return voice_phones(frontend)->num_phones; }

const char* frontend_phone(const Frontend* frontend, int i) { return voice_phones(frontend)->phonenames[i]; }

int frontend_phone_is_consonant(const Frontend* frontend, int i) {
    const cst_phoneset* phones = voice_phones(frontend);
    return std::strcmp(phone_feature_string(phones, phones->phonenames[i], "vc"), "-") == 0;
}
