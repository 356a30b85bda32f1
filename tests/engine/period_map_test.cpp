// Period mapping: the pitch period at a position, mark placement with the time carry, and the join
// preparation (estimated first frame, difference vector, smoothing spans).
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using PeriodMap = EngineTest;

// The current diphone of the worked example: B = 800, F = 10, P = 160, all frames stable voiced.
void example_diphone(EngineTest& t, DiphoneInfo& info, int left_length, int right_length, float pitch) {
    info.boundary = 800;
    info.frame_count = 10;
    t.set_codes(info.first_frame, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    DiphoneSegment* d = t.s->current;
    d->left_length = left_length;
    d->right_length = right_length;
    d->left_phone = EngineTest::flat_phone("a", 200.0f, pitch);
    d->right_phone = EngineTest::flat_phone("b", 100.0f, pitch);
}

std::vector<int> marks(const Synthesizer* s, const int* field) {
    return std::vector<int>(field + 1, field + 1 + s->current->mark_count);
}

}  // namespace

TEST_F(PeriodMap, ConstantPitchGivesTruncatedPeriods) {
    make(160);
    DiphoneSegment* d = s->current;
    d->left_length = 0;
    d->right_phone = flat_phone("b", 100.0f, 100.0f);
    EXPECT_EQ(synth_period_length_at(d, 0, 16000), 160);
    d->right_phone->points[0].frequency = 110.0f;
    EXPECT_EQ(synth_period_length_at(d, 500, 16000), 145);  // 145.45
}

TEST_F(PeriodMap, PitchFollowsTheContourOfEachHalf) {
    make(160);
    DiphoneSegment* d = s->current;
    d->left_length = 1600;  // q = 100 ms: the left half is the last 100 ms of a 100 ms phone
    d->left_phone = phone_new("a", 100.0f);
    phone_add_point(d->left_phone, 0.0f, 100.0f);
    phone_add_point(d->left_phone, 100.0f, 200.0f);
    d->right_phone = phone_new("b", 100.0f);
    phone_add_point(d->right_phone, 0.0f, 200.0f);
    phone_add_point(d->right_phone, 50.0f, 100.0f);
    struct Case {
        const char* name;
        int position;
        int period;
    } cases[] = {
        {"left start", 0, 160},           // e = 0: 100 Hz
        {"left middle", 800, 106},        // e = 50: 150 Hz, 106.67
        {"left end", 1599, 80},           // e = 99.94: 199.94 Hz, 80.02
        {"right start", 1600, 80},        // e = 0: 200 Hz
        {"right interpolated", 2000, 106},  // e = 25: 150 Hz
        {"right past last point", 4000, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(synth_period_length_at(d, c.position, 16000), c.period);
    }
}

TEST_F(PeriodMap, LeftHalfBeyondItsPhoneUsesTheLastPoint) {
    // left_length 17 at 16 kHz: q = 1 ms, so position 16 (t = 1) reaches the phone's end (e = 100).
    make(160);
    DiphoneSegment* d = s->current;
    d->left_length = 17;
    d->left_phone = phone_new("a", 100.0f);
    phone_add_point(d->left_phone, 0.0f, 100.0f);
    phone_add_point(d->left_phone, 150.0f, 400.0f);  // beyond the phone: not interpolated towards
    EXPECT_EQ(synth_period_length_at(d, 16, 16000), 40);
    EXPECT_EQ(synth_period_length_at(d, 15, 16000), 53);  // e = 99.9375: interpolated, 299.875 Hz
}

TEST_F(PeriodMap, MillisecondsOfTheLeftHalfAreWholeNumbersAt22050) {
    // s = 22, not 22.05: a left half of 11025 samples counts as q = 501 ms, while t is exact.
    make(160, 22050);
    DiphoneSegment* d = s->current;
    d->left_length = 11025;
    d->right_phone = phone_new("b", 100.0f);
    phone_add_point(d->right_phone, 0.0f, 100.0f);
    phone_add_point(d->right_phone, 2.0f, 300.0f);
    // Position 11047: t = 500.998 ms, e = t - 501 < 0, so 0: 100 Hz. With q = 500, e would be 0.998.
    EXPECT_EQ(synth_period_length_at(d, 11047, 22050), 220);
    // Position 11091: t = 502.993 ms, e = 1.993: 299.3 Hz -> 73.67.
    EXPECT_EQ(synth_period_length_at(d, 11091, 22050), 73);
}

TEST_F(PeriodMap, WorkedExampleOf24Marks) {
    make(160);
    example_diphone(*this, current_info, 1600, 800, 160.0f);  // 160 Hz: a period of 100 samples
    EXPECT_EQ(synth_map_periods(s), 1);
    std::vector<int> positions;
    for (int p = 100; p <= 2400; p += 100) positions.push_back(p);
    EXPECT_EQ(marks(s, s->mark_position), positions);
    EXPECT_EQ(marks(s, s->mark_frame),
              (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 7, 7, 8, 9, 9, 10, 10}));
    EXPECT_EQ(s->mark_frame[0], 1);
    EXPECT_EQ(s->mark_frame[25], 0);
    EXPECT_EQ(s->time_carry, 0);
    EXPECT_EQ(s->current->left_length, 1600);
}

TEST_F(PeriodMap, ShortDiphoneGetsNoMarkAndCarriesItsLength) {
    make(160);
    example_diphone(*this, current_info, 50, 50, 100.0f);
    Phone* left = s->current->left_phone;
    left->duration = 10.0f;  // q = 3 ms, so the left half begins at T = 7 ms
    left->points[0].position = 5.0f;
    phone_add_point(left, 80.0f, 120.0f);  // at 8 ms
    s->time_carry = 7;
    synth_map_periods(s);
    EXPECT_EQ(s->current->mark_count, 0);
    EXPECT_EQ(s->mark_frame[1], 0);
    EXPECT_EQ(s->time_carry, 107);           // 7 + 50 + 50 - 0
    EXPECT_EQ(s->current->left_length, 57);  // the carry lengthens the left half
    EXPECT_EQ(left->points[0].position, 5.0f);  // before T: kept
    EXPECT_EQ(left->points[1].position, static_cast<float>((8.0 - 7.0) * 57 / 50 + 7.0));
}

TEST_F(PeriodMap, LeftLengthZeroStartsAtTheBoundaryWithoutTheCarry) {
    make(160);
    example_diphone(*this, current_info, 0, 800, 160.0f);
    s->time_carry = 50;
    synth_map_periods(s);
    EXPECT_EQ(marks(s, s->mark_position), (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800}));
    EXPECT_EQ(marks(s, s->mark_frame), (std::vector<int>{6, 7, 7, 8, 9, 9, 10, 10}));
    EXPECT_EQ(s->current->left_length, 0);
    EXPECT_EQ(s->time_carry, 50);
}

TEST_F(PeriodMap, UnvoicedFramesAdvanceByOnePeriodWhateverThePitch) {
    make(160);
    example_diphone(*this, current_info, 1600, 800, 50.0f);  // 50 Hz would be 320 samples
    set_codes(0, {0, 1, 0, 1, 0, 0, 1, 0, 0, 1});
    synth_map_periods(s);
    std::vector<int> positions;
    for (int p = 160; p <= 2400; p += 160) positions.push_back(p);
    EXPECT_EQ(marks(s, s->mark_position), positions);
    EXPECT_EQ(s->time_carry, 0);
}

TEST_F(PeriodMap, BadPitchStopsWithThePitchPanic) {
    struct Case {
        const char* name;
        float pitch;
    } cases[] = {{"zero", 0.0f}, {"negative", -100.0f}, {"not a number", __builtin_nanf("")}, {"tiny", 1e-30f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(160);
        example_diphone(*this, current_info, 1600, 800, c.pitch);
        EXPECT_TRUE(fails_with([&] { synth_map_periods(s); }, -22, "a-b Concat : PANIC, check your pitch :-)\n"));
    }
}

TEST_F(PeriodMap, LengthsBeyondThe32BitAxisStop) {
    make(160);
    example_diphone(*this, current_info, 2147483000, 800, 100.0f);
    s->time_carry = 1000;
    EXPECT_TRUE(fails_with([&] { synth_map_periods(s); }, -22, "a-b Concat : PANIC, check your pitch :-)\n"));
}

// Refused as the loader refuses such a file: its message, which ends with the home page the build sets.
TEST_F(PeriodMap, RatesBelow1000HzAreRefused) {
    std::string loader_refusal;
    try {
        database_cannot_decode();
    } catch (const FatalError& failure) {
        loader_refusal = failure.message;
    }
    const std::string first_line = "This program can't decode your database\n";
    ASSERT_EQ(loader_refusal.substr(0, first_line.size()), first_line);
    make(160);
    s->current->left_length = 0;
    s->current->right_phone = flat_phone("b", 100.0f, 100.0f);
    for (int rate : {999, 0}) {
        SCOPED_TRACE(rate);
        EXPECT_TRUE(fails_with([&] { synth_period_length_at(s->current, 0, rate); }, -60, loader_refusal));
    }
    EXPECT_EQ(synth_period_length_at(s->current, 0, 1000), 10);
}

// Join preparation over P = 4: current's last mark plays frame 2, next's first mark is estimated.
class JoinTest : public EngineTest {
protected:
    void SetUp() override {
        small_current(4);
        for (int i = 0; i < 16; ++i) s->current->data.samples[i] = static_cast<int16_t>(1000 * (i + 1));
        set_marks({4, 8}, {1, 2});

        next_info.boundary = 8;
        next_info.frame_count = 4;
        set_codes(32, {2, 2, 2, 2});
        identity_periods(s->next, 4, 4);
        for (int i = 0; i < 16; ++i) s->next->data.samples[i] = static_cast<int16_t>(-7 * i);
        s->next->left_length = 12;
        s->next->left_phone = flat_phone("b", 100.0f, 2000.0f);  // g = 8 samples
        s->current->right_phone = s->next->left_phone;          // shared, released through current
        for (int32_t& v : s->next->join_delta) v = 12345;
    }

    // join_delta[i] = window[i] * (current's period u - next's period v), truncated, both halves.
    std::vector<int32_t> expected_delta(int u, int v) const {
        std::vector<int32_t> delta;
        for (int i = 0; i < 8; ++i) {
            int m = i % 4;
            int difference = s->current->data.samples[(u - 1) * 4 + m] - s->next->data.samples[(v - 1) * 4 + m];
            delta.push_back(static_cast<int32_t>(static_cast<double>(s->window[i]) * difference));
        }
        return delta;
    }
    std::vector<int32_t> delta() const { return std::vector<int32_t>(s->next->join_delta, s->next->join_delta + 8); }
};

TEST_F(JoinTest, DifferenceBetweenLastPeriodAndEstimatedFirstFrame) {
    // k = ceil((8 / 4) / (12 / 8)) = ceil(1.33) = 2; current's last mark plays frame 2.
    s->next->data.period_of_frame[2] = 3;  // frame 2 of next is its stored period 3
    synth_prepare_join(s);
    EXPECT_EQ(s->next->join_valid, 1);
    EXPECT_EQ(delta(), expected_delta(2, 3));
    EXPECT_EQ(delta()[1], static_cast<int32_t>(static_cast<double>(s->window[1]) * (6000 + 63)));
    EXPECT_EQ(delta()[0], 0);  // the window starts at 0
}

// A volume that makes a windowed difference unrepresentable in 32 bits stops before it is converted,
// whichever entry of the window it falls on.
TEST_F(JoinTest, ADifferenceBeyond32BitsStops) {
    s->next->data.period_of_frame[2] = 3;
    synth_set_volume_ratio(s, 1e6f);  // window entries up to 1e6 times differences of thousands
    EXPECT_TRUE(fails_with([&] { synth_prepare_join(s); }, -22,
                           "a-b Concat : PANIC, samples out of range, check your volume\n"));
    synth_set_volume_ratio(s, 100.0f);  // the same join within range
    synth_prepare_join(s);
    EXPECT_EQ(delta(), expected_delta(2, 3));
}

TEST_F(JoinTest, LeftLengthZeroUsesTheFrameBeforeTheDiphone) {
    s->next->left_length = 0;
    codes[31] = 3;  // the last frame of the diphone stored before next: voiced
    synth_prepare_join(s);
    EXPECT_EQ(s->next->join_valid, 1);
    EXPECT_EQ(delta(), expected_delta(2, 1));  // period_of_frame[0] is 1
}

TEST_F(JoinTest, UnvoicedOrMissingFramesLeaveTheJoinInvalid) {
    struct Case {
        const char* name;
        int left_length;
        int first_frame;
        int current_last_code;
    } cases[] = {
        {"frame before first_frame 0", 0, 0, 2},  // no frame there: unvoiced
        {"k beyond next's frames", 1, 32, 2},  // k = ceil(2 / (1 / 8)) = 16 > 4
        {"current's last frame unvoiced", 12, 32, 1},
        {"k negative", -1, 32, 2},  // ceil((4 / 4) / (-1 / 8)) = -8
    };
    codes[31] = 2;  // the frame before next at 32 is voiced: only the rule of each case refuses
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->next->left_length = c.left_length;
        next_info.first_frame = c.first_frame;
        codes[1] = static_cast<uint8_t>(c.current_last_code);
        s->next->join_valid = 1;
        synth_prepare_join(s);
        EXPECT_EQ(s->next->join_valid, 0);
        EXPECT_EQ(delta(), std::vector<int32_t>(8, 12345));
    }
}

TEST_F(JoinTest, PeriodsBeyondWhatWasLoadedAreNotCompared) {
    s->next->data.period_count = 2;  // frame 2 would be stored period 2 of 2: fine
    s->next->data.period_of_frame[2] = 3;
    synth_prepare_join(s);
    EXPECT_EQ(s->next->join_valid, 0);
}

TEST_F(JoinTest, SmoothingSpansCountVoicedMarksOnEachSide) {
    // Ten marks on ten frames of P = 4, boundary after frame 5.
    current_info.boundary = 20;
    current_info.frame_count = 10;
    identity_periods(s->current, 10, 10);
    set_marks({4, 8, 12, 16, 20, 24, 28, 32, 36, 40}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    struct Case {
        const char* name;
        std::vector<int> codes;
        int next_first_code;
        int previous_end;
        int start, end;
    } cases[] = {
        {"stable runs then a transition", {2, 2, 2, 3, 2, 2, 2, 3, 2, 2}, 2, 1000, 4, 3},
        {"start bounded by previous end", {2, 2, 2, 3, 2, 2, 2, 3, 2, 2}, 2, 2, 2, 3},
        {"next starts in transition", {2, 2, 2, 3, 2, 2, 2, 3, 2, 2}, 3, 1000, 4, 0},
        {"at most five", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 2, 1000, 5, 5},
        {"unvoiced ends", {0, 2, 2, 2, 2, 2, 2, 2, 2, 1}, 2, 1000, 0, 0},
        {"transition first is not counted", {3, 2, 2, 2, 2, 2, 2, 2, 2, 3}, 2, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 10; ++i) codes[i] = static_cast<uint8_t>(c.codes[static_cast<std::size_t>(i)]);
        codes[32] = static_cast<uint8_t>(c.next_first_code);
        s->smooth_end = c.previous_end;
        synth_prepare_join(s);
        EXPECT_EQ(s->smooth_start, c.start);
        EXPECT_EQ(s->smooth_end, c.end);
    }
}

TEST_F(JoinTest, SpansOfShortDiphones) {
    // n = 0.5 N + 1: at most N / 2 marks per side, none for N = 0 or 1.
    current_info.boundary = 8;
    struct Case {
        std::vector<int> positions, frames;
        int start, end;
    } cases[] = {
        {{}, {}, 0, 0},
        {{4}, {1}, 0, 0},
        {{4, 8, 12}, {1, 2, 3}, 1, 1},
        {{4, 8, 12, 16}, {1, 2, 3, 4}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.positions.size());
        s->mark_position[0] = 0;
        s->mark_frame[0] = 1;
        std::size_t j = 0;
        for (; j < c.positions.size(); ++j) {
            s->mark_position[j + 1] = c.positions[j];
            s->mark_frame[j + 1] = c.frames[j];
        }
        s->mark_frame[j + 1] = 0;
        s->current->mark_count = static_cast<int32_t>(j);
        s->smooth_end = 1000;
        synth_prepare_join(s);
        EXPECT_EQ(s->smooth_start, c.start);
        EXPECT_EQ(s->smooth_end, c.end);
    }
}
