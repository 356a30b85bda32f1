// Diphone sequencing: phones from the parser become a two-stage pipeline of diphones, and the
// synthesis loop drives mapping, fetch, join and overlap-add until a flush, the end or a reset.
#include <cmath>
#include <cstdint>
#include <utility>

#include "database/database.h"
#include "database/diphone_index.h"
#include "base/diagnostics.h"
#include "engine/synthesizer.h"
#include "phonetic/parser.h"
#include "phonetic/phone.h"

namespace {

// Durations come from the input unchecked: a huge or non-numeric one must not make the cast undefined.
int32_t truncate_samples(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Shares the duration of the phone between the right half of `current` and the left half of `next`
// in the proportion of their halves in the database.
void split_shared_phone(const Database* database, DiphoneSegment* current, DiphoneSegment* next) {
    const DiphoneInfo* before = current->data.info;
    const DiphoneInfo* after = next->data.info;
    int32_t a = static_cast<int32_t>(before->frame_count) * database->period_length - before->boundary;
    int32_t b = after->boundary;
    if (a + b == 0) {
        // Neither diphone has a share of the phone in the database, so neither gets one here.
        current->right_length = 0;
        next->left_length = 0;
        return;
    }
    double duration = static_cast<double>(next->left_phone->duration);
    double rate = static_cast<double>(database->sample_rate);
    current->right_length = truncate_samples(((duration * a) * rate / 1000.0) / (a + b));
    next->left_length = truncate_samples(duration * rate / 1000.0 - current->right_length);
}

const char* phone_name(const Phone* phone, const char* otherwise) {
    return phone != nullptr ? phone->name : otherwise;
}

// The silence diphone after a reset has no left phone: its message names the entry instead.
void fetch_next(Synthesizer* synthesizer) {
    DiphoneSegment* next = synthesizer->next;
    const DiphoneInfo* info = next->data.info;
    synthesizer->database->fetch(synthesizer->database, &next->data, phone_name(next->left_phone, info->left),
                                 phone_name(next->right_phone, info->right));
}

}  // namespace

int synth_next_diphone(Synthesizer* synthesizer) {
    Phone* phone = nullptr;
    int result = synthesizer->parser->next_phone(synthesizer->parser, &phone);
    if (result != PARSE_PHONE) return result;
    phone_stretch(phone, synthesizer->voice_ratio);

    // The first phone of the diphone synthesized last: both diphones that hold it are done.
    DiphoneSegment* done = synthesizer->current;
    if (done->left_phone != nullptr) {
        // Marks still held go before their phone does; its samples are out by now.
        if (done->left_phone->marks != nullptr && synthesizer->pending_marks == done->left_phone->marks)
            synth_report_marks(synthesizer);
        phone_free(done->left_phone);
        done->left_phone = nullptr;
    }
    std::swap(synthesizer->current, synthesizer->next);
    DiphoneSegment* current = synthesizer->current;
    DiphoneSegment* next = synthesizer->next;
    next->right_phone = phone;
    next->left_phone = current->right_phone;

    // The left name comes from the previous diphone's entry, so after a replacement by the silence
    // diphone the sequence goes on from the silence phoneme.
    Database* database = synthesizer->database;
    const char* left = current->data.info->right;
    const char* right = phone->name;
    int16_t slot = diphone_index_find(database->index, left, right);
    if (slot == -1) {
        if (synthesizer->ignore_unknown) {
            slot = diphone_index_find(database->index, database->default_phoneme, database->default_phoneme);
            report_warning(synthesizer->diagnostics, -63, "Warning: %s-%s unkown, replaced with _-_\n", left, right);
        }
        if (slot == -1) fatal_error(-63, "Fatal error: Unkown recovery for %s-%s segment\n", left, right);
    }
    next->data.info = diphone_index_at(database->index, slot);
    split_shared_phone(database, current, next);
    return 0;
}

void synth_synthesize_current(Synthesizer* synthesizer) {
    synth_map_periods(synthesizer);
    // The right phone begins after the left one's share: its marks fall there. Those of the phone
    // before, if still held, come first.
    const Phone* beginning = synthesizer->current->right_phone;
    if (beginning != nullptr && beginning->marks != nullptr) {
        synth_report_marks(synthesizer);
        const int32_t left = synthesizer->current->left_length;
        synthesizer->pending_marks = beginning->marks;
        synthesizer->pending_at = synthesizer->delivered + static_cast<uint64_t>(left > 0 ? left : 0);
    }
    fetch_next(synthesizer);
    synth_prepare_join(synthesizer);
    synthesizer->reverse_toggle = 0;
    synthesizer->period_cursor = 1;
    while (synthesizer->period_cursor <= synthesizer->current->mark_count && !*synthesizer->reset_flag &&
           !synthesizer->stopped) {
        synth_overlap_add(synthesizer, synthesizer->period_cursor);
        ++synthesizer->period_cursor;
    }
}

int synth_run(Synthesizer* synthesizer) {
    // A chunk that opens with a flush keeps the reset's silence diphone in `next`; synth_reset has
    // given it zero lengths, so if it becomes `current` it produces nothing.
    synth_next_diphone(synthesizer);
    fetch_next(synthesizer);
    int result = 0;
    for (;;) {
        result = synth_next_diphone(synthesizer);
        if (result != 0 || *synthesizer->reset_flag || synthesizer->stopped) break;
        synth_synthesize_current(synthesizer);
        if (synthesizer->stopped) break;  // a stop reads nothing more of the input
    }
    if (!synthesizer->stopped && !*synthesizer->reset_flag) {
        // The chunk's last phone never begins a diphone of its own: its marks come at the end.
        synth_report_marks(synthesizer);
        const Phone* last = synthesizer->next->right_phone;
        if (last != nullptr && last->marks != nullptr) {
            synthesizer->pending_marks = last->marks;
            synth_report_marks(synthesizer);
        }
    }
    if (synthesizer->stopped) return RUN_STOPPED;
    if (!*synthesizer->reset_flag) return result;

    // A reset: the rest of the chunk passes through the pipeline without producing samples.
    while (result == 0) result = synth_next_diphone(synthesizer);
    report_warning(synthesizer->diagnostics, 1, "Input Flush Signal\n");
    *synthesizer->reset_flag = 0;
    return result;
}
