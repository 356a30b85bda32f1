// Period mapping: where the output pitch marks of a diphone fall and which frame each one plays,
// with the time carry between diphones; and the preparation of the smoothing of each join.
#include <cmath>
#include <cstdint>

#include "database/database.h"
#include "database/diphone_index.h"
#include "engine/synthesizer.h"
#include "phonetic/phone.h"

namespace {

constexpr int MARK_LIMIT = MAX_MARKS - 1;  // j may not exceed 1999: at most 1998 marks per diphone

bool voiced(int code) { return (code & 2) != 0; }

// The phone whose contour governs output position x of the segment.
const Phone* phone_at(const DiphoneSegment* segment, int x) {
    return x < segment->left_length ? segment->left_phone : segment->right_phone;
}

// The engine's own period lookups: a phone without pitch points (the empty phone of a reset) has no
// contour to follow and plays at the database's own pitch, one stored period.
int period_at(const Synthesizer* s, const DiphoneSegment* segment, int x) {
    const Phone* phone = phone_at(segment, x);
    if (phone == nullptr || phone->point_count == 0) return s->database->period_length;
    return synth_period_length_at(segment, x, s->database->sample_rate);
}

// R / f truncated. A pitch of 0 Hz or below (or none at all) gives a period of 0, so the marks pile
// up until the mark limit reports it; a period beyond the 32-bit range stops at once.
int period_of_pitch(const DiphoneSegment* segment, int rate, double frequency) {
    if (!(frequency > 0.0)) return 0;
    double period = rate / frequency;
    if (!(period < 2147483648.0)) synth_concat_panic(segment);
    return static_cast<int32_t>(period);
}

int32_t checked_int32(int64_t value, const DiphoneSegment* segment) {
    if (value < INT32_MIN || value > INT32_MAX) synth_concat_panic(segment);
    return static_cast<int32_t>(value);
}

// Mapped end of frame i on the output axis. The ratios are at most 2^31 in magnitude, the offset
// below 2^47 and i * P at most 51000, so the value stays far inside the 64-bit range.
int64_t mapped_end(int i, int period_length, int boundary, float ratio_left, float ratio_right, float offset) {
    int end = i * period_length;
    if (end <= boundary) return static_cast<int64_t>(static_cast<double>(ratio_left) * end);
    return static_cast<int64_t>(static_cast<double>(ratio_right) * end + static_cast<double>(offset));
}

}  // namespace

int synth_period_length_at(const DiphoneSegment* segment, int position, int rate) {
    // The division by rate / 1000 below: a rate under MIN_SAMPLE_RATE is answered as the loader does.
    if (rate < MIN_SAMPLE_RATE) database_cannot_decode();
    const Phone* phone = phone_at(segment, position);
    // Every phone the engine consults carries its contour; without one there is no pitch to follow.
    if (phone == nullptr || phone->point_count == 0) synth_concat_panic(segment);
    const PitchPoint* points = phone->points;
    const PitchPoint& last = points[phone->point_count - 1];

    double t = 1000.0 * position / rate;
    int s = rate / 1000;
    int q = segment->left_length / s;  // whole-number milliseconds: 22050 Hz counts 22 samples per ms
    double e;
    if (position < segment->left_length) {
        double duration = phone->duration;
        e = t + duration - q;
        if (e >= duration) return period_of_pitch(segment, rate, last.frequency);
    } else {
        e = t - q;
    }
    if (e < 0.0) e = 0.0;

    int i = 0;
    while (i < phone->point_count && !(points[i].position > e)) ++i;
    double f;
    if (i == phone->point_count) {
        f = last.frequency;
    } else if (i == 0) {
        f = points[0].frequency;  // a contour that starts after e: hold its first pitch
    } else {
        double p0 = points[i - 1].position, f0 = points[i - 1].frequency;
        double p1 = points[i].position, f1 = points[i].frequency;
        f = f0 + (f1 - f0) / (p1 - p0) * (e - p0);
    }
    return period_of_pitch(segment, rate, f);
}

int synth_map_periods(Synthesizer* s) {
    DiphoneSegment* d = s->current;
    const Database* db = s->database;
    const DiphoneInfo* info = d->data.info;
    const int P = db->period_length;
    const int R = db->sample_rate;  // at least MIN_SAMPLE_RATE, checked at load

    const int32_t requested_left = d->left_length;
    const int32_t right = d->right_length;
    if (requested_left > 0) {
        int32_t left = checked_int32(static_cast<int64_t>(requested_left) + s->time_carry, d);
        d->left_length = left;
        if (Phone* phone = d->left_phone; phone != nullptr) {
            int q = requested_left / (R / 1000);
            // Where the left half begins inside its phone, in whole ms (kept in double: no conversion).
            double T = std::trunc(static_cast<double>(phone->duration) - q);
            for (int32_t n = 0; n < phone->point_count; ++n) {
                PitchPoint& point = phone->points[n];
                if (point.position > T) {
                    point.position = static_cast<float>(
                        (static_cast<double>(point.position) - T) * left / requested_left + T);
                }
            }
        }
    }
    const int32_t L = d->left_length;

    const int B = info->boundary;
    const int F = info->frame_count;
    const int FP = F * P;
    float ratio_left = 0.0f;
    if (B != 0) ratio_left = static_cast<float>(static_cast<double>(L) / B);
    float ratio_right = 0.0f;
    float offset = 0.0f;
    if (B != FP) {
        ratio_right = static_cast<float>(static_cast<double>(right) / (FP - B));
        offset = static_cast<float>(L - B * static_cast<double>(ratio_right));
    }

    s->mark_frame[0] = 1;
    s->mark_position[0] = 0;
    int j = 1;
    int64_t y = 0;
    if (F >= 1) y = voiced(synth_frame_code(db, info, 1)) ? period_at(s, d, 0) : P;
    for (int i = 1; i <= F; ++i) {
        const int64_t end = mapped_end(i, P, B, ratio_left, ratio_right, offset);
        const bool frame_voiced = voiced(synth_frame_code(db, info, i));
        while (y <= end) {
            const int32_t position = checked_int32(y, d);
            s->mark_frame[j] = i;
            s->mark_position[j] = position;
            ++j;
            y += frame_voiced ? period_at(s, d, position) : P;
            if (j > MARK_LIMIT) synth_concat_panic(d);
        }
    }
    s->mark_frame[j] = 0;
    d->mark_count = j - 1;
    s->time_carry = checked_int32(
        static_cast<int64_t>(s->time_carry) + requested_left + right - s->mark_position[j - 1], d);
    return 1;
}

void synth_prepare_join(Synthesizer* s) {
    const DiphoneSegment* q = s->current;
    DiphoneSegment* x = s->next;
    const Database* db = s->database;
    const int P = db->period_length;
    const int N = q->mark_count;

    // Estimated first frame of next: k = 0 is the database frame just before it.
    const int g = period_at(s, x, 0);
    double k = 0.0;
    if (x->left_length != 0 && x->data.info->boundary != 0) {
        k = std::ceil((static_cast<double>(g) / P) /
                      (static_cast<double>(x->left_length) / x->data.info->boundary));
    }

    // A join beyond next's frames (or before them) has no loaded period to compare: not voiced.
    const int a = s->mark_frame[N];
    bool join_voiced = k >= 0.0 && k <= x->data.info->frame_count && a >= 1 && a <= q->data.info->frame_count;
    int u = 0, v = 0;
    if (join_voiced) {
        const int kf = static_cast<int>(k);
        u = q->data.period_of_frame[a];
        v = x->data.period_of_frame[kf];
        join_voiced = voiced(synth_frame_code(db, q->data.info, a)) && voiced(synth_frame_code(db, x->data.info, kf)) &&
                      diphone_segment_holds(q, u, 1, P) && diphone_segment_holds(x, v, 1, P);
    }
    if (join_voiced) {
        x->join_valid = 1;
        const int16_t* qs = q->data.samples + (u - 1) * P;
        const int16_t* xs = x->data.samples + (v - 1) * P;
        // The difference once, then windowed under both halves (the same two periods again under the
        // second). The range is checked over the whole vector after the loop, so that the loops run on
        // vectors; a value out of range is never converted.
        int32_t difference[MAX_PERIOD_LENGTH];
        for (int m = 0; m < P; ++m) difference[m] = qs[m] - xs[m];
        int out_of_range = 0;
        for (int half = 0; half < 2 * P; half += P) {
            const float* window = s->window + half;
            int32_t* delta = x->join_delta + half;
            for (int m = 0; m < P; ++m) {
                const double value = static_cast<double>(window[m]) * difference[m];
                const bool in_range = value > -2147483649.0 && value < 2147483648.0;
                out_of_range |= !in_range;
                delta[m] = static_cast<int32_t>(in_range ? value : 0.0);
            }
        }
        if (out_of_range) synth_volume_panic(q);
    } else {
        x->join_valid = 0;
    }

    int n = static_cast<int>(0.5 * N + 1);
    if (n > SMOOTH_MAX_SPAN) n = SMOOTH_MAX_SPAN;
    const int hb = q->data.info->boundary / P;
    auto code_of_mark = [&](int mark) { return synth_frame_code(db, q->data.info, s->mark_frame[mark]); };

    int w = 1;
    while (w < n && code_of_mark(w) == 2 && s->mark_frame[w] <= hb) ++w;
    if (w > 1 && w < n && code_of_mark(w) == 3 && s->mark_frame[w] <= hb) ++w;
    s->smooth_start = w - 1 < s->smooth_end ? w - 1 : s->smooth_end;

    w = 1;
    while (w < n && code_of_mark(N + 1 - w) == 2 && s->mark_frame[N + 1 - w] > hb) ++w;
    if (w > 1 && w < n && code_of_mark(N + 1 - w) == 3 && s->mark_frame[N + 1 - w] > hb) ++w;
    s->smooth_end = w - 1;

    if (synth_frame_code(db, x->data.info, 1) != 2) s->smooth_end = 0;
}
