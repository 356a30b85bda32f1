// Diphone sequencing: the pipeline of two segments, the split of the shared phone, unknown diphones,
// the voice ratio, and the synthesis loop's handling of a leading flush and of the reset signal.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/diphone_index.h"
#include "base/diagnostics.h"
#include "engine/synthesizer.h"
#include "phonetic/parser.h"
#include "phonetic/phone.h"

namespace {

constexpr int RATE = 16000;
constexpr int PERIOD = 160;
constexpr int FRAMES = 10;

// The parser's side, scripted: each step hands out a phone or returns a status. A step may raise
// the reset flag as its phone is handed out, as a signal arriving during the read would.
struct Step {
    int status;
    Phone* phone;
    bool raise_reset;
};
std::vector<Step> script;
std::size_t script_at = 0;
volatile std::sig_atomic_t reset_flag = 0;

int scripted_next_phone(PhoParser*, Phone** phone) {
    if (script_at >= script.size()) return PARSE_END;
    const Step& step = script[script_at++];
    if (step.raise_reset) reset_flag = 1;
    if (step.status == PARSE_PHONE) *phone = step.phone;
    return step.status;
}
void no_op(PhoParser*) {}

Step phone(const char* name, float duration, bool raise_reset = false) {
    Phone* p = phone_new(name, duration);
    phone_add_point(p, 0.0f, 100.0f);
    return Step{PARSE_PHONE, p, raise_reset};
}
Step status(int value) { return Step{value, nullptr, false}; }

// Every frame its own stored period, all of them one ramp; the whole segment is filled, so an
// unvoiced frame's second period is defined too.
std::vector<std::string> fetched_names;  // the names each fetch was given for its message

void fetch_ramp(Database*, DiphoneData* data, const char* left, const char* right) {
    fetched_names.push_back(std::string(left) + "-" + right);
    int frames = data->info->frame_count;
    data->period_count = static_cast<uint8_t>(frames + 1);
    for (int i = 0; i <= frames; ++i) data->period_of_frame[i] = static_cast<uint8_t>(i == 0 ? 1 : i);
    for (int s = 0; s < SEGMENT_SAMPLES; ++s) data->samples[s] = static_cast<int16_t>((s % PERIOD) * 40 - 3000);
}

class Sequencing : public ::testing::Test {
protected:
    void SetUp() override {
        reset_flag = 0;
        fetched_names.clear();
        script.clear();
        script_at = 0;
        const char* names[] = {"_", "a", "b", "c", "x", "z"};
        std::vector<DiphoneInfo*> infos;
        for (const char* left : names)
            for (const char* right : names) {
                DiphoneInfo* info = diphone_info_new(checked_strdup(left), checked_strdup(right));
                info->boundary = 800;
                info->frame_count = FRAMES;
                info->first_frame = static_cast<int32_t>(infos.size()) * FRAMES;
                info->sample_offset = 0;
                infos.push_back(info);
            }
        auto set_boundary = [&](const char* left, const char* right, int16_t boundary) {
            for (DiphoneInfo* info : infos)
                if (diphone_info_matches(info, left, right)) info->boundary = boundary;
        };
        set_boundary("a", "b", 1200);  // with _-a's right half of 800: the shares of a are 800 : 1200
        set_boundary("_", "z", FRAMES * PERIOD);  // no right half
        set_boundary("z", "b", 0);                // no left half
        std::memset(&database, 0, sizeof database);
        database.index = diphone_index_new(static_cast<int16_t>(infos.size()));
        for (DiphoneInfo* info : infos) diphone_index_insert(database.index, info);
        database.default_phoneme = checked_strdup("_");
        database.sample_rate = RATE;
        database.period_length = PERIOD;
        database.frame_count = static_cast<int32_t>(infos.size()) * FRAMES;
        // Silence halves unvoiced, every other half voiced.
        for (const char* left : names)
            for (const char* right : names)
                for (int i = 0; i < FRAMES; ++i) codes.push_back(std::strcmp(i < FRAMES / 2 ? left : right, "_") == 0 ? 0 : 2);
        database.frame_codes = codes.data();
        database.fetch = fetch_ramp;
        parser = PhoParser{nullptr, no_op, no_op, scripted_next_phone};
        out = std::tmpfile();
        start();
    }
    void TearDown() override {
        synth_free(synthesizer);
        for (std::size_t i = script_at; i < script.size(); ++i)
            if (script[i].phone != nullptr) phone_free(script[i].phone);
        diphone_index_free(database.index);
        std::free(database.default_phoneme);
        std::fclose(out);
        reset_flag = 0;
    }
    std::string output() {
        std::fflush(out);
        std::rewind(out);
        std::string bytes;
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0) bytes.append(chunk, n);
        return bytes;
    }
    void start() {
        synthesizer = synth_new(&database);
        synth_set_parser(synthesizer, &parser);
        synth_set_output(synthesizer, out, 0);
        synth_set_reset_flag(synthesizer, &reset_flag);
        synth_reset(synthesizer);
    }
    static std::string names(const DiphoneSegment* segment) {
        return std::string(segment->data.info->left) + "-" + segment->data.info->right;
    }

    Database database;
    std::vector<uint8_t> codes;
    PhoParser parser;
    Synthesizer* synthesizer = nullptr;
    std::FILE* out = nullptr;
};

TEST_F(Sequencing, EachFetchIsHandedThePhonesItPlays) {
    // The phones' names, not the entry's: after the reset the first diphone's left phone is the
    // unnamed one that opens the chunk, and its entry is _-a.
    script = {phone("a", 100.0f), phone("b", 100.0f), status(PARSE_END)};
    EXPECT_EQ(synth_run(synthesizer), PARSE_END);
    EXPECT_EQ(fetched_names, (std::vector<std::string>{"-a", "a-b"}));
}

TEST_F(Sequencing, FirstPhonePairsTheSilenceWithItAtLengthZero) {
    script = {phone("a", 100.0f)};
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    EXPECT_EQ(names(synthesizer->current), "_-_");
    EXPECT_EQ(names(synthesizer->next), "_-a");
    EXPECT_EQ(synthesizer->current->right_length, 0);
    EXPECT_EQ(synthesizer->next->left_length, 0);
    EXPECT_EQ(synthesizer->next->left_phone, synthesizer->current->right_phone);
    EXPECT_EQ(synthesizer->next->right_phone, script[0].phone);
}

TEST_F(Sequencing, SharedPhoneIsSplitInTheProportionOfTheDatabaseHalves) {
    struct Case {
        const char* name;
        const char* shared;
        float duration;
        int32_t right_length;  // of the earlier diphone
        int32_t left_length;   // of the later one
    } cases[] = {
        {"100 ms at 16 kHz, halves 800 and 1200", "a", 100.0f, 640, 960},
        {"zero-length phone", "a", 0.0f, 0, 0},
        {"each share truncated, the two adding up to the phone", "a", 10.01f, 64, 96},
        {"both database halves empty", "z", 100.0f, 0, 0},
        {"a duration beyond any sample count stays defined", "a", 1e30f, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth_reset(synthesizer);
        script = {phone(c.shared, c.duration), phone("b", 50.0f)};
        script_at = 0;
        ASSERT_EQ(synth_next_diphone(synthesizer), 0);
        ASSERT_EQ(synth_next_diphone(synthesizer), 0);
        EXPECT_EQ(names(synthesizer->current), std::string("_-") + c.shared);
        EXPECT_EQ(names(synthesizer->next), std::string(c.shared) + "-b");
        EXPECT_EQ(synthesizer->current->right_length, c.right_length);
        EXPECT_EQ(synthesizer->next->left_length, c.left_length);
    }
}

TEST_F(Sequencing, StatusOfTheParserLeavesThePipelineAlone) {
    script = {phone("a", 100.0f), status(PARSE_FLUSH)};
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    DiphoneSegment* current = synthesizer->current;
    EXPECT_EQ(synth_next_diphone(synthesizer), PARSE_FLUSH);
    EXPECT_EQ(synthesizer->current, current);
    EXPECT_EQ(names(synthesizer->next), "_-a");
}

TEST_F(Sequencing, IgnoredUnknownDiphoneBecomesSilenceAndTheNextStartsFromIt) {
    synth_set_ignore_unknown(synthesizer, 1);
    script = {phone("x", 100.0f), phone("y", 100.0f), phone("z", 100.0f)};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    EXPECT_EQ(names(synthesizer->next), "_-_");
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    EXPECT_EQ(names(synthesizer->next), "_-z");  // not y-z, which is unknown as well
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: x-y unkown, replaced with _-_\n");
}

TEST_F(Sequencing, UnknownDiphoneWithoutRecoveryIsFatal) {
    script = {phone("x", 100.0f), phone("y", 100.0f)};
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    EXPECT_EXIT(synth_next_diphone(synthesizer), ::testing::ExitedWithCode(-63 & 0xFF),
                "^Fatal error: Unkown recovery for x-y segment\n$");

    // With recovery asked for but no silence diphone under the silence's name: both messages.
    synth_set_ignore_unknown(synthesizer, 1);
    std::free(database.default_phoneme);
    database.default_phoneme = checked_strdup("silence");
    EXPECT_EXIT(synth_next_diphone(synthesizer), ::testing::ExitedWithCode(-63 & 0xFF),
                "^Warning: x-y unkown, replaced with _-_\nFatal error: Unkown recovery for x-y segment\n$");
}

TEST_F(Sequencing, VoiceFrequencyStretchesEveryPhone) {
    synth_set_voice_freq(synthesizer, 2 * RATE);
    script = {phone("a", 100.0f), phone("b", 50.0f)};
    Phone* a = script[0].phone;
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    EXPECT_EQ(a->duration, 200.0f);
    EXPECT_EQ(a->points[0].frequency, 50.0f);
    EXPECT_EQ(synthesizer->current->right_length, 1280);
    EXPECT_EQ(synthesizer->next->left_length, 1920);
}

TEST_F(Sequencing, ChunkOpeningWithAFlushSynthesizesLikeOneThatDoesNot) {
    // A first chunk leaves lengths behind in both segments; the leading flush must not revive them.
    auto run_chunks = [&](bool leading_flush) {
        synth_set_smoothing(synthesizer, 0);
        script = {phone("a", 300.0f), phone("b", 300.0f), phone("a", 300.0f), status(PARSE_END)};
        if (leading_flush) script.push_back(status(PARSE_FLUSH));
        for (const char* name : {"a", "b", "c", "a"}) script.push_back(phone(name, 120.0f));
        script.push_back(status(PARSE_END));
        script_at = 0;
        EXPECT_EQ(synth_run(synthesizer), PARSE_END);
        synth_reset(synthesizer);
        EXPECT_EQ(synth_run(synthesizer), PARSE_END);
        EXPECT_EQ(script_at, script.size());
    };
    run_chunks(false);
    int32_t plain_count = synthesizer->samples_written;
    std::string plain = output();
    ASSERT_GT(plain_count, 0);

    synth_free(synthesizer);
    std::fclose(out);
    out = std::tmpfile();
    start();
    run_chunks(true);
    EXPECT_EQ(synthesizer->samples_written, plain_count);
    EXPECT_EQ(output(), plain);
}

TEST_F(Sequencing, ResetDrainsTheChunkWithoutFurtherSamples) {
    // The flag rises as d is read: the diphones finished before that are all that is written.
    script = {phone("a", 100.0f), phone("b", 100.0f), phone("c", 100.0f), status(PARSE_END)};
    EXPECT_EQ(synth_run(synthesizer), PARSE_END);
    int32_t expected = synthesizer->samples_written;
    ASSERT_GT(expected, 0);

    synth_free(synthesizer);
    start();
    script = {phone("a", 100.0f), phone("b", 100.0f), phone("c", 100.0f), phone("a", 100.0f, true),
              phone("b", 100.0f),  phone("c", 100.0f), status(PARSE_FLUSH), phone("a", 100.0f)};
    script_at = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(synth_run(synthesizer), PARSE_FLUSH);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Input Flush Signal\n");
    EXPECT_EQ(reset_flag, 0);
    EXPECT_EQ(synthesizer->samples_written, expected);
    EXPECT_EQ(script_at, script.size() - 1);  // up to the flush, not beyond

    // A signal pending before the chunk takes effect at its first diphone.
    reset_flag = 1;
    synth_reset(synthesizer);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(synth_run(synthesizer), PARSE_END);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Input Flush Signal\n");
    EXPECT_EQ(synthesizer->samples_written, expected);
}

}  // namespace
