// Overlap-add throughput in output samples per second, over a hand-built database record: one
// diphone of ten stored periods of 160 samples, played at 24 marks 100 samples apart.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "audio/audio_output.h"
#include "database/database.h"
#include "database/diphone_index.h"
#include "driver/driver.h"
#include "engine/synthesizer.h"
#include "phonetic/phone.h"

namespace {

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

    Synthesizer* s = synth_new(&db);
    DiphoneSegment* d = s->current;
    d->info = &info;
    d->join_valid = 0;
    s->next->join_valid = 0;
    d->period_of_frame[0] = 1;
    for (int i = 1; i <= 10; ++i) d->period_of_frame[i] = static_cast<uint8_t>(i);
    d->period_count = 11;
    for (int i = 0; i < 11 * 160; ++i) d->samples[i] = static_cast<int16_t>((i * 37) % 2001 - 1000);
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

    output_stream = std::fopen("/dev/null", "wb");
    audio_swap_samples = 0;
    for (auto _ : state) {
        s->reverse_toggle = 0;
        for (int k = 1; k <= 24; ++k) synth_overlap_add(s, k);
    }
    state.SetItemsProcessed(state.iterations() * s->mark_position[24]);
    std::fclose(output_stream);
    output_stream = nullptr;
    synth_free(s);
}

void BM_OverlapAddVoiced(benchmark::State& state) { overlap_add(state, 2); }
void BM_OverlapAddUnvoiced(benchmark::State& state) { overlap_add(state, 0); }

}  // namespace

BENCHMARK(BM_OverlapAddVoiced);
BENCHMARK(BM_OverlapAddUnvoiced);
