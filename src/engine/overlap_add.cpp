// Overlap-add: one windowed two-period signal per mark into the sliding accumulator, with the join
// smoothing at both ends of a diphone, then clipping and writing the finished samples.
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "database/database.h"
#include "database/diphone_index.h"
#include "base/diagnostics.h"
#include "engine/synthesizer.h"
#include "phonetic/phone.h"

namespace {

const char* phone_name(const Phone* phone) { return phone != nullptr ? phone->name : ""; }

// Hands the samples to the sink a chunk at a time, a held mark in its place among them; a raised
// cancel flag keeps back the next chunk.
void deliver(Synthesizer* s, const int16_t* samples, int count) {
    int at = 0;
    while (at < count && !s->stopped) {
        if (s->cancel_flag != nullptr && *s->cancel_flag) {
            s->stopped = 1;
            return;
        }
        int n = count - at < s->chunk_samples ? count - at : s->chunk_samples;
        if (s->pending_marks != nullptr) {
            if (s->pending_at <= s->delivered) {
                synth_report_marks(s);
                continue;
            }
            if (s->pending_at - s->delivered < static_cast<uint64_t>(n)) n = static_cast<int>(s->pending_at - s->delivered);
        }
        if (s->sink(s->sink_context, samples + at, n) != 0) s->stopped = 1;
        s->delivered += static_cast<uint64_t>(n);
        at += n;
    }
}

// First sample of stored period u, which with the span - 1 periods after it must have been loaded:
// the sample arrays are indexed without further checks below.
int period_start(const DiphoneSegment* d, int u, int span, int P) {
    if (!diphone_segment_holds(d, u, span, P)) {
        fatal_error(-31, "PANIC when reading phone %s-%s\n", phone_name(d->left_phone), phone_name(d->right_phone));
    }
    return (u - 1) * P;
}

// ola[i] += a * window[i] * x[i] for n entries, formed in double and stored as float. With a = 1 the
// product a * window[i] is window[i] exactly, so that multiplication is left out.
void add_windowed(float* ola, const float* window, const int16_t* x, int n, double a) {
    if (a == 1.0) {
        for (int i = 0; i < n; ++i) ola[i] = static_cast<float>(ola[i] + static_cast<double>(window[i]) * x[i]);
    } else {
        for (int i = 0; i < n; ++i) ola[i] = static_cast<float>(ola[i] + a * window[i] * x[i]);
    }
}

}  // namespace

void synth_emit_samples(Synthesizer* s, int count, int silence) {
    const int two_p = 2 * s->database->period_length;
    if (count < 0) count = 0;
    if (count > two_p) count = two_p;  // callers never ask for more than the accumulator holds

    // Branch-free, so that the loop runs on vectors: flags gathered over the block, acted on after it.
    const float* ola = s->ola_buffer;
    int16_t* out = s->output_buffer;
    int clipped = 0;
    int not_a_number = 0;
    constexpr float limit = SAMPLE_LIMIT;
    int i = 0;
#if defined(__SSE2__)
    // Eight at a time, the flags kept as vector masks until the end of the block. The pack to 16 bits
    // saturates, but the values are already within +-SAMPLE_LIMIT.
    const __m128 high = _mm_set1_ps(limit);
    const __m128 low = _mm_set1_ps(-limit);
    __m128 clipped_lanes = _mm_setzero_ps();
    __m128 unordered_lanes = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8) {
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 v = _mm_loadu_ps(ola + i + 4 * h);
            const __m128 unordered = _mm_cmpunord_ps(v, v);
            unordered_lanes = _mm_or_ps(unordered_lanes, unordered);
            clipped_lanes = _mm_or_ps(clipped_lanes, _mm_or_ps(_mm_cmpgt_ps(v, high), _mm_cmplt_ps(v, low)));
            halves[h] = _mm_cvttps_epi32(_mm_andnot_ps(unordered, _mm_max_ps(_mm_min_ps(v, high), low)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(halves[0], halves[1]));
    }
    clipped |= _mm_movemask_ps(clipped_lanes);
    not_a_number |= _mm_movemask_ps(unordered_lanes);
#endif
    for (; i < count; ++i) {
        const float v = ola[i];
        clipped |= (v > limit) | (v < -limit);
        not_a_number |= v != v;
        float bounded = limit < v ? limit : v;
        bounded = bounded < -limit ? -limit : bounded;
        bounded = v == v ? bounded : 0.0f;  // never converted, the run stops below
        out[i] = static_cast<int16_t>(static_cast<int32_t>(bounded));
    }
    if (not_a_number) synth_volume_panic(s->current);  // the accumulator overflowed both ways
    if (clipped) s->saturated = 1;
    deliver(s, s->output_buffer, count);

    if (silence <= 0) return;
    std::memset(s->output_buffer, 0, static_cast<std::size_t>(silence < two_p ? silence : two_p) * sizeof(int16_t));
    for (; silence > 0 && !s->stopped; silence -= two_p) deliver(s, s->output_buffer, silence < two_p ? silence : two_p);
}

void synth_overlap_add(Synthesizer* s, int k) {
    DiphoneSegment* d = s->current;
    const Database* db = s->database;
    const int P = db->period_length;
    const int two_p = 2 * P;
    const int N = d->mark_count;
    const int S = s->smooth_start;
    const int E = s->smooth_end;

    // Marks never move backwards; a hop below 0 is taken as 0 so the slide stays within the buffer.
    int64_t hop = static_cast<int64_t>(s->mark_position[k]) - s->mark_position[k - 1];
    const int D = hop < 0 ? 0 : static_cast<int>(hop);
    double a = static_cast<double>(D) / P;
    if (!(a < 1.0)) a = 1.0;
    const int W = D < two_p ? D : two_p;

    const int frame = s->mark_frame[k];
    const bool voiced = (synth_frame_code(db, d->data.info, frame) & 2) != 0;
    const int o = period_start(d, d->data.period_of_frame[frame], voiced ? 1 : 2, P);
    const int16_t* x = d->data.samples + o;

    synth_emit_samples(s, W, D - two_p);
    if (s->saturated) {
        report_warning(s->diagnostics, -81, "Saturation on %s-%s\n", d->data.info->left, d->data.info->right);
        s->saturated = 0;
    }

    float* ola = s->ola_buffer;
    std::memmove(ola, ola + W, static_cast<std::size_t>(two_p - W) * sizeof(float));
    for (int i = two_p - W; i < two_p; ++i) ola[i] = 0.0f;

    const float* window = s->window;
    if (voiced) {
        // Near either end of the diphone the join's difference is blended in: added at the start
        // (the join with the diphone before), taken away at the end (the join with the next).
        const int32_t* delta = nullptr;
        double blend = 0.0;
        if (k <= S && d->join_valid && s->smoothing) {
            delta = d->join_delta;
            blend = static_cast<double>(S - k + 1) / (2.0 * S);
        } else if (k > N - E && s->next->join_valid && s->smoothing) {
            delta = s->next->join_delta;
            blend = -(static_cast<double>(E + k - N) / (2.0 * E));
        }
        if (delta != nullptr) {
            for (int i = 0; i < two_p; ++i) {
                const double signal = static_cast<double>(window[i]) * x[i < P ? i : i - P];
                ola[i] = static_cast<float>(ola[i] + a * (signal + blend * delta[i]));
            }
        } else {
            add_windowed(ola, window, x, P, a);  // the stored period twice under the window
            add_windowed(ola + P, window + P, x, P, a);
        }
    } else {
        if (k <= S || k > N - E) report_warning(s->diagnostics, -62, "Smooth Panic! Stay cool");
        // Every second repetition of an unvoiced frame runs backwards, so a stretched noise does not
        // repeat the same waveform.
        if (s->reverse_toggle && s->mark_frame[k - 1] == frame) {
            // Reversed into a copy first: the sum below then runs forward on vectors.
            int16_t reversed[WINDOW_CAPACITY];
            for (int i = 0; i < two_p; ++i) reversed[i] = x[two_p - 1 - i];
            add_windowed(ola, window, reversed, two_p, a);
        } else {
            add_windowed(ola, window, x, two_p, a);
        }
    }
    s->reverse_toggle = !s->reverse_toggle;
}
