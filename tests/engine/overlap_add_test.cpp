// Overlap-add over P = 4: hop gains, the sliding accumulator, voiced and unvoiced signals, the
// reverse toggle, join smoothing, clipping with its warning, the silence written between marks, and the
// deliveries to the sink: their size, a sink that asks to stop and the cancel flag.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// The helpers rebuild the accumulator that a mark should leave, straight from the window and the
// stored samples, and the tests compare floats for exact equality. A change to the order or
// precision of the engine's arithmetic can therefore fail them even when the sound is the same.
class OverlapAdd : public EngineTest {
protected:
    // Five stored periods serve four frames because an unvoiced frame reads its own period and the
    // next one; frame 4 would otherwise run past the loaded samples.
    void SetUp() override {
        // The values rise strictly from 100 through 201 and 304 to 2361, small enough that a
        // windowed period stays far from the clipping limit.
        small_current(5);
        // Distinct values everywhere, so a sample taken from the wrong place shows.
        for (int i = 0; i < 20; ++i) s->current->data.samples[i] = static_cast<int16_t>(100 * (i + 1) + i * i);
        s->reverse_toggle = 0;
    }

    std::vector<float> ola() const { return std::vector<float>(s->ola_buffer, s->ola_buffer + 8); }

    // What one mark adds to an empty accumulator: a * window[i] * x(index(i)) from stored period u.
    template <typename Index>
    std::vector<float> contribution(double a, int u, Index index, const std::vector<float>& base) const {
        // Stored periods count from 1: u = 1 starts at sample 0, u = 3 at sample 8.
        const int16_t* x = s->current->data.samples + (u - 1) * 4;
        std::vector<float> v(8);
        // Because a is a double, the scaled sample and the sum with the base are formed in double
        // and narrowed to float once.
        for (int i = 0; i < 8; ++i) v[static_cast<std::size_t>(i)] =
            static_cast<float>(base[static_cast<std::size_t>(i)] + a * s->window[i] * x[index(i)]);
        return v;
    }
    // Index i % 4 reads the same four samples for both halves of the window. A base other than
    // zeros stands for what the slide left in the accumulator.
    std::vector<float> voiced_signal(double a, int u, const std::vector<float>& base = std::vector<float>(8)) const {
        return contribution(a, u, [](int i) { return i % 4; }, base);
    }
    // Reads eight samples in a row, periods u and u + 1, so u may be at most 4 with the five
    // periods of SetUp.
    std::vector<float> forward(int u) const { return contribution(1.0, u, [](int i) { return i; }, std::vector<float>(8)); }
    std::vector<float> reversed(int u) const {
        return contribution(1.0, u, [](int i) { return 7 - i; }, std::vector<float>(8));
    }
};

}  // namespace

// The gain is hop / P, held at 1 from a hop of one period upwards: a hop of 2 gives 2 / 4 = 0.5,
// while a hop of 8 still gives 1. Mark 0 sits at position 0, so the position of mark 1 is the hop
// itself.
TEST_F(OverlapAdd, HopGainScalesWindowsCloserThanAPeriod) {
    struct Case {
        int hop;
        double a;
    } cases[] = {{4, 1.0}, {2, 0.5}, {1, 0.25}, {8, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hop);
        for (float& v : s->ola_buffer) v = 0.0f;
        set_marks({c.hop}, {1});
        synth_overlap_add(s, 1);
        EXPECT_EQ(ola(), voiced_signal(c.a, 1));
    }
    // One mark writes as many samples as its hop, and set_marks leaves the running count alone, so
    // the four cases add up to 15.
    EXPECT_EQ(static_cast<int64_t>(s->delivered), 4 + 2 + 1 + 8);
}

TEST_F(OverlapAdd, AccumulatorSlidesByTheHop) {
    std::vector<float> before(8);
    // The entries are -20, -9.75, 0.5, 10.75, 21, 31.25, 41.5 and 51.75. A hop of 5 delivers the
    // first five and leaves the last three for the next mark.
    for (int i = 0; i < 8; ++i) s->ola_buffer[i] = before[static_cast<std::size_t>(i)] = 10.25f * i - 20.0f;
    set_marks({5}, {2});
    synth_overlap_add(s, 1);
    EXPECT_EQ(written(), (std::vector<int16_t>{-20, -9, 0, 10, 21}));  // -9.75 and 10.75 truncated
    // The slide comes before the new window is added: entries 5 to 7 move to the front, zeros fill
    // the rest, and the window of frame 2 goes on top. The gain is 1, as the hop of 5 exceeds P.
    std::vector<float> slid = {before[5], before[6], before[7], 0, 0, 0, 0, 0};
    EXPECT_EQ(ola(), voiced_signal(1.0, 2, slid));
}

TEST_F(OverlapAdd, HopOfThreePeriodsWritesTheAccumulatorThenZeros) {
    for (int i = 0; i < 8; ++i) s->ola_buffer[i] = 100.5f + static_cast<float>(i);
    // The accumulator holds only 2P = 8 samples, so a hop of 12 needs four zeros after it, and
    // nothing is left to slide.
    set_marks({12}, {3});
    synth_overlap_add(s, 1);
    EXPECT_EQ(written(), (std::vector<int16_t>{100, 101, 102, 103, 104, 105, 106, 107, 0, 0, 0, 0}));
    EXPECT_EQ(static_cast<int64_t>(s->delivered), 12);
    EXPECT_EQ(ola(), voiced_signal(1.0, 3));  // the new window alone
}

TEST_F(OverlapAdd, VoicedPlaysOnePeriodTwiceUnvoicedTwoPeriods) {
    // Hops of 2P empty the accumulator before each window is added, so what it holds afterwards
    // belongs to that mark alone.
    set_marks({8, 16}, {2, 3});
    codes[2] = 1;  // frame 3 unvoiced: its stored period 3 and the one after it
    synth_overlap_add(s, 1);
    EXPECT_EQ(ola(), voiced_signal(1.0, 2));
    synth_overlap_add(s, 2);
    EXPECT_EQ(ola(), forward(3));
}

TEST_F(OverlapAdd, RepeatedUnvoicedFrameRunsBackwardsEverySecondMark) {
    set_codes(0, {0, 0, 0, 0});
    identity_periods(s->current, 4, 5);
    // Moves frame 2 to stored periods 3 and 4, clear of the periods 1 and 2 that frame 1 plays, so
    // the two frames cannot be mistaken for each other.
    s->current->data.period_of_frame[2] = 3;
    set_marks({8, 16, 24}, {1, 1, 1});
    // Reversal needs both a repeated frame and an even mark. Mark 1 repeats nothing, mark 2 meets
    // both conditions, and mark 3 repeats the frame but is odd, so it runs forward again.
    std::vector<std::vector<float>> expected = {forward(1), reversed(1), forward(1)};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        synth_overlap_add(s, k);
        EXPECT_EQ(ola(), expected[static_cast<std::size_t>(k - 1)]);
    }

    // Played at marks 2 and 3 only: mark 2 is not yet a repetition, mark 3 falls on an odd mark.
    s->reverse_toggle = 0;
    set_marks({8, 16, 24}, {1, 2, 2});
    expected = {forward(1), forward(3), forward(3)};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k + 10);
        synth_overlap_add(s, k);
        EXPECT_EQ(ola(), expected[static_cast<std::size_t>(k - 1)]);
    }
}

// With spans of two marks the current diphone's delta enters at 2/4 and 1/4, then the next
// diphone's delta at -1/4 and -2/4. The correction is thus largest at the outer marks and smallest
// towards the middle.
TEST_F(OverlapAdd, JoinSmoothingFallsLinearlyFromBothEnds) {
    set_marks({8, 16, 24, 32}, {1, 2, 3, 4});
    for (int i = 0; i < 8; ++i) {
        // The two deltas differ in slope and offset, so using the wrong one, or the wrong sign,
        // changes the result.
        s->current->join_delta[i] = 1000 * i - 3001;
        s->next->join_delta[i] = -777 * i + 5;
    }
    // The fixture's make clears both flags, so they have to be raised here for the deltas to
    // count.
    s->current->join_valid = 1;
    s->next->join_valid = 1;

    // Mark k's signal with weight w on a delta: a * (window * s + w * delta), a = 1 here.
    auto smoothed = [&](int u, double weight, const int32_t* delta) {
        const int16_t* x = s->current->data.samples + (u - 1) * 4;
        std::vector<float> v(8);
        for (int i = 0; i < 8; ++i) {
            // Only the sample is windowed; the weighted delta is added outside the window.
            double signal = static_cast<double>(s->window[i]) * x[i % 4];
            v[static_cast<std::size_t>(i)] = static_cast<float>(0.0f + 1.0 * (signal + weight * delta[i]));
        }
        return v;
    };
    struct Case {
        const char* name;
        int smoothing, start, end;
        std::vector<std::vector<float>> expected;
    } cases[] = {
        {"both spans of two",
         1,
         2,
         2,
         {smoothed(1, 0.5, s->current->join_delta), smoothed(2, 0.25, s->current->join_delta),
          smoothed(3, -0.25, s->next->join_delta), smoothed(4, -0.5, s->next->join_delta)}},
        {"smoothing off", 0, 2, 2, {voiced_signal(1, 1), voiced_signal(1, 2), voiced_signal(1, 3), voiced_signal(1, 4)}},
        {"empty spans", 1, 0, 0, {voiced_signal(1, 1), voiced_signal(1, 2), voiced_signal(1, 3), voiced_signal(1, 4)}},
    };
    // The same four marks are replayed for each case. This works because hops of 8 leave nothing
    // of the previous mark in the accumulator, and voiced frames do not depend on the reverse
    // toggle.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->smoothing = c.smoothing;
        s->smooth_start = c.start;
        s->smooth_end = c.end;
        for (int k = 1; k <= 4; ++k) {
            SCOPED_TRACE(k);
            synth_overlap_add(s, k);
            EXPECT_EQ(ola(), c.expected[static_cast<std::size_t>(k - 1)]);
        }
    }
}

TEST_F(OverlapAdd, UnvoicedMarkInsideASpanWarnsAndStaysUnsmoothed) {
    codes[0] = 0;
    s->current->data.period_of_frame[1] = 1;
    s->current->join_valid = 1;
    // Large enough to show at once: a span of one mark has weight 0.5, which would add 15000 to
    // each entry if the unvoiced mark were smoothed.
    for (int32_t& v : s->current->join_delta) v = 30000;
    s->smooth_start = 1;
    s->smooth_end = 0;
    set_marks({8}, {1});
    synth_overlap_add(s, 1);
    EXPECT_EQ(warnings.text, "Smooth Panic! Stay cool");
    EXPECT_EQ(ola(), forward(1));
}

TEST_F(OverlapAdd, ClipsToTheSampleLimitTruncatingTheRest) {
    // The limit is tested on the float before truncation: 32765.5 would truncate to 32765 anyway,
    // yet it counts as saturated. An infinity is clipped like any other large value, unlike a
    // not-a-number.
    struct Case {
        float value;
        int16_t sample;
        int saturated;
    } cases[] = {
        {32765.0f, 32765, 0},  {-32765.0f, -32765, 0}, {12.9f, 12, 0},         {-12.9f, -12, 0},
        {32765.5f, 32765, 1},  {-32765.5f, -32765, 1}, {1e30f, 32765, 1},      {-INFINITY, -32765, 1},
        {32766.0f, 32765, 1},  {-0.99f, 0, 0},
    };
    std::vector<int16_t> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Cleared by hand because synth_emit_samples only raises the flag; the warning and the
        // reset belong to synth_overlap_add.
        s->saturated = 0;
        s->ola_buffer[0] = c.value;
        synth_emit_samples(s, 1, 0);
        EXPECT_EQ(s->saturated, c.saturated);
        expected.push_back(c.sample);
    }
    EXPECT_EQ(written(), expected);

    // A whole block of 2P = 8 goes through the wide path: each value at each position, zeros around it.
    for (const Case& c : cases) {
        for (int position = 0; position < 8; ++position) {
            SCOPED_TRACE(testing::Message() << c.value << " at " << position);
            for (float& v : s->ola_buffer) v = 0.0f;
            s->ola_buffer[position] = c.value;
            s->saturated = 0;
            synth_emit_samples(s, 8, 0);
            EXPECT_EQ(s->saturated, c.saturated);
            std::vector<int16_t> block(8, 0);
            block[static_cast<std::size_t>(position)] = c.sample;
            // The expectation keeps growing across both loops: 10 single samples, then 10 values
            // at 8 positions in blocks of 8, which makes 650.
            expected.insert(expected.end(), block.begin(), block.end());
        }
    }
    EXPECT_EQ(written(), expected);
}

TEST_F(OverlapAdd, SaturationWarnsOncePerMark) {
    // Three samples clip within the first hop of 4, yet they give one warning.
    s->ola_buffer[0] = 40000.0f;
    s->ola_buffer[1] = -40000.0f;
    s->ola_buffer[2] = 33000.0f;
    set_marks({4, 8, 12}, {1, 1, 1});
    synth_overlap_add(s, 1);
    EXPECT_EQ(s->saturated, 0);
    synth_overlap_add(s, 2);  // only the window's own small values: no clipping
    // Set after mark 2 because the slide would have moved it. It is the fourth sample of the third
    // hop, so it comes out as sample 8 + 3 = 11.
    s->ola_buffer[3] = -50000.0f;
    synth_overlap_add(s, 3);
    EXPECT_EQ(warnings.text, "Saturation on a-b\nSaturation on a-b\n");
    std::vector<int16_t> samples = written();
    ASSERT_EQ(samples.size(), 12u);
    EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 3), (std::vector<int16_t>{32765, -32765, 32765}));
    EXPECT_EQ(samples[11], -32765);
}

TEST_F(OverlapAdd, ZeroVolumeGivesSilenceOfTheNormalLength) {
    synth_set_volume_ratio(s, 0.0f);
    // The last hop of 12 is longer than the accumulator, so the 20 zeros come both from windows
    // scaled to nothing and from the silence written between marks.
    set_marks({4, 8, 20}, {1, 2, 3});
    for (int k = 1; k <= 3; ++k) synth_overlap_add(s, k);
    EXPECT_EQ(written(), std::vector<int16_t>(20, 0));
    EXPECT_EQ(ola(), std::vector<float>(8, 0.0f));
}

TEST_F(OverlapAdd, VolumeBeyondFloatRangeStops) {
    EXPECT_TRUE(fails_with(
        [&] {
            synth_set_volume_ratio(s, INFINITY);  // the window's first entry is inf * 0
            // Two marks are needed: the first delivers the zeros that were there before its window
            // was added, and only the second reaches the not-a-number which that window left at
            // entry 0.
            set_marks({4, 8}, {1, 1});
            synth_overlap_add(s, 1);
            synth_overlap_add(s, 2);
        },
        -22, "a-b Concat : PANIC, samples out of range, check your volume\n"));
}

// A not-a-number stops the run wherever it stands: alone, and at each position of a whole block,
// before any sample of the block is delivered.
TEST_F(OverlapAdd, NotANumberAnywhereStops) {
    for (int count : {1, 8}) {
        for (int position = 0; position < count; ++position) {
            SCOPED_TRACE(testing::Message() << position << " of " << count);
            for (float& v : s->ola_buffer) v = 0.0f;
            s->ola_buffer[position] = NAN;
            EXPECT_TRUE(fails_with([&] { synth_emit_samples(s, count, 0); }, -22,
                                   "a-b Concat : PANIC, samples out of range, check your volume\n"));
        }
    }
    // Even with the not-a-number in the last of eight places, the seven good samples before it are
    // held back.
    EXPECT_EQ(written(), std::vector<int16_t>());
    EXPECT_EQ(static_cast<int64_t>(s->delivered), 0);
}

TEST_F(OverlapAdd, FramePeriodsBeyondTheLoadedOnesStop) {
    // Period 2 alone would still be in range; it is the second period of the unvoiced frame that
    // goes beyond the count.
    s->current->data.period_count = 2;
    codes[1] = 0;  // frame 2 unvoiced needs stored periods 2 and 3
    // The message takes its names from the phones, not from the diphone's info, which would give
    // a-b.
    s->current->left_phone = flat_phone("x", 10.0f, 100.0f);
    s->current->right_phone = flat_phone("y", 10.0f, 100.0f);
    set_marks({4}, {2});
    EXPECT_TRUE(fails_with([&] { synth_overlap_add(s, 1); }, -31, "PANIC when reading phone x-y\n"));
}

// A sink that asks to stop gets nothing more: the rest of the block and the silence after it are
// dropped, and the count holds what the sink was given.
TEST_F(OverlapAdd, SinkThatAsksToStopEndsTheSilence) {
    // At 16000 Hz ten milliseconds are 160 samples, so a block of 8 is one delivery. A count of 0
    // makes no delivery, so in the second case the sink stops at the second block of silence.
    struct Case {
        const char* name;
        int count, silence, stop_at;
        int32_t written;
    } cases[] = {
        {"at the block", 8, 1000000, 1, 5 + 8},
        {"inside the silence", 0, 3 * 8 + 5, 2, 5 + 8 + 8},
        {"never", 3, 2 * 8 + 1, 0, 5 + 3 + 2 * 8 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(4);
        stop_at_delivery = c.stop_at;
        // Starting at 5 shows that the count is added to and not set anew.
        s->delivered = 5;
        synth_emit_samples(s, c.count, c.silence);
        EXPECT_EQ(static_cast<int64_t>(s->delivered), c.written);
        EXPECT_EQ(static_cast<int32_t>(written().size()), c.written - 5);
        EXPECT_EQ(s->stopped, c.stop_at != 0 ? 1 : 0);
        // A stop outlasts the call: another 8 samples and 8 zeros add nothing after it, but 16 in
        // the case that never stops.
        synth_emit_samples(s, 8, 8);
        EXPECT_EQ(static_cast<int64_t>(s->delivered), c.written + (c.stop_at != 0 ? 0 : 16));
    }
}

TEST_F(OverlapAdd, RaisedCancelFlagHoldsBackTheNextDelivery) {
    make(16, 1000);  // chunks of 10 ms are 10 samples, a block of 2P is 32
    for (int i = 0; i < 32; ++i) s->ola_buffer[i] = static_cast<float>(i);
    std::atomic<int> cancel{0};
    synth_set_cancel_flag(s, &cancel);
    synth_emit_samples(s, 32, 0);
    EXPECT_EQ(static_cast<int64_t>(s->delivered), 32);
    // The synthesizer reads the flag through the pointer it was given, so raising it takes effect
    // without setting it again. Both the block and the 100 zeros are then held back.
    cancel = 1;
    synth_emit_samples(s, 32, 100);
    EXPECT_EQ(static_cast<int64_t>(s->delivered), 32);
    EXPECT_EQ(s->stopped, 1);
    EXPECT_EQ(written().size(), 32u);
}

TEST_F(OverlapAdd, DeliveriesNeverExceedTenMilliseconds) {
    make(16, 1000);
    for (int i = 0; i < 32; ++i) s->ola_buffer[i] = static_cast<float>(i + 1);
    // The silence of 45 is one block of 2P = 32 and a rest of 13, all longer than the 10 samples
    // allowed, so signal and silence both have to be split.
    synth_emit_samples(s, 32, 32 + 13);
    std::vector<int16_t> expected;
    for (int i = 0; i < 32; ++i) expected.push_back(static_cast<int16_t>(i + 1));
    expected.resize(32 + 32 + 13, 0);
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(static_cast<int64_t>(s->delivered), 32 + 32 + 13);
    for (int size : delivery_sizes) {
        // An empty delivery is ruled out too, so a split that comes out even must not end with a
        // call for zero samples.
        EXPECT_GT(size, 0);
        EXPECT_LE(size, 10);
    }
}

TEST_F(OverlapAdd, SilenceInBlocksOfTwoPeriods) {
    s->ola_buffer[0] = 7.0f;
    // The 19 zeros are two blocks of 8 and a rest of 3, following the one sample taken from the
    // accumulator.
    synth_emit_samples(s, 1, 2 * 8 + 3);
    std::vector<int16_t> expected(1 + 19, 0);
    expected[0] = 7;
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(static_cast<int64_t>(s->delivered), 20);
}
