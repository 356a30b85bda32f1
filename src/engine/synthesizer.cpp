// The Synthesizer record: creation over a database, the silence state of reset, the settings and
// the synthesis window. It owns its two segments; the database and the parser are borrowed.
#include "engine/synthesizer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "database/database.h"
#include "database/diphone_index.h"
#include "base/diagnostics.h"
#include "phonetic/phone.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The reset flag of a synthesizer that was given none: nothing raises it, and a reset leaves it 0.
std::atomic<int> never_raised{0};

int drop_samples(void*, const int16_t*, int) { return 0; }
int drop_mark(void*, const char*, uint64_t) { return 0; }

const char* left_name(const DiphoneSegment* segment) {
    return segment != nullptr && segment->data.info != nullptr ? segment->data.info->left : "";
}
const char* right_name(const DiphoneSegment* segment) {
    return segment != nullptr && segment->data.info != nullptr ? segment->data.info->right : "";
}

}  // namespace

int synth_frame_code(const Database* database, const DiphoneInfo* info, int frame) {
    int64_t index = static_cast<int64_t>(info->first_frame) + frame - 1;
    if (index < 0 || index >= database->frame_count) return 0;
    return database->frame_codes[index];
}

void synth_concat_panic(const DiphoneSegment* segment) {
    fatal_error(-22, "%s-%s Concat : PANIC, check your pitch :-)\n", left_name(segment), right_name(segment));
}

void synth_volume_panic(const DiphoneSegment* segment) {
    fatal_error(-22, "%s-%s Concat : PANIC, samples out of range, check your volume\n", left_name(segment),
                right_name(segment));
}

Synthesizer* synth_new(Database* database, const Diagnostics* diagnostics) {
    // The loader has refused a rate below MIN_SAMPLE_RATE and a period length of 0.
    // One block: every array has its fixed capacity, so nothing is allocated while samples are made.
    auto* s = static_cast<Synthesizer*>(checked_malloc(sizeof(Synthesizer)));
    std::memset(s, 0, sizeof(Synthesizer));
    s->database = database;
    s->parser = nullptr;
    s->voice_freq = static_cast<uint16_t>(database->sample_rate);
    s->voice_ratio = static_cast<float>(static_cast<double>(s->voice_freq) / database->sample_rate);
    synth_make_window(s->window, 2 * database->period_length, 1.0f);
    s->volume_ratio = 1.0f;
    s->smoothing = 1;
    s->ignore_unknown = 0;
    s->saturated = 0;
    s->time_carry = 0;
    s->current = diphone_segment_new();
    s->next = diphone_segment_new();
    s->smooth_end = 1000;
    s->sink = drop_samples;
    s->sink_context = nullptr;
    s->chunk_samples = database->sample_rate / 100;  // at least 10: the loader refused rates below 1000
    s->stopped = 0;
    s->reset_flag = &never_raised;
    s->cancel_flag = nullptr;
    s->diagnostics = diagnostics;
    s->mark_sink = drop_mark;
    s->mark_context = nullptr;
    s->delivered = 0;
    s->pending_marks = nullptr;
    s->pending_at = 0;
    return s;
}

void synth_free(Synthesizer* s) {
    s->next->left_phone = nullptr;  // the same phone as the right_phone of current
    diphone_segment_free(s->next);
    diphone_segment_free(s->current);
    std::free(s);
}

int synth_reset(Synthesizer* s) {
    s->stopped = 0;
    s->pending_marks = nullptr;  // their phones go now
    diphone_segment_clear(s->next);
    s->current->right_phone = nullptr;  // released with next's left_phone just now
    diphone_segment_clear(s->current);

    const Database* db = s->database;
    int16_t slot = diphone_index_find(db->index, db->default_phoneme, db->default_phoneme);
    if (slot == -1) fatal_error(-43, "_-_ PANIC with %s!\n", db->default_phoneme);
    s->next->data.info = diphone_index_at(db->index, slot);
    s->next->right_phone = phone_new("", 0.0f);
    // Defined values for a silence diphone that is synthesized when a chunk begins with a flush.
    s->next->left_length = 0;
    s->next->right_length = 0;
    s->next->mark_count = 0;
    s->next->join_valid = 0;
    s->current->join_valid = 0;

    for (float& v : s->ola_buffer) v = 0.0f;
    return 1;
}

void synth_set_parser(Synthesizer* s, PhoParser* parser) { s->parser = parser; }

void synth_set_sink(Synthesizer* s, SampleSink sink, void* context) {
    s->sink = sink;
    s->sink_context = context;
}

void synth_set_mark_sink(Synthesizer* s, MarkSink sink, void* context) {
    s->mark_sink = sink;
    s->mark_context = context;
}

void synth_report_marks(Synthesizer* s) {
    const char* marks = s->pending_marks;
    s->pending_marks = nullptr;
    if (marks == nullptr || s->stopped) return;
    char name[256];
    for (const char* at = marks; *at != '\0' && !s->stopped;) {
        const char* end = std::strchr(at, '\n');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        const std::size_t kept = length < sizeof name - 1 ? length : sizeof name - 1;
        std::memcpy(name, at, kept);
        name[kept] = '\0';
        if (s->mark_sink(s->mark_context, name, s->delivered) != 0) s->stopped = 1;
        at += length;
        if (*at == '\n') ++at;
    }
}

void synth_set_reset_flag(Synthesizer* s, std::atomic<int>* flag) { s->reset_flag = flag; }
void synth_set_cancel_flag(Synthesizer* s, const std::atomic<int>* flag) { s->cancel_flag = flag; }

void synth_set_voice_freq(Synthesizer* s, uint16_t frequency) {
    s->voice_freq = frequency;
    s->voice_ratio = static_cast<float>(static_cast<double>(frequency) / s->database->sample_rate);
}

uint16_t synth_get_voice_freq(const Synthesizer* s) { return s->voice_freq; }
void synth_set_smoothing(Synthesizer* s, int flag) { s->smoothing = flag; }
int synth_get_smoothing(const Synthesizer* s) { return s->smoothing; }
void synth_set_ignore_unknown(Synthesizer* s, int flag) { s->ignore_unknown = flag; }
int synth_get_ignore_unknown(const Synthesizer* s) { return s->ignore_unknown; }

void synth_set_volume_ratio(Synthesizer* s, float ratio) {
    synth_make_window(s->window, 2 * s->database->period_length, ratio);
    s->volume_ratio = ratio;
}

float synth_get_volume_ratio(const Synthesizer* s) { return s->volume_ratio; }

void synth_make_window(float* buffer, int length, float gain) {
    const double half_gain = 0.5 * static_cast<double>(gain);
    for (int i = 0; i < length; ++i) {
        double angle = (2.0 * i * PI) / length;  // (2i * pi) / (2P), with length = 2P
        buffer[i] = static_cast<float>(half_gain * (1.0 - std::cos(angle)));
    }
}
