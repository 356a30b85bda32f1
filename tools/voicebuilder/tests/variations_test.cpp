// The builder on small group files that carry what real voices differ in: marks at 0 or past the
// residual, index fields, channel names, residual encodings, other rates, overlong diphones, and a
// profile's silence, renames, classes and stand-ins; then every installed voice end to end.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"
#include "voicebuilder/group_writer.h"
#include "voicebuilder/profile.h"
#include "voicebuilder/voice.h"

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(GroupFileVariations, AcceptedAsRealVoicesCarryThem) {
    WrittenDiphone d = group_writer_pulse_diphone("aa-b", 4, 170);
    const std::string good = group_writer_bytes({d});
    const std::size_t snd = good.find(".snd");
    {
        SCOPED_TRACE("first mark at 0");
        WrittenDiphone z = d;
        z.times[0] = 0;
        GroupFile g = group_file_parse(group_writer_bytes({z}), "test");
        EXPECT_EQ(g.first_mark_at_zero, 1);
        EXPECT_EQ(g.diphones[0].marks.front(), 0);
    }
    {
        SCOPED_TRACE("marks past the residual");
        WrittenDiphone past = d;
        past.middle = 3;
        past.times.push_back(1.0f);  // 16000 samples, far beyond the residual
        past.coefs.push_back({1.0f, 0.5f});
        GroupFile g = group_file_parse(group_writer_bytes({past}), "test");
        ASSERT_EQ(g.diphones[0].marks.size(), 4u);
        EXPECT_EQ(g.diphones[0].coefs.size(), 4u);
        EXPECT_EQ(g.diphones[0].middle_frame, 3);
        EXPECT_EQ(g.marks_past_residual, 1);
        ASSERT_EQ(g.warnings.size(), 1u);
        EXPECT_EQ(g.warnings[0], "diphone aa-b: 1 pitch marks past the residual dropped");
    }
    {
        SCOPED_TRACE("extra index fields and channels named out of order");
        const std::string wave = std::to_string(good.find(".snd") - good.find("EST_File Track"));
        const std::string names = "Channel_0 lpc_1\nChannel_1 lpc_0\n";
        std::string bytes = replaced(good, "Channel_0 lpc_0\n", names);
        // Offsets count from the end of the index: only the residual moves, by the header's growth.
        bytes = replaced(bytes, "aa-b 0 " + wave + " 2\n",
                         "aa-b 0 " + std::to_string(std::stoul(wave) + names.size() - 16) + " 2 7 extra\n");
        GroupFile g = group_file_parse(bytes, "test");
        ASSERT_EQ(g.diphones.size(), 1u);
        // Written as power 1000 then a_1 0.9: read by name, the power is channel 1 and a_1 = 1000,
        // an unstable filter that the reader repairs.
        EXPECT_EQ(g.diphones[0].power[0], 0.9f);
        ASSERT_FALSE(g.warnings.empty());
        EXPECT_EQ(g.warnings[0], "diphone aa-b frame 0: unstable filter, replaced by a zero filter");
    }
    {
        SCOPED_TRACE("residual encodings");
        struct Case {
            char encoding;
            uint8_t byte;
            double sample;
        } cases[] = {{27, 0xD5, 8}, {27, 0x55, -8}, {27, 0xAA, 32256}, {2, 0x40, 16384}, {2, 0x80, -32768}};
        for (const Case& c : cases) {
            std::string bytes = good;
            bytes[snd + 15] = c.encoding;
            bytes[snd + 24] = static_cast<char>(c.byte);
            EXPECT_EQ(group_file_parse(bytes, "test").diphones[0].residual[0], c.sample) << int(c.encoding);
        }
    }
    {
        SCOPED_TRACE("marks in samples");
        WrittenDiphone s = d;
        for (float& t : s.times) t *= 16000;
        GroupFile in_samples = group_file_parse(group_writer_bytes({s}), "test", MARKS_IN_SAMPLES);
        GroupFile in_seconds = group_file_parse(good, "test");
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(in_samples.diphones[0].marks[i], in_seconds.diphones[0].marks[i], 1e-3);
    }
}

// A sine below both Nyquist frequencies keeps its amplitude and phase through the resampler; one
// above the new Nyquist frequency is removed.
TEST(Resample, KeepsTheBandAndRemovesWhatTheNewRateCannotHold) {
    std::vector<double> low(4000), high(4000);
    for (std::size_t n = 0; n < low.size(); ++n) {
        low[n] = 1000 * std::sin(2 * 3.14159265358979 * 0.05 * static_cast<double>(n));
        high[n] = 1000 * std::sin(2 * 3.14159265358979 * 0.48 * static_cast<double>(n));
    }
    for (double step : {2.0, 22050.0 / 16000}) {
        SCOPED_TRACE(step);
        std::vector<double> y = resample(low, 0, step, 1000), z = resample(high, 0, step, 1000);
        for (long k = 100; k < 900; k += 37) {
            EXPECT_NEAR(y[static_cast<std::size_t>(k)], 1000 * std::sin(2 * 3.14159265358979 * 0.05 * step * static_cast<double>(k)), 5);
            EXPECT_LT(std::fabs(z[static_cast<std::size_t>(k)]), 5);
        }
    }
}

// Made from the harmonics of the recorded pulse, a period at the recording's own rate is the
// folded steady state without its Nyquist bin; at half the rate, the even samples of the period
// at twice the length.
TEST(Resample, PeriodFromHarmonicsMatchesTheFoldedSteadyState) {
    const std::vector<double> excitation = {0, 3, -1, 40, 7, -2, 1, 0.5, 0, -4, 2};
    const long pulse = 3;
    const double coefs[] = {1.2, -0.5};
    const int p = 15;  // odd: no Nyquist bin
    std::vector<double> folded(p, 0.0);
    for (std::size_t i = 0; i < excitation.size(); ++i) folded[(i - pulse + p) % p] += excitation[i];
    std::vector<double> expected = periodic_steady_state(folded, coefs, 2);
    std::vector<double> got = periodic_period(excitation, pulse, coefs, 2, p, p);
    for (int n = 0; n < p; ++n) EXPECT_NEAR(got[n], expected[n], 1e-9) << n;
    // Twice as long, then halved in rate: the harmonics below the new Nyquist frequency agree.
    std::vector<double> fine = periodic_period(excitation, pulse, coefs, 2, 2 * p, 2 * p);
    std::vector<double> coarse = periodic_period(excitation, pulse, coefs, 2, 2 * p, p);
    double difference = 0, energy = 0;
    for (int n = 0; n < p; ++n) difference += std::pow(coarse[n] - fine[2 * n], 2), energy += fine[2 * n] * fine[2 * n];
    EXPECT_LT(difference, 0.1 * energy);
}

const char* const TEST_PROFILE =
    "name = test_voice\n"
    "rate = 16000\n"
    "period = 100\n"
    "gain = 1\n"
    "learn_thresholds = no\n"
    "rename = # pau\n"
    "silence = pau\n"
    "sonorants = a a: n\n"
    "near = a: a\n"
    "fallback = pau pau\n"
    "summary = test: a voice\n"
    "info = made here\n"
    "| on two lines\n";

// A voice of '#' silence, a diphone at another rate, an overlong silence and an overlong diphone.
TEST(Voice, ProfileDecidesNamesRatesAndShortening) {
    WrittenDiphone silence = group_writer_silence_diphone("#-#", 120);  // 120 marks of 161: 193 frames of 100
    WrittenDiphone fast = group_writer_pulse_diphone("a:-n", 8, 170);
    fast.rate = 32000;  // the same times in seconds, so twice the samples per second
    fast.ulaw.resize(fast.ulaw.size() * 2, group_writer_ulaw(0));
    WrittenDiphone long_right = group_writer_pulse_diphone("n-#", 80, 170);  // 85 frames of 160
    const VoiceProfile profile = profile_parse(TEST_PROFILE, "test");
    VoiceReport report;
    dbwriter::Description db = build_voice(
        group_file_parse(group_writer_bytes({silence, fast, long_right, group_writer_pulse_diphone("n-a", 8, 170)}), "test"),
        profile, &report);
    ASSERT_EQ(db.diphones.size(), 4u);
    EXPECT_EQ(db.sample_rate, 16000);
    EXPECT_EQ(db.diphones.back().left + "-" + db.diphones.back().right, "pau-pau");  // renamed, and last
    EXPECT_EQ(db.diphones.back().codes.size(), static_cast<std::size_t>(SILENCE_FRAMES));
    for (const dbwriter::DiphoneEntry& e : db.diphones) {
        SCOPED_TRACE(e.left + "-" + e.right);
        EXPECT_LE(e.samples.size(), 10000u);
        EXPECT_EQ(e.samples.size() % 100, 0u);
    }
    // The 32 kHz diphone spans the same time as the others: about 8 x 170 / 100 frames.
    EXPECT_EQ(db.diphones[0].codes.size(), 14u);
    // 80 x 170 samples are 136 frames of 100: shortened to 100 or fewer, its boundary still inside.
    const dbwriter::DiphoneEntry& shortened = db.diphones[1];
    EXPECT_EQ(shortened.left + "-" + shortened.right, "n-pau");
    EXPECT_EQ(shortened.codes.size(), 99u);
    EXPECT_LE(shortened.samples.size(), 10000u);
    EXPECT_GT(shortened.boundary, 0);
    EXPECT_LT(shortened.boundary, static_cast<int>(shortened.codes.size()) * 100);
    // a: plays a, a pair of nothing near plays the fallback.
    auto played = [&](const std::string& l, const std::string& r) {
        for (const dbwriter::DuplicateEntry& e : db.duplicates) {
            if (e.new_left == l && e.new_right == r) return e.existing_left + "-" + e.existing_right;
        }
        return std::string("none");
    };
    EXPECT_EQ(played("n", "a:"), "n-a");
    EXPECT_EQ(played("a", "a"), "pau-pau");
    EXPECT_EQ(db.info, (std::vector<std::string>{
                           "test: a voice, 16 kHz, stored at a constant pitch of 100 samples per period.\nSilence phoneme: pau.",
                           "made here\non two lines"}));
    const std::vector<std::string> expected_notes = {
        "phone # stored as pau (3 diphone halves)", "1 diphones resampled from 32000 Hz to 16000 Hz",
        "diphone n-pau shortened from 136 to 99 frames of 100 samples",
        "silence diphone pau-pau cut from 193 to its quietest 16 frames"};
    EXPECT_EQ(report.notes, expected_notes);
}

TEST(Profile, RefusesWhatItCannotRead) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"silence = pau\ncolour = red\n", "test:2: unknown key or value: colour = red"},
        {"silence = pau\nperiod = 201\n", "test:2: '201' is not a number in range"},
        {"| text\nsilence = pau\n", "test:1: a continuation without a key"},
        {"period = 100\n", "test: no silence phone"},
        {"silence = pau\nrename = a\n", "test:2: 'a' has the wrong number of names"},
        {"silence = pau\nphase = minimum\n", "test:2: unknown key or value: phase = minimum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            profile_parse(c.text, "test");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace

// gcc names its sanitizers with macros, clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOICES_SANITIZED 1
#elif defined(__has_feature)
#define VOICES_SANITIZED (__has_feature(address_sanitizer) || __has_feature(thread_sanitizer))
#else
#define VOICES_SANITIZED 0
#endif

namespace {

struct InstalledVoice {
    std::string name;
    std::string sentence;   // in UTF-8
    std::string coding;     // the 8-bit encoding of its Festival front end
    std::string sentences;  // sentences of the language in tools/measure/, in UTF-8: the first ten are spoken
};

// Every voice that has a profile, with a sentence of its language and its front end's encoding as
// the profile describes them.
std::vector<InstalledVoice> profiled_voices() {
    const struct {
        const char* language;  // the start of the profile's language tag
        const char* sentence;
        const char* sentences;
    } LANGUAGES[] = {
        {"en", "The little boat drifted slowly toward the rocky shore.", "sentences.txt"},
        {"it", "Il treno parte alle otto del mattino.", "sentences_it.txt"},
        {"fi", "Juna lähtee Helsingistä kello kahdeksan aamulla.", "sentences_fi.txt"},
        {"cs", "Vlak do Prahy odjíždí v osm hodin ráno.", "sentences_cs.txt"},
    };
    std::vector<InstalledVoice> voices;
    const std::string listed =
        run_program({"sh", "-c", "ls \"$0\"/tools/voicebuilder/profiles/*.profile", SYNTH_SOURCE_DIR}).out;
    std::istringstream paths(listed);
    for (std::string path; std::getline(paths, path);) {
        const VoiceProfile profile = profile_read(path);
        std::string language, charset;
        for (const auto& [key, value] : profile.description) {
            if (key == "language") language = value;
            if (key == "charset") charset = value;
        }
        for (const auto& l : LANGUAGES)
            if (language.rfind(l.language, 0) == 0)
                voices.push_back({profile.name, l.sentence, charset == "latin2" ? "ISO-8859-2" : "ISO-8859-1", l.sentences});
    }
    return voices;
}

class InstalledVoices : public ::testing::TestWithParam<InstalledVoice> {};

// Built from its profile, each installed voice speaks a sentence of its language from its own
// Festival front end with nothing on the error stream: no unknown diphone, no warning.
TEST_P(InstalledVoices, SpeakASentenceThroughTheirFrontEnd) {
#if VOICES_SANITIZED
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    const InstalledVoice& v = GetParam();
    const std::string root = SYNTH_SOURCE_DIR;
    const VoiceProfile profile = profile_read(root + "/tools/voicebuilder/profiles/" + v.name + ".profile");
    if (run_program({"test", "-f", profile.group}).status != 0) GTEST_SKIP() << "package " << profile.package << " is not installed";
    if (run_program({"sh", "-c", "command -v festival"}).status != 0) GTEST_SKIP() << "package festival is not installed";
    TempDir dir;
    RunResult built = run_program({VOICEBUILDER_BINARY, "-P", root + "/tools/voicebuilder/profiles/" + v.name + ".profile",
                                   dir.file("voice.db")});
    ASSERT_EQ(built.status, 0) << built.err;
    // Through text2pho when it is built: ten sentences of the voice's language, in UTF-8, converted
    // to the 8-bit set of its front end by text2pho itself; else the one sentence through the script.
    RunResult front;
    if (run_program({"test", "-x", TEXT2PHO_PROGRAM}).status == 0) {
        std::istringstream all(read_file(root + "/tools/measure/" + v.sentences));
        std::string ten;
        for (std::string line; ten.size() < 2000 && std::count(ten.begin(), ten.end(), '\n') < 10 && std::getline(all, line);)
            if (!line.empty() && line[0] != '#') ten += line + "\n";
        front = run_program({TEXT2PHO_PROGRAM, "--voice", v.name, "-f", dir.write("ten.txt", ten)});
    } else {
        const std::string text = dir.write("text.txt", v.sentence + "\n");
        front = run_program({"sh", "-c", "iconv -f UTF-8 -t " + v.coding + " " + text + " | TEXT2PHO_VOICE=" +
                                             v.name + " festival -b " + root + "/tools/text2pho.scm"});
    }
    ASSERT_EQ(front.status, 0) << front.err;
    EXPECT_EQ(front.err, "");
    RunResult spoken = run({dir.file("voice.db"), "-", dir.file("out.wav")}, front.out);
    EXPECT_EQ(spoken.status, 0);
    EXPECT_EQ(spoken.err, "");
    // Spoken for about as long as the front end asked: the durations of its phones, in ms.
    double asked = 0;
    std::istringstream lines(front.out);
    for (std::string name, line; std::getline(lines, line);) {
        std::istringstream in(line);
        double ms = 0;
        if (in >> name >> ms) asked += ms;
    }
    const std::string wav = read_file(dir.file("out.wav"));
    ASSERT_GT(wav.size(), 44u);
    const double seconds = static_cast<double>(wav.size() - 44) / 2 / profile.convert.sample_rate;
    EXPECT_NEAR(seconds, asked / 1000, 0.15 * asked / 1000 + 0.1);
}

INSTANTIATE_TEST_SUITE_P(Voices, InstalledVoices, ::testing::ValuesIn(profiled_voices()),
                         [](const ::testing::TestParamInfo<InstalledVoice>& voice) { return voice.param.name; });

}  // namespace
