// Diphone sequencing: the pipeline of two segments, the split of the shared phone, unknown diphones,
// the voice ratio, the deliveries to the sink, and the synthesis loop's handling of a leading flush,
// of the reset signal and of a stop.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstddef>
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
#include "support/support.h"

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
std::atomic<int> reset_flag{0};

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
        start();
    }
    void TearDown() override {
        synth_free(synthesizer);
        free_unread_phones();
        diphone_index_free(database.index);
        std::free(database.default_phoneme);
        reset_flag = 0;
    }
    // A new synthesizer over the database; the samples and warnings gathered so far are dropped.
    void start() {
        samples.clear();
        deliveries = 0;
        largest_delivery = 0;
        warnings.text.clear();
        synthesizer = synth_new(&database, &warnings.diagnostics);
        synth_set_parser(synthesizer, &parser);
        synth_set_sink(synthesizer, gather, this);
        synth_set_reset_flag(synthesizer, &reset_flag);
        synth_reset(synthesizer);
    }
    // The phones of the script that the synthesizer never took, before the script is replaced.
    void free_unread_phones() {
        for (std::size_t i = script_at; i < script.size(); ++i)
            if (script[i].phone != nullptr) phone_free(script[i].phone);
        script_at = script.size();
    }
    void restart() {
        synth_free(synthesizer);
        start();
    }
    static int gather(void* context, const int16_t* given, int count) {
        auto* test = static_cast<Sequencing*>(context);
        test->samples.insert(test->samples.end(), given, given + count);
        test->largest_delivery = count > test->largest_delivery ? count : test->largest_delivery;
        ++test->deliveries;
        if (test->deliveries == test->cancel_at_delivery) *test->cancel_flag = 1;
        return test->deliveries == test->stop_at_delivery;
    }
    static std::string names(const DiphoneSegment* segment) {
        return std::string(segment->data.info->left) + "-" + segment->data.info->right;
    }

    Database database;
    std::vector<uint8_t> codes;
    PhoParser parser;
    Synthesizer* synthesizer = nullptr;
    WarningLog warnings;
    std::vector<int16_t> samples;  // every sample delivered, in order
    int deliveries = 0;
    int largest_delivery = 0;
    int stop_at_delivery = 0;    // the sink asks to stop after this delivery (from 1; 0: never)
    int cancel_at_delivery = 0;  // the sink raises cancel_flag after this delivery (0: never)
    std::atomic<int>* cancel_flag = nullptr;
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
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    EXPECT_EQ(names(synthesizer->next), "_-_");
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    EXPECT_EQ(names(synthesizer->next), "_-z");  // not y-z, which is unknown as well
    EXPECT_EQ(warnings.text, "Warning: x-y unkown, replaced with _-_\n");
}

TEST_F(Sequencing, UnknownDiphoneWithoutRecoveryIsFatal) {
    script = {phone("x", 100.0f), phone("y", 100.0f)};
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    EXPECT_TRUE(fails_with([&] { synth_next_diphone(synthesizer); }, -63, "Fatal error: Unkown recovery for x-y segment\n"));
    EXPECT_EQ(warnings.text, "");

    // With recovery asked for but no silence diphone under the silence's name: the warning, then the failure.
    restart();
    synth_set_ignore_unknown(synthesizer, 1);
    script = {phone("x", 100.0f), phone("y", 100.0f)};
    script_at = 0;
    ASSERT_EQ(synth_next_diphone(synthesizer), 0);
    std::free(database.default_phoneme);
    database.default_phoneme = checked_strdup("silence");
    EXPECT_TRUE(fails_with([&] { synth_next_diphone(synthesizer); }, -63, "Fatal error: Unkown recovery for x-y segment\n"));
    EXPECT_EQ(warnings.text, "Warning: x-y unkown, replaced with _-_\n");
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
    int64_t plain_count = static_cast<int64_t>(synthesizer->delivered);
    const std::vector<int16_t> plain = samples;
    ASSERT_GT(plain_count, 0);
    EXPECT_EQ(plain.size(), static_cast<std::size_t>(plain_count));

    restart();
    run_chunks(true);
    EXPECT_EQ(static_cast<int64_t>(synthesizer->delivered), plain_count);
    EXPECT_EQ(samples, plain);
}

TEST_F(Sequencing, ResetDrainsTheChunkWithoutFurtherSamples) {
    // The flag rises as d is read: the diphones finished before that are all that is written.
    script = {phone("a", 100.0f), phone("b", 100.0f), phone("c", 100.0f), status(PARSE_END)};
    EXPECT_EQ(synth_run(synthesizer), PARSE_END);
    int64_t expected = static_cast<int64_t>(synthesizer->delivered);
    ASSERT_GT(expected, 0);
    const std::vector<int16_t> before_reset = samples;

    restart();
    script = {phone("a", 100.0f), phone("b", 100.0f), phone("c", 100.0f), phone("a", 100.0f, true),
              phone("b", 100.0f),  phone("c", 100.0f), status(PARSE_FLUSH), phone("a", 100.0f)};
    script_at = 0;
    EXPECT_EQ(synth_run(synthesizer), PARSE_FLUSH);
    EXPECT_EQ(warnings.text, "Input Flush Signal\n");
    EXPECT_EQ(reset_flag, 0);
    EXPECT_EQ(static_cast<int64_t>(synthesizer->delivered), expected);
    EXPECT_EQ(samples, before_reset);
    EXPECT_EQ(script_at, script.size() - 1);  // up to the flush, not beyond

    // A signal pending before the chunk takes effect at its first diphone.
    reset_flag = 1;
    synth_reset(synthesizer);
    warnings.text.clear();
    EXPECT_EQ(synth_run(synthesizer), PARSE_END);
    EXPECT_EQ(warnings.text, "Input Flush Signal\n");
    EXPECT_EQ(static_cast<int64_t>(synthesizer->delivered), expected);
}

// Samples leave in deliveries of at most 10 ms, and the count is what the sink was given.
TEST_F(Sequencing, DeliveriesAreAtMostTenMilliseconds) {
    script = {phone("a", 300.0f), phone("b", 250.0f), phone("c", 100.0f), status(PARSE_END)};
    EXPECT_EQ(synth_run(synthesizer), PARSE_END);
    EXPECT_GT(deliveries, 10);
    EXPECT_LE(largest_delivery, RATE / 100);
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(synthesizer->delivered));
}

// A sink that asks to stop, or a cancel raised from outside, ends the run with nothing more delivered
// and the rest of the chunk unread, until a reset; then the input goes on.
TEST_F(Sequencing, StoppedRunDeliversNothingMoreUntilReset) {
    auto chunks = [] {
        return std::vector<Step>{phone("a", 200.0f), phone("b", 200.0f), phone("c", 200.0f), status(PARSE_FLUSH),
                                 phone("b", 100.0f), phone("a", 100.0f), status(PARSE_END)};
    };
    script = chunks();
    ASSERT_EQ(synth_run(synthesizer), PARSE_FLUSH);
    const std::vector<int16_t> whole_chunk = samples;

    std::atomic<int> cancel{0};
    struct Case {
        const char* name;
        int stop_at;    // the delivery after which the sink asks to stop
        int cancel_at;  // the delivery after which the cancel flag rises
    } cases[] = {{"the sink asks to stop", 3, 0}, {"the cancel flag", 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        free_unread_phones();
        restart();
        cancel = 0;
        synth_set_cancel_flag(synthesizer, &cancel);
        script = chunks();
        script_at = 0;
        stop_at_delivery = c.stop_at;
        cancel_at_delivery = c.cancel_at;
        cancel_flag = &cancel;
        EXPECT_EQ(synth_run(synthesizer), RUN_STOPPED);
        EXPECT_EQ(deliveries, 3);
        ASSERT_LT(samples.size(), whole_chunk.size());
        EXPECT_EQ(samples, std::vector<int16_t>(whole_chunk.begin(), whole_chunk.begin() + static_cast<std::ptrdiff_t>(samples.size())));
        EXPECT_LE(script_at, 3u);  // the flush that ends the chunk was not reached
        EXPECT_EQ(synth_run(synthesizer), RUN_STOPPED);
        EXPECT_EQ(deliveries, 3);

        // The reset clears the stop: a new chunk is spoken in full.
        cancel = 0;
        stop_at_delivery = 0;
        cancel_at_delivery = 0;
        free_unread_phones();
        script = {phone("b", 100.0f), phone("a", 100.0f), phone("c", 100.0f), status(PARSE_END)};
        script_at = 0;
        synth_reset(synthesizer);
        EXPECT_EQ(synth_run(synthesizer), PARSE_END);
        EXPECT_EQ(script_at, script.size());
        EXPECT_GT(deliveries, 3);
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(synthesizer->delivered));
    }
    cancel_flag = nullptr;
}

}  // namespace
