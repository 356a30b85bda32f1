// The engine's per-diphone work over a hand-built database record. Overlap-add throughput in output
// samples per second: one diphone of ten stored periods of 160 samples, played at 24 marks 100 samples
// apart. Period mapping and join preparation per diphone: ten frames under a falling pitch contour.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "database/database_internal.h"
#include "database/diphone_index.h"
#include "engine/synthesizer.h"
#include "phonetic/phone.h"

namespace {

// Takes the samples as a player's callback would, without a cost of its own.
int take_samples(void*, const int16_t* samples, int count) {
    benchmark::DoNotOptimize(samples[count - 1]);
    return 0;
}

void overlap_add(benchmark::State& state, int frame_code) {
    uint8_t codes[10];
    for (uint8_t& c : codes) c = static_cast<uint8_t>(frame_code);
    Database db{};
    db.sample_rate = 16000;
    db.period_length = 160;
    db.frame_count = 10;
    db.frame_codes = codes;
    char left[] = "a", right[] = "b";
    DiphoneInfo info{left, right, 0, 800, 0, 10};

    Synthesizer* s = synth_new(&db, nullptr);
    DiphoneSegment* d = s->current;
    d->data.info = &info;
    d->join_valid = 0;
    s->next->join_valid = 0;
    d->data.period_of_frame[0] = 1;
    for (int i = 1; i <= 10; ++i) d->data.period_of_frame[i] = static_cast<uint8_t>(i);
    d->data.period_count = 11;
    for (int i = 0; i < 11 * 160; ++i) d->data.samples[i] = static_cast<int16_t>((i * 37) % 2001 - 1000);
    s->mark_frame[0] = 1;
    s->mark_position[0] = 0;
    for (int j = 1; j <= 24; ++j) {
        s->mark_position[j] = 100 * j;
        s->mark_frame[j] = (j + 2) / 3 > 10 ? 10 : (j + 2) / 3;
    }
    d->mark_count = 24;
    s->smooth_start = 0;
    s->smooth_end = 0;
    for (float& v : s->ola_buffer) v = 0.0f;

    synth_set_sink(s, take_samples, nullptr);
    for (auto _ : state) {
        s->reverse_toggle = 0;
        for (int k = 1; k <= 24; ++k) synth_overlap_add(s, k);
    }
    state.SetItemsProcessed(state.iterations() * s->mark_position[24]);
    synth_free(s);
}

// Marks of a diphone of ten frames (boundary in the middle) over 100 ms of each phone, the pitch
// falling from 160 to 100 Hz across the left phone and rising again across the right one; then the
// join with the next diphone, voiced on both sides.
void BM_MapPeriodsAndJoin(benchmark::State& state) {
    uint8_t codes[20] = {0, 3, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    Database db{};
    db.sample_rate = 16000;
    db.period_length = 160;
    db.frame_count = 20;
    db.frame_codes = codes;
    char a[] = "a", b[] = "b", c[] = "c";
    DiphoneInfo current_info{a, b, 0, 800, 0, 10};
    DiphoneInfo next_info{b, c, 0, 800, 10, 10};

    Synthesizer* s = synth_new(&db, nullptr);
    Phone* left = phone_new("a", 100.0f);
    phone_add_point(left, 0.0f, 160.0f);
    phone_add_point(left, 100.0f, 100.0f);
    Phone* middle = phone_new("b", 100.0f);
    phone_add_point(middle, 0.0f, 100.0f);
    phone_add_point(middle, 100.0f, 160.0f);
    Phone* right = phone_new("c", 100.0f);
    phone_add_point(right, 0.0f, 160.0f);
    DiphoneSegment* d = s->current;
    DiphoneSegment* x = s->next;
    d->data.info = &current_info;
    d->left_phone = left;
    d->right_phone = middle;
    x->data.info = &next_info;
    x->left_phone = middle;
    x->right_phone = right;
    for (DiphoneSegment* segment : {d, x}) {
        database_map_periods(&db, &segment->data);
        for (int i = 0; i < segment->data.period_count * 160; ++i) segment->data.samples[i] = static_cast<int16_t>((i * 37) % 2001 - 1000);
    }
    x->left_length = 800;
    s->smooth_end = 1000;
    int marks = 0;
    for (auto _ : state) {
        d->left_length = 1600;  // 100 ms, without carry: the contour is not stretched
        d->right_length = 1600;
        s->time_carry = 0;
        synth_map_periods(s);
        synth_prepare_join(s);
        marks = d->mark_count;
        benchmark::DoNotOptimize(x->join_delta[0]);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["marks"] = marks;
    x->left_phone = nullptr;  // shared with current's right phone
    synth_free(s);
}

void BM_OverlapAddVoiced(benchmark::State& state) { overlap_add(state, 2); }
void BM_OverlapAddUnvoiced(benchmark::State& state) { overlap_add(state, 0); }

}  // namespace

BENCHMARK(BM_MapPeriodsAndJoin);
BENCHMARK(BM_OverlapAddVoiced);
BENCHMARK(BM_OverlapAddUnvoiced);
