// Synthesizer state: creation over a database, the window with the volume folded in, the voice
// frequency ratio, and the refusal of databases the arithmetic cannot serve.
#include <cmath>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "engine_fixture.h"

namespace {

using SynthesizerTest = EngineTest;

std::vector<float> entries(const float* buffer, int count) { return std::vector<float>(buffer, buffer + count); }

}  // namespace

TEST_F(SynthesizerTest, NewSynthesizerHasUnitWindowAndDatabaseRate) {
    make(4, 22050);
    EXPECT_EQ(s->voice_freq, 22050);
    EXPECT_EQ(s->voice_ratio, 1.0f);
    EXPECT_EQ(s->smooth_end, 1000);
    EXPECT_EQ(s->smoothing, 1);
    EXPECT_EQ(s->time_carry, 0);
    EXPECT_EQ(static_cast<int64_t>(s->delivered), 0);
    // Periodic Hann of 8: 0 at 0, the gain at P, formed as 0.5 * g * (1 - cos((2i * pi) / 8)).
    std::vector<float> expected;
    for (int i = 0; i < 8; ++i) {
        expected.push_back(static_cast<float>(0.5 * (1.0 - std::cos((2.0 * i * 3.14159265358979323846) / 8))));
    }
    EXPECT_EQ(entries(s->window, 8), expected);
    EXPECT_EQ(s->window[0], 0.0f);
    EXPECT_EQ(s->window[4], 1.0f);
    EXPECT_EQ(s->window[2], 0.5f);
}

TEST_F(SynthesizerTest, VolumeRatioRebuildsOnlyTheUsedWindow) {
    make(4);
    const std::vector<float> unit = entries(s->window, 8);
    s->window[8] = 42.0f;
    synth_set_volume_ratio(s, 2.0f);
    EXPECT_EQ(synth_get_volume_ratio(s), 2.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s->window[i], 2.0f * unit[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(s->window[8], 42.0f);
    synth_set_volume_ratio(s, 0.0f);
    EXPECT_EQ(entries(s->window, 8), std::vector<float>(8, 0.0f));
}

TEST(SynthMakeWindow, ShortestAndLongestWindows) {
    float two[2];
    synth_make_window(two, 2, 3.0f);
    EXPECT_EQ(two[0], 0.0f);
    EXPECT_EQ(two[1], 3.0f);  // 1 - cos(pi) is exactly 2

    std::vector<float> longest(WINDOW_CAPACITY + 1, -1.0f);
    synth_make_window(longest.data(), WINDOW_CAPACITY, 1.0f);
    EXPECT_EQ(longest[200], 1.0f);
    EXPECT_EQ(longest[0], 0.0f);
    EXPECT_GT(longest[399], 0.0f);
    EXPECT_EQ(longest[400], -1.0f);
}

TEST_F(SynthesizerTest, VoiceRatioIsFrequencyOverDatabaseRate) {
    make(8, 16000);
    synth_set_voice_freq(s, 16000);
    EXPECT_EQ(s->voice_ratio, 1.0f);
    synth_set_voice_freq(s, 32000);
    EXPECT_EQ(synth_get_voice_freq(s), 32000);
    EXPECT_EQ(s->voice_ratio, 2.0f);
    synth_set_voice_freq(s, 11025);
    EXPECT_EQ(s->voice_ratio, static_cast<float>(11025.0 / 16000));
}

namespace {

// A synthesizer over an index that holds a-b and, when asked, the silence diphone _-_.
class ResetTest : public EngineTest {
public:
    DiphoneIndex* index = nullptr;
    char silence[2] = "_";

    void build(bool with_silence) {
        make(4);
        index = diphone_index_new(2);
        diphone_index_insert(index, diphone_info_new(checked_strdup("a"), checked_strdup("b")));
        if (with_silence) diphone_index_insert(index, diphone_info_new(checked_strdup("_"), checked_strdup("_")));
        db.index = index;
        db.default_phoneme = silence;
    }
    void TearDown() override {
        EngineTest::TearDown();
        diphone_index_free(index);
    }
};

}  // namespace

TEST_F(ResetTest, PutsTheSilenceDiphoneInNextAndReleasesEveryPhoneOnce) {
    build(true);
    Phone* shared = phone_new("b", 50.0f);
    s->current->left_phone = phone_new("a", 50.0f);
    s->current->right_phone = shared;
    s->next->left_phone = shared;
    s->next->right_phone = phone_new("c", 50.0f);
    for (float& v : s->ola_buffer) v = 3.0f;
    s->time_carry = 33;
    s->smooth_end = 3;
    s->delivered = 9;
    s->stopped = 1;

    for (int round = 0; round < 2; ++round) {  // twice in a row: nothing is released twice
        SCOPED_TRACE(round);
        EXPECT_EQ(synth_reset(s), 1);
        EXPECT_EQ(s->current->data.info, nullptr);
        EXPECT_EQ(s->current->left_phone, nullptr);
        EXPECT_EQ(s->current->right_phone, nullptr);
        ASSERT_NE(s->next->data.info, nullptr);
        EXPECT_STREQ(s->next->data.info->left, "_");
        EXPECT_STREQ(s->next->data.info->right, "_");
        EXPECT_EQ(s->next->left_phone, nullptr);
        ASSERT_NE(s->next->right_phone, nullptr);
        EXPECT_STREQ(s->next->right_phone->name, "");
        EXPECT_EQ(s->next->right_phone->duration, 0.0f);
        EXPECT_EQ(s->next->right_phone->point_count, 0);
        EXPECT_EQ(s->next->left_length, 0);
        EXPECT_EQ(std::vector<float>(s->ola_buffer, s->ola_buffer + WINDOW_CAPACITY),
                  std::vector<float>(WINDOW_CAPACITY, 0.0f));
        EXPECT_EQ(s->time_carry, 33);
        EXPECT_EQ(s->smooth_end, 3);
        EXPECT_EQ(static_cast<int64_t>(s->delivered), 9);
        EXPECT_EQ(s->stopped, 0);
    }
}

TEST_F(ResetTest, MissingSilenceDiphoneStopsAtReset) {
    build(false);  // synth_new over this database went through: the check belongs to reset
    EXPECT_TRUE(fails_with([&] { synth_reset(s); }, -43, "_-_ PANIC with _!\n"));
}

TEST_F(ResetTest, SilenceDiphoneOfAResetMapsToNothingEvenWhenVoiced) {
    // A chunk that begins with a flush synthesizes the reset's silence diphone, whose right phone is
    // the empty phone without pitch points: it must place no mark and consult no contour.
    build(true);
    synth_reset(s);
    DiphoneInfo* silence_info = s->next->data.info;
    silence_info->boundary = 4;
    silence_info->frame_count = 2;
    silence_info->first_frame = 40;
    set_codes(40, {2, 2});
    std::swap(s->current, s->next);
    synth_map_periods(s);
    EXPECT_EQ(s->current->mark_count, 0);
    EXPECT_EQ(s->time_carry, 0);
}
