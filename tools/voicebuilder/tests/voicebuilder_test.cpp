// Voice builder tests on small group files written here: parsing, the periodic steady state, voicing,
// frame codes, the conversion of a synthetic diphone, duplicate names and the program's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/support.h"
#include "voicebuilder/tests/group_fixture.h"
#include "voicebuilder/voice.h"

namespace {

TEST(GroupFile, ParsesIndexTrackAndResidualExactly) {
    TestDiphone d;
    d.name = "s_-_t";
    d.middle = 1;
    d.times = {0.01f, 0.02f, 0.03125f};
    d.coefs = {{5.0f, 0.5f, -0.25f}, {6.0f, 0.125f, 0.0f}, {7.0f, -1.5f, 0.75f}};
    d.ulaw = {0xFF, 0x7F, 0x00, 0x80, 0xF0, 0x70};
    for (int i = 0; i < 600; ++i) d.ulaw.push_back(0xFF);
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian track" : "little-endian track");
        d.big_endian = big;
        GroupFile g = group_file_parse(group_bytes({d, pulse_diphone("aa-b", 4, 170)}), "test");
        ASSERT_EQ(g.diphones.size(), 2u);
        const GroupDiphone& p = g.diphones[0];
        EXPECT_EQ(p.left, "s_");
        EXPECT_EQ(p.right, "_t");
        EXPECT_EQ(p.middle_frame, 1);
        EXPECT_EQ(p.sample_rate, 16000);
        EXPECT_EQ(p.order, 2);
        ASSERT_EQ(p.marks.size(), 3u);
        EXPECT_DOUBLE_EQ(p.marks[2], static_cast<double>(0.03125f) * 16000);
        EXPECT_EQ(p.power, (std::vector<double>{5, 6, 7}));
        EXPECT_EQ(p.coefs, (std::vector<double>{0.5, -0.25, 0.125, 0, -1.5, 0.75}));
        ASSERT_EQ(p.residual.size(), 606u);
        EXPECT_EQ(std::vector<double>(p.residual.begin(), p.residual.begin() + 6),
                  (std::vector<double>{0, 0, -32124, 32124, 120, -120}));
        EXPECT_EQ(g.diphones[1].left, "aa");
        EXPECT_EQ(g.diphones[1].marks.size(), 4u);
    }
}

TEST(GroupFile, RefusesMalformedFiles) {
    const std::string good = group_bytes({pulse_diphone("aa-b", 4, 170)});
    const std::size_t track = good.find("EST_File Track"), wave = good.find(".snd");
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "unexpected end of file"},
        {"not an index", "EST_File Track\n" + good.substr(good.find('\n') + 1), "does not start with 'EST_File index'"},
        {"too few index lines", std::string(good).replace(good.find("NumEntries 1"), 12, "NumEntries 2"), "bad index line"},
        {"index line without middle frame", std::string(good).replace(good.find(" 2\n", good.find("aa-b")), 3, "\n"), "bad index line"},
        {"name without dash", std::string(good).replace(good.find("aa-b"), 4, "aa_b"), "is not LEFT-RIGHT"},
        {"truncated residual", good.substr(0, good.size() - 10), "runs past the end"},
        {"truncated track", good.substr(0, track + 300), "runs past the end"},
        {"frame count whose byte size wraps to 0",  // 2^62 frames of 76 bytes
         std::string(good).replace(good.find("NumFrames 4"), 11, "NumFrames 4611686018427387904"), "runs past the end"},
        {"bad sound magic", std::string(good).replace(wave, 4, ".wav"), "lacks the .snd magic"},
        {"ascii track", std::string(good).replace(good.find("DataType binary"), 15, "DataType ascii "), "not a binary track"},
        {"middle frame beyond frames", std::string(good).replace(good.find(" 2\n", good.find("aa-b")), 3, " 9\n"),
         "middle frame beyond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            group_file_parse(c.bytes, "x.group");
            ADD_FAILURE() << "accepted";
        } catch (const GroupFileError& e) {
            EXPECT_NE(std::string(e.what()).find("x.group: malformed group file: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(group_file_read("/nonexistent/kal.group"), GroupFileError);
}

TEST(SteadyState, OnePoleFilterMatchesClosedForm) {
    // An impulse every 8 samples through y[n] = e[n] + 0.5 y[n-1]: y[n] = 0.5^n / (1 - 0.5^8).
    std::vector<double> e(8, 0.0);
    e[0] = 1;
    const double a[] = {0.5};
    std::vector<double> y = periodic_steady_state(e, a, 1);
    double mean = 0;
    for (int n = 0; n < 8; ++n) mean += std::pow(0.5, n) / (1 - std::pow(0.5, 8)) / 8;
    for (int n = 0; n < 8; ++n) EXPECT_NEAR(y[static_cast<std::size_t>(n)], std::pow(0.5, n) / (1 - std::pow(0.5, 8)) - mean, 1e-12);
}

TEST(SteadyState, TwoPoleResonatorMatchesLongRecursion) {
    const int p = 16;
    const double a[] = {1.2, -0.81};  // poles at radius 0.9
    std::vector<double> e(p);
    for (int n = 0; n < p; ++n) e[static_cast<std::size_t>(n)] = (n * 7 % 5) - 2.0 + (n == 0 ? 10 : 0);
    std::vector<double> y(400 * p, 0.0);
    for (std::size_t n = 0; n < y.size(); ++n) {
        y[n] = e[n % p] + (n >= 1 ? a[0] * y[n - 1] : 0) + (n >= 2 ? a[1] * y[n - 2] : 0);
    }
    double mean = 0;
    for (int n = 0; n < p; ++n) mean += y[y.size() - p + static_cast<std::size_t>(n)] / p;
    std::vector<double> s = periodic_steady_state(e, a, 2);
    for (int n = 0; n < p; ++n) EXPECT_NEAR(s[static_cast<std::size_t>(n)], y[y.size() - p + static_cast<std::size_t>(n)] - mean, 1e-9);
}

TEST(Voicing, PeriodicityTellsPulseTrainsFromNoise) {
    std::vector<double> voiced(4000, 0.0), noise(4000);
    uint32_t state = 12345;
    for (std::size_t n = 0; n < voiced.size(); ++n) {
        voiced[n] = (n % 170 == 0 ? 1000.0 : 0.0) + (n >= 1 ? 1.6 * voiced[n - 1] : 0) - (n >= 2 ? 0.8 * voiced[n - 2] : 0);
        state = state * 1664525u + 1013904223u;
        noise[n] = static_cast<double>(state >> 16) - 32768.0;
    }
    EXPECT_GT(periodicity(voiced, 2000, 320, 100, 250), 0.95);
    EXPECT_LT(periodicity(noise, 2000, 320, 100, 250), 0.3);
    EXPECT_EQ(periodicity(std::vector<double>(4000, 0.0), 2000, 320, 100, 250), 0.0);
}

TEST(Voicing, FillerMarksAreRunsOfEqualIntervals) {
    // Glottal marks at varying intervals, then fillers every 161.12 samples, then glottal again.
    std::vector<double> marks = {170, 338, 509, 670.12, 831.24, 992.36, 1153.48, 1320, 1490};
    std::vector<bool> expected = {false, false, false, true, true, true, true, false, false};
    EXPECT_EQ(filler_marks(marks), expected);
    EXPECT_EQ(filler_marks({170, 340, 510}), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(filler_marks({170, 340, 505}), (std::vector<bool>{false, false, false}));
}

TEST(Voicing, DecisionsByClassFillerAndNeighbours) {
    VoicingThresholds t;
    ConvertOptions o;
    auto frame = [](double r, PhoneClass c, bool filler = false, double rms = 500) {
        return FrameAnalysis{r, rms, filler, c, false};
    };
    struct Case {
        const char* name;
        std::vector<FrameAnalysis> frames;
        std::vector<bool> voiced;
    } cases[] = {
        {"sonorant threshold", {frame(0.5, PHONE_SONORANT), frame(0.4, PHONE_SONORANT), frame(0.4, PHONE_SONORANT)},
         {true, false, false}},
        {"voiceless needs more", {frame(0.7, PHONE_VOICELESS), frame(0.8, PHONE_VOICELESS), frame(0.8, PHONE_VOICELESS)},
         {false, true, true}},
        {"silence and quiet frames never", {frame(0.99, PHONE_SILENCE), frame(0.99, PHONE_SONORANT, false, 10)}, {false, false}},
        {"filler needs strong periodicity",
         {frame(0.8, PHONE_SONORANT, true), frame(0.8, PHONE_SONORANT, true), frame(0.95, PHONE_SONORANT, true)},
         {false, false, true}},
        {"lone unvoiced frame flips",
         {frame(0.9, PHONE_SONORANT), frame(0.1, PHONE_SONORANT), frame(0.9, PHONE_SONORANT), frame(0.9, PHONE_SONORANT)},
         {true, true, true, true}},
        {"lone voiced frame flips",
         {frame(0.1, PHONE_VOICELESS), frame(0.9, PHONE_VOICELESS), frame(0.1, PHONE_VOICELESS)}, {false, false, false}},
        {"voiced fricatives kept as recorded", {frame(0.99, PHONE_VOICED_FRICATIVE), frame(0.99, PHONE_SONORANT)},
         {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_voicing(c.frames, t, o), c.voiced);
    }
    o.periodic_fricatives = true;
    EXPECT_EQ(decide_voicing({frame(0.99, PHONE_VOICED_FRICATIVE), frame(0.99, PHONE_SONORANT)}, t, o),
              (std::vector<bool>{true, true}));
}

TEST(Voicing, ThresholdsLearnedFromTheMarks) {
    std::vector<FrameAnalysis> frames;
    for (int i = 0; i < 40; ++i) {
        frames.push_back({0.30 + 0.001 * i, 500, true, PHONE_VOICELESS, false});
        frames.push_back({0.70 + 0.001 * i, 500, false, PHONE_VOICELESS, false});
        frames.push_back({0.99, 5, true, PHONE_VOICELESS, false});  // silent: not counted
    }
    frames.push_back({0.9, 500, false, PHONE_SONORANT, false});  // too few sonorant frames to learn from
    VoicingThresholds t = learn_thresholds(frames, ConvertOptions{});
    EXPECT_GT(t.by_class[PHONE_VOICELESS], 0.339);
    EXPECT_LE(t.by_class[PHONE_VOICELESS], 0.70);
    EXPECT_EQ(t.by_class[PHONE_SONORANT], VoicingThresholds{}.by_class[PHONE_SONORANT]);
}

TEST(FrameCodes, FromVoicingAndClass) {
    auto f = [](bool voiced, PhoneClass c) { return FrameAnalysis{0, 0, false, c, voiced}; };
    std::vector<FrameAnalysis> frames = {f(true, PHONE_SONORANT),  f(true, PHONE_SONORANT), f(true, PHONE_VOICED_OBSTRUENT),
                                         f(false, PHONE_VOICELESS), f(false, PHONE_VOICELESS), f(false, PHONE_VOICELESS),
                                         f(true, PHONE_SONORANT),  f(true, PHONE_SONORANT)};
    EXPECT_EQ(frame_codes(frames), (std::vector<uint8_t>{2, 2, 3, 1, 0, 1, 3, 2}));
}

TEST(Convert, VoicedFramesCarryTheirPulseOnSampleZero) {
    GroupFile g = group_file_parse(group_bytes({pulse_diphone("aa-m", 12, 170)}), "test");
    ConvertOptions o;
    DiphoneAnalysis a = analyze_diphone(g.diphones[0], o);
    ConvertedDiphone c = convert_diphone(g.diphones[0], a, VoicingThresholds{}, o);
    // 12 marks about 170 apart: last mark 2040, round(2040 / 160) = 13 frames, grid origin
    // round((2040 - 2080) / 2) = -20, boundary at the middle frame, mark 6 (1190), + 20.
    const GroupDiphone& d = g.diphones[0];
    ASSERT_NEAR(d.marks.back(), 2040, 1e-3);
    ASSERT_NEAR(d.marks[6], 1190, 1e-3);
    ASSERT_EQ(c.codes.size(), 13u);
    EXPECT_EQ(c.boundary, 1210);
    EXPECT_EQ(c.samples.size(), static_cast<std::size_t>(dbwriter::stored_period_count(c.codes) * 160));
    int voiced = 0;
    std::size_t stored = 0;  // stored period of frame j: one extra precedes a voiced frame after an unvoiced one
    for (std::size_t j = 0; j < c.codes.size(); ++j, ++stored) {
        if (!(c.codes[j] & 2)) continue;
        if (j > 0 && !(c.codes[j - 1] & 2)) ++stored;
        ++voiced;
        const int16_t* period = c.samples.data() + stored * 160;
        int peak = 0;
        for (int n = 1; n < 160; ++n) {
            if (period[n] > period[peak]) peak = n;
        }
        EXPECT_EQ(peak, 0) << "frame " << j;
    }
    EXPECT_GE(voiced, 9);
}

// A voiceless diphone of noise: every frame unvoiced, stored as the sound itself, never silenced.
TEST(Convert, NoiseFramesAreStoredUnvoicedAsTheRecordedSound) {
    TestDiphone noise = pulse_diphone("s-f", 12, 170);
    uint32_t state = 12345;
    for (uint8_t& byte : noise.ulaw) {
        state = state * 1103515245u + 12345u;
        byte = ulaw_encode(static_cast<double>(static_cast<int>(state >> 16 & 0x7FFF) - 16384) / 4.0);
    }
    GroupFile g = group_file_parse(group_bytes({noise}), "test");
    ConvertOptions o;
    DiphoneAnalysis a = analyze_diphone(g.diphones[0], o);
    ConvertedDiphone c = convert_diphone(g.diphones[0], a, VoicingThresholds{}, o);
    ASSERT_EQ(c.codes.size(), 13u);
    for (uint8_t code : c.codes) EXPECT_EQ(code & 2, 0) << static_cast<int>(code);
    ASSERT_EQ(c.samples.size(), (c.codes.size() + 1) * 160);
    double energy = 0;
    for (int16_t v : c.samples) energy += static_cast<double>(v) * v;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(c.samples.size())), 100.0);
}

TEST(Convert, JoinsOfOnePhoneAreRotatedIntoPhase) {
    // The same period of "m" at the end of a-m and, 6 samples later, at the start of m-b.
    const int p = 16;
    std::vector<int16_t> pulse(p);
    for (int n = 0; n < p; ++n) pulse[static_cast<std::size_t>(n)] = static_cast<int16_t>(n < 3 ? 1000 - 300 * n : (n * 37) % 50);
    std::vector<int16_t> late(p);
    for (int n = 0; n < p; ++n) late[static_cast<std::size_t>((n + 6) % p)] = pulse[static_cast<std::size_t>(n)];
    auto diphone = [&](const char* left, const char* right, std::vector<int16_t> first, std::vector<int16_t> last) {
        ConvertedDiphone d;
        d.left = left;
        d.right = right;
        d.codes = {2, 2};
        d.samples = first;
        d.samples.insert(d.samples.end(), last.begin(), last.end());
        return d;
    };
    std::vector<ConvertedDiphone> ds = {diphone("a", "m", pulse, pulse), diphone("m", "b", late, late)};
    std::vector<std::pair<int, int>> shifts = align_joins(ds, p);
    EXPECT_EQ(shifts[0].second - shifts[1].first, -6);
    EXPECT_EQ(std::vector<int16_t>(ds[0].samples.begin() + p, ds[0].samples.end()),
              std::vector<int16_t>(ds[1].samples.begin(), ds[1].samples.begin() + p));
    // A diphone whose other end meets nothing keeps the shift of the end that does.
    EXPECT_EQ(shifts[1].first, shifts[1].second);
}

TEST(Convert, SilenceIsCutToItsQuietestFrames) {
    TestDiphone loud = silence_diphone("pau-pau", 40);
    for (std::size_t i = 0; i < 2000; i += 3) loud.ulaw[i] = ulaw_encode(i % 2 ? 3000 : -3000);  // a smack at the start
    GroupFile g = group_file_parse(group_bytes({loud}), "test");
    ConvertOptions o;
    ConvertedDiphone c = convert_diphone(g.diphones[0], analyze_diphone(g.diphones[0], o), VoicingThresholds{}, o);
    cut_to_quietest(c, 16, 160);
    EXPECT_EQ(c.codes, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(c.samples.size(), 17u * 160);
    EXPECT_EQ(c.boundary, 8 * 160);
    for (int16_t v : c.samples) EXPECT_LT(std::abs(v), 100);
}

TEST(Names, FrontEndNamesAndFallbacks) {
    std::vector<std::string> names = front_end_names({"s", "t", "r", "aa"});
    EXPECT_EQ(names, (std::vector<std::string>{"_r", "_t", "_t_", "aa", "r", "s", "s_", "t", "t_"}));
    using P = std::pair<std::string, std::string>;
    std::vector<P> recorded = {{"s_", "_t"}, {"t", "r"}, {"t_", "_r"}, {"hh", "ax"}, {"aa", "n"}, {"ax", "ax"}};
    struct Case {
        const char* a;
        const char* b;
        P used;
    } cases[] = {
        {"s_", "_t", {"s_", "_t"}},   {"s_", "_t_", {"s_", "_t"}}, {"_t_", "_r", {"t_", "_r"}},
        {"_t", "r", {"t", "r"}},       {"t", "_r", {"t", "r"}},     {"hh", "er", {"hh", "ax"}},
        {"aa", "ng", {"aa", "n"}},     {"w", "b", {"ax", "ax"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "-" + c.b);
        EXPECT_EQ(resolve_pair(recorded, c.a, c.b), c.used);
    }
    EXPECT_EQ(resolve_pair({{"t", "r"}}, "w", "b"), P{});
    for (const dbwriter::DuplicateEntry& d : voice_duplicates(recorded)) {
        EXPECT_FALSE(d.new_left == "s_" && d.new_right == "_t") << "a recorded pair was duplicated";
    }
}

TEST(Voice, SilenceLastLicenceInsideAndSameBytesTwice) {
    GroupFile g = group_file_parse(
        group_bytes({silence_diphone("pau-pau", 40), pulse_diphone("pau-aa", 8, 170), pulse_diphone("aa-pau", 8, 170),
                     pulse_diphone("aa-aa", 8, 170), pulse_diphone("ax-ax", 8, 170)}),
        "test");
    VoiceReport report{};
    dbwriter::Description d = build_voice(g, ConvertOptions{}, &report);
    ASSERT_EQ(d.diphones.size(), 5u);
    EXPECT_EQ(d.diphones.back().left, "pau");
    EXPECT_EQ(d.diphones.back().right, "pau");
    EXPECT_EQ(d.diphones.back().codes.size(), 16u);
    EXPECT_EQ(*d.version, "3.01h");
    EXPECT_EQ(d.period_length, 160);
    EXPECT_EQ(report.duplicates, static_cast<long>(d.duplicates.size()));
    ASSERT_GE(d.info.size(), 3u);
    EXPECT_LE(d.info.size(), 9u);
    std::string info;
    for (const std::string& s : d.info) info += s;
    for (const char* text : {"Alan W Black and Kevin Lenzo", "Copyright (c) 1998", "MODIFIED VERSION", "CSTR",
                             "THE UNIVERSITY OF EDINBURGH AND THE CONTRIBUTORS"}) {
        EXPECT_NE(info.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(dbwriter::database_bytes(d), dbwriter::database_bytes(build_voice(g, ConvertOptions{})));
    struct Bad {
        const char* name;
        std::vector<TestDiphone> diphones;
        const char* message;
    };
    TestDiphone fast = pulse_diphone("aa-aa", 8, 170), faster = pulse_diphone("aa-aa", 8, 170);
    fast.rate = 22050;
    faster.rate = 44100;
    for (float& t : fast.times) t = t * 16000 / 22050;  // the same marks in samples
    for (float& t : faster.times) t = t * 16000 / 44100;
    for (const Bad& b : {Bad{"no silence", {pulse_diphone("aa-aa", 8, 170)}, "no pau-pau silence diphone"},
                         Bad{"mixed rates", {silence_diphone("pau-pau", 20), fast}, "has another sampling rate"},
                         Bad{"rate beyond 16 bits", {faster, silence_diphone("pau-pau", 20)}, "above 32767 Hz"}}) {
        SCOPED_TRACE(b.name);
        try {
            build_voice(group_file_parse(group_bytes(b.diphones), "test"), ConvertOptions{});
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

TEST(Program, ReportsBadGroupFiles) {
    TempDir dir;
    RunResult missing = run_program({VOICEBUILDER_BINARY, dir.file("none.group"), dir.file("out.db")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "voicebuilder: " + dir.file("none.group") + ": cannot open the group file\n");
    std::string bad = dir.write("bad.group", "EST_File index\nNumEntries 1\nEST_Header_End\n");
    RunResult malformed = run_program({VOICEBUILDER_BINARY, bad, dir.file("out.db")});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.err, "voicebuilder: " + bad + ": malformed group file: the index is not of the grouped format\n");
    EXPECT_EQ(run_program({VOICEBUILDER_BINARY, "-p", "201", bad, dir.file("out.db")}).status, 2);
    std::string good = dir.write("good.group", group_bytes({silence_diphone("pau-pau", 20), pulse_diphone("ax-ax", 8, 170)}));
    EXPECT_EQ(run_program({VOICEBUILDER_BINARY, good, dir.file("out.db")}).status, 0);
    EXPECT_EQ(read_file(dir.file("out.db")).substr(0, 11), "KORVIA3.01h");

    RunResult help = run_program({VOICEBUILDER_BINARY, "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: voicebuilder [-h]", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // Another period and the summary: the frames are re-cut, so the file differs from the default's.
    RunResult other = run_program({VOICEBUILDER_BINARY, "-p", "80", "-s", good, dir.file("p80.db")});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.err.rfind("frames ", 0), 0u) << other.err;
    EXPECT_NE(read_file(dir.file("p80.db")), read_file(dir.file("out.db")));
}

// The bundled voice is what the builder makes of the installed kal voice, to the byte, from the
// default group path. Under the sanitizers the conversion takes a minute; the Release suite has it.
TEST(KalVoice, TheBundledVoiceIsRebuiltByteForByte) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    if (run_program({"test", "-f", GROUP_FILE_DEFAULT}).status != 0)
        GTEST_SKIP() << "Festival's kal voice is not installed (Debian package festvox-kallpc16k)";
    TempDir dir;
    RunResult built = run_program({VOICEBUILDER_BINARY, dir.file("kal16.db")});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(read_file(dir.file("kal16.db")) == read_file(std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.db"))
        << "voices/kal16.db is not what the builder makes of " << GROUP_FILE_DEFAULT << ": run make voice";
}

}  // namespace
