// Diphone segments: one stage of the engine's two-diphone pipeline, filled by the database fetch.
#include <cstdlib>

#include "base/diagnostics.h"
#include "engine/synthesizer.h"
#include "phonetic/phone.h"

DiphoneSegment* diphone_segment_new() {
    // Only the three pointers that clear reads or resets get values; the other fields stay
    // indeterminate.
    auto* segment = static_cast<DiphoneSegment*>(checked_malloc(sizeof(DiphoneSegment)));
    segment->left_phone = nullptr;
    segment->right_phone = nullptr;
    segment->data.info = nullptr;
    return segment;
}

// Frees both phones, so one shared with the other segment must be nulled there first, as
// synth_free and synth_reset do.
void diphone_segment_clear(DiphoneSegment* segment) {
    segment->data.info = nullptr;
    if (segment->left_phone != nullptr) {
        phone_free(segment->left_phone);
        // Nulled so that a repeated clear does not free it twice.
        segment->left_phone = nullptr;
    }
    if (segment->right_phone != nullptr) {
        phone_free(segment->right_phone);
        segment->right_phone = nullptr;
    }
}

void diphone_segment_free(DiphoneSegment* segment) {
    diphone_segment_clear(segment);
    std::free(segment);
}
