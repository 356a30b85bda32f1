// A synthesizer over a database record filled by hand: tiny periods, frame codes and phones chosen
// per test, its samples and warnings gathered in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "database/database.h"
#include "database/diphone_index.h"
#include "engine/synthesizer.h"
#include "phonetic/phone.h"
#include "support/support.h"

class EngineTest : public ::testing::Test {
public:
    static constexpr int FRAME_CODES = 64;

    Database db{};
    uint8_t codes[FRAME_CODES] = {};
    char name_a[2] = "a", name_b[2] = "b", name_c[2] = "c";
    DiphoneInfo current_info{};
    DiphoneInfo next_info{};
    Synthesizer* s = nullptr;
    WarningLog warnings;
    std::vector<int16_t> delivered;   // every sample the sink was given, in order
    std::vector<int> delivery_sizes;  // the count of each delivery
    int stop_at_delivery = 0;         // the sink asks to stop after this delivery (from 1; 0: never)

    // The current diphone (a-b) starts at frame code 0, the next one (b-c) at frame code 32. A second
    // call starts over with a new synthesizer.
    void make(int period_length, int rate = 16000) {
        if (s != nullptr) synth_free(s);
        delivered.clear();
        delivery_sizes.clear();
        warnings.text.clear();
        db.sample_rate = static_cast<int16_t>(rate);
        db.period_length = static_cast<uint8_t>(period_length);
        db.frame_count = FRAME_CODES;
        db.frame_codes = codes;
        s = synth_new(&db, &warnings.diagnostics);
        current_info = DiphoneInfo{name_a, name_b, 0, 0, 0, 0};
        next_info = DiphoneInfo{name_b, name_c, 0, 0, 32, 0};
        s->current->data.info = &current_info;
        s->next->data.info = &next_info;
        s->current->join_valid = 0;
        s->next->join_valid = 0;
        for (float& v : s->ola_buffer) v = 0.0f;
        synth_set_sink(s, gather, this);
    }

    void TearDown() override {
        if (s != nullptr) synth_free(s);
    }

    static int gather(void* context, const int16_t* samples, int count) {
        auto* test = static_cast<EngineTest*>(context);
        test->delivered.insert(test->delivered.end(), samples, samples + count);
        test->delivery_sizes.push_back(count);
        return static_cast<int>(test->delivery_sizes.size()) == test->stop_at_delivery;
    }

    // A phone at a constant pitch: one point at 0 ms.
    static Phone* flat_phone(const char* name, float duration, float frequency) {
        Phone* phone = phone_new(name, duration);
        phone_add_point(phone, 0.0f, frequency);
        return phone;
    }

    // Frame codes of a diphone whose info starts at `first_frame`.
    void set_codes(int first_frame, std::initializer_list<int> frame_codes) {
        int i = first_frame;
        for (int c : frame_codes) codes[i++] = static_cast<uint8_t>(c);
    }

    // Frame i is stored period i (all frames voiced), with period_count stored periods in all.
    static void identity_periods(DiphoneSegment* d, int frames, int period_count) {
        d->data.period_of_frame[0] = 1;
        for (int i = 1; i <= frames; ++i) d->data.period_of_frame[i] = static_cast<uint8_t>(i);
        d->data.period_count = static_cast<uint8_t>(period_count);
    }

    // A synthesizer over P = 4 whose current diphone has four stable voiced frames, frame i in stored
    // period i, and the boundary after frame 2.
    void small_current(int period_count) {
        make(4);
        current_info.boundary = 8;
        current_info.frame_count = 4;
        set_codes(0, {2, 2, 2, 2});
        identity_periods(s->current, 4, period_count);
    }

    // Marks of the current diphone set by hand: positions from mark 1 on, and their frames.
    void set_marks(std::initializer_list<int> positions, std::initializer_list<int> frames) {
        s->mark_position[0] = 0;
        s->mark_frame[0] = 1;
        int j = 1;
        for (int p : positions) s->mark_position[j++] = p;
        j = 1;
        for (int f : frames) s->mark_frame[j++] = f;
        s->mark_frame[j] = 0;
        s->current->mark_count = j - 1;
    }

    // Every sample delivered so far.
    const std::vector<int16_t>& written() const { return delivered; }
};
