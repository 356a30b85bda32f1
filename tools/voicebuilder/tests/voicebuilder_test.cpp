// Voice builder tests on small group files written here: parsing, the periodic steady state, voicing,
// frame codes, the conversion of a synthetic diphone, duplicate names and the program's errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"
#include "voicebuilder/group_writer.h"
#include "voicebuilder/profile.h"
#include "voicebuilder/voice.h"

// gcc names its sanitizers with macros, clang answers __has_feature.
#if defined(__has_feature)
#define SANITIZED_BY_CLANG (__has_feature(address_sanitizer) || __has_feature(thread_sanitizer))
#else
// With no __has_feature to ask, the macro still has to exist as 0, because the kal voice test uses
// it in an #if beside gcc's own __SANITIZE_ macros.
#define SANITIZED_BY_CLANG 0
#endif

namespace {

// Writes one hand-made diphone and one pulse diphone, parses the bytes and compares each field
// exactly. The values are chosen so that exact comparison is possible: 0.5, -0.25 and 0.125 have
// no rounding error as floats.
TEST(GroupFile, ParsesIndexTrackAndResidualExactly) {
    WrittenDiphone d;
    d.name = "s_-_t";
    d.middle = 1;
    // The last time is 0.03125 s, which is 500 samples at 16000 Hz. The six listed residual bytes
    // and the 600 added below make 606 samples, so the residual reaches past the last mark.
    d.times = {0.01f, 0.02f, 0.03125f};
    // Each row is one frame: the first value is the power and the other two are the filter
    // coefficients. The parser separates them, so power becomes 5, 6, 7 and coefs becomes a flat
    // list of three frames times order two.
    d.coefs = {{5.0f, 0.5f, -0.25f}, {6.0f, 0.125f, 0.0f}, {7.0f, -0.5f, 0.25f}};
    // These mu-law bytes cover the two zeros (0xFF and 0x7F), both extremes (0x00 is -32124, 0x80
    // is 32124) and a small pair of opposite sign (0xF0 is 120, 0x70 is -120).
    d.ulaw = {0xFF, 0x7F, 0x00, 0x80, 0xF0, 0x70};
    for (int i = 0; i < 600; ++i) d.ulaw.push_back(0xFF);
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian track" : "little-endian track");
        // The byte order is a property of one diphone's track, so the second diphone in the same
        // file keeps the writer's default while this one changes.
        d.big_endian = big;
        GroupFile g = group_file_parse(group_writer_bytes({d, group_writer_pulse_diphone("aa-b", 4, 170)}), "test");
        ASSERT_EQ(g.diphones.size(), 2u);
        const GroupDiphone& p = g.diphones[0];
        // The name s_-_t is split at its dash, and the underscores stay with the phone names on
        // either side.
        EXPECT_EQ(p.left, "s_");
        EXPECT_EQ(p.right, "_t");
        EXPECT_EQ(p.middle_frame, 1);
        EXPECT_EQ(p.sample_rate, 16000);
        EXPECT_EQ(p.order, 2);
        ASSERT_EQ(p.marks.size(), 3u);
        // Times are stored as float seconds and marks are kept as double samples, so the expected
        // value widens the float before multiplying, in the same precision as the parser.
        EXPECT_DOUBLE_EQ(p.marks[2], static_cast<double>(0.03125f) * 16000);
        EXPECT_EQ(p.power, (std::vector<double>{5, 6, 7}));
        EXPECT_EQ(p.coefs, (std::vector<double>{0.5, -0.25, 0.125, 0, -0.5, 0.25}));
        ASSERT_EQ(p.residual.size(), 606u);
        EXPECT_EQ(std::vector<double>(p.residual.begin(), p.residual.begin() + 6),
                  (std::vector<double>{0, 0, -32124, 32124, 120, -120}));
        // The second diphone shows that its index entry leads to its own data and not to whatever
        // follows the first one.
        EXPECT_EQ(g.diphones[1].left, "aa");
        EXPECT_EQ(g.diphones[1].marks.size(), 4u);
    }
}

// Each case changes one thing in a good file and expects the message for that one thing. A case
// added here should leave the rest of the file valid, or an earlier check may answer in place of
// the intended one.
TEST(GroupFile, RefusesMalformedFiles) {
    // Four marks 170 samples apart, with middle frame 2. The cases below search for the literal
    // texts "NumFrames 4" and " 2\n", so changing these arguments means changing those cases as
    // well.
    const std::string good = group_writer_bytes({group_writer_pulse_diphone("aa-b", 4, 170)});
    // The index begins with "EST_File index", so the first "EST_File Track" is the start of the
    // diphone's data and the first ".snd" is the magic of its residual.
    const std::size_t track = good.find("EST_File Track"), wave = good.find(".snd");
    // Replacements such as "DataType ascii " keep their trailing space to match the 15 characters
    // they replace, so nothing after them moves. In the wrapping case 76 is 4 * 19, so 2^62 * 76
    // is 19 * 2^64, which is 0 in 64 bits: a bounds check made on the product would let the frame
    // count through.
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
        // Only GroupFileError is caught. An exception of another type, such as an out_of_range
        // from a string access, leaves the block and fails the test instead of counting as a
        // refusal.
        try {
            group_file_parse(c.bytes, "x.group");
            ADD_FAILURE() << "accepted";
        } catch (const GroupFileError& e) {
            // The prefix carries the name given as the second argument of group_file_parse, so a
            // user can tell which file was refused.
            EXPECT_NE(std::string(e.what()).find("x.group: malformed group file: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file that cannot be opened is reported with the same exception type as a malformed one, so
    // callers need one handler for both.
    EXPECT_THROW(group_file_read("/nonexistent/kal.group"), GroupFileError);
}

// The filter is stable when every reflection coefficient is below 1 in size. For order two these
// are a_2 and a_1 / (1 - a_2): 1.2 / 1.81 = 0.66 passes, while -1.5 / 0.25 = -6 is refused
// although a_2 is only 0.75. Poles on the circle count as unstable, and so do NaN and infinity.
// The case {1.25, 0, 0} shows that zeros at the end do not hide a bad lower order.
TEST(GroupFile, StableFiltersByTheirReflectionCoefficients) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> coefs;  // a_1..a_order of y[n] = e[n] + sum a_k y[n-k]
        bool stable;
    } cases[] = {
        {"one pole inside", {0.9}, true},
        {"one pole on the circle", {1.0}, false},
        {"one pole outside, negative", {-1.1}, false},
        {"resonator of radius 0.9", {1.2, -0.81}, true},
        {"resonator of radius 0.87", {1.5, -0.75}, true},
        // Every coefficient below 1 in size, one pole at -1.9: only the step-down finds it.
        {"small coefficients, pole outside", {-1.5, 0.75}, false},
        {"double pole on the circle", {2.0, -1.0}, false},
        {"third order, poles 0.5, 0.5 and -0.8", {0.2, 0.55, -0.2}, true},
        {"third order, pole at 1.25", {1.25, 0, 0}, false},
        {"not a number", {0.5, nan}, false},
        {"infinite", {std::numeric_limits<double>::infinity()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(group_file_stable_filter(c.coefs.data(), static_cast<int>(c.coefs.size())), c.stable);
    }
}

// A filter that is unstable or not finite takes the coefficients of the last good frame before it,
// or zeros when there is none. Frames 2 and 3 are both bad and both end up with frame 1, so a
// repaired frame is not named as the source of the next repair.
TEST(GroupFile, RepairsFramesTheFilterCannotRunOn) {
    WrittenDiphone d = group_writer_pulse_diphone("aa-m", 6, 170);
    const float nan = std::nanf("");
    d.coefs[0] = {1000.0f, nan};        // no good frame before it: a zero filter
    d.coefs[2] = {1000.0f, 1.5f};       // unstable: frame 1 instead
    d.coefs[3] = {1000.0f, -INFINITY};  // frame 1 again, the last good one
    d.coefs[4] = {1000.0f, 0.5f};
    GroupFile g = group_file_parse(group_writer_bytes({d}), "test");
    // The expected 0.9f is a float widened to double, which differs from the double 0.9. Since the
    // vectors are compared exactly, the suffix is needed; 0.5 is the same in both types.
    EXPECT_EQ(g.diphones[0].coefs, (std::vector<double>{0.0, 0.9f, 0.9f, 0.9f, 0.5, 0.9f}));
    // The texts are compared whole and in frame order. Frame 4 has an unusual but stable
    // coefficient and gives no warning.
    EXPECT_EQ(g.warnings, (std::vector<std::string>{
                              "diphone aa-m frame 0: coefficients not finite, replaced by a zero filter",
                              "diphone aa-m frame 2: unstable filter, replaced by frame 1",
                              "diphone aa-m frame 3: coefficients not finite, replaced by frame 1",
                          }));
}

// Each earlier impulse adds its decayed tail, and the geometric sum of those tails is the factor 1
// / (1 - 0.5^8) = 256 / 255.
TEST(SteadyState, OnePoleFilterMatchesClosedForm) {
    // An impulse every 8 samples through y[n] = e[n] + 0.5 y[n-1]: y[n] = 0.5^n / (1 - 0.5^8).
    std::vector<double> e(8, 0.0);
    e[0] = 1;
    const double a[] = {0.5};
    std::vector<double> y = periodic_steady_state(e, a, 1);
    double mean = 0;
    // The result of periodic_steady_state has zero mean, so the closed form needs its mean taken
    // off. Here the mean is 0.25, which makes the first expected sample about 1.0039 - 0.25 =
    // 0.7539.
    for (int n = 0; n < 8; ++n) mean += std::pow(0.5, n) / (1 - std::pow(0.5, 8)) / 8;
    for (int n = 0; n < 8; ++n) EXPECT_NEAR(y[static_cast<std::size_t>(n)], std::pow(0.5, n) / (1 - std::pow(0.5, 8)) - mean, 1e-12);
}

// Checks the direct steady state against plain filtering carried on until the start has died away.
// The two agree only if the function accounts for all earlier periods, not just the one before.
TEST(SteadyState, TwoPoleResonatorMatchesLongRecursion) {
    const int p = 16;
    const double a[] = {1.2, -0.81};  // poles at radius 0.9
    std::vector<double> e(p);
    // A fixed, irregular excitation with a clear pulse on sample 0: the first values are 8, 0, 2,
    // -1, 1.
    for (int n = 0; n < p; ++n) e[static_cast<std::size_t>(n)] = (n * 7 % 5) - 2.0 + (n == 0 ? 10 : 0);
    // After 400 periods, or 6400 samples, a transient that shrinks by 0.9 per sample is far below
    // the tolerance of 1e-9.
    std::vector<double> y(400 * p, 0.0);
    for (std::size_t n = 0; n < y.size(); ++n) {
        // The guards on n stand for a filter at rest before the first sample and keep n - 1 and n
        // - 2 from wrapping, since n is unsigned.
        y[n] = e[n % p] + (n >= 1 ? a[0] * y[n - 1] : 0) + (n >= 2 ? a[1] * y[n - 2] : 0);
    }
    double mean = 0;
    // The last period starts at 6384 = 399 * 16, a multiple of the period, so its sample n lines
    // up with sample n of the steady state.
    for (int n = 0; n < p; ++n) mean += y[y.size() - p + static_cast<std::size_t>(n)] / p;
    std::vector<double> s = periodic_steady_state(e, a, 2);
    for (int n = 0; n < p; ++n) EXPECT_NEAR(s[static_cast<std::size_t>(n)], y[y.size() - p + static_cast<std::size_t>(n)] - mean, 1e-9);
}

// With zero phases a period keeps every harmonic's amplitude and is symmetric about its pulse on
// sample 0, at the recording's rate and resampled alike.
TEST(SteadyState, ZeroPhaseKeepsAmplitudesAndMirrorsThePeriodAboutItsPulse) {
    const int p = 16;
    const double a[] = {1.2, -0.81};
    std::vector<double> e(p);
    for (int n = 0; n < p; ++n) e[static_cast<std::size_t>(n)] = (n * 7 % 5) - 2.0 + (n == 0 ? 10 : 0);
    // A plain discrete Fourier transform giving the size of bins 0 to 8. The signal is real, so
    // bins 9 to 15 would repeat bins 7 to 1.
    auto amplitudes = [&](const std::vector<double>& y) {
        std::vector<double> out;
        for (int k = 0; k <= p / 2; ++k) {
            std::complex<double> v = 0;
            for (int n = 0; n < p; ++n) v += y[static_cast<std::size_t>(n)] * std::polar(1.0, -2 * 3.14159265358979 * k * n / p);
            out.push_back(std::abs(v));
        }
        return out;
    };
    // Both calls get the same excitation and filter; only the last argument differs, so any
    // difference between the results comes from the phases.
    const std::vector<double> recorded = periodic_steady_state(e, a, 2), zero = periodic_steady_state(e, a, 2, true);
    const std::vector<double> want = amplitudes(recorded), got = amplitudes(zero);
    for (int k = 0; k <= p / 2; ++k) EXPECT_NEAR(got[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], 1e-9) << k;
    double asymmetry = 0;
    for (int n = 1; n < p; ++n) asymmetry = std::max(asymmetry, std::fabs(recorded[static_cast<std::size_t>(n)] - recorded[static_cast<std::size_t>(p - n)]));
    EXPECT_GT(asymmetry, 1.0);  // the recorded phases are not symmetric: the test can tell
    // Sample n is compared with sample 16 - n, its mirror image about sample 0. Sample 0 itself
    // has no partner within the period, so the loop starts at 1.
    for (int n = 1; n < p; ++n) EXPECT_NEAR(zero[static_cast<std::size_t>(n)], zero[static_cast<std::size_t>(p - n)], 1e-9) << n;
    // The length 16 is passed twice, so the period goes through periodic_period without changing
    // its size. Only the symmetry is asked of this path, not equality with zero.
    const std::vector<double> resampled = periodic_period(e, 0, a, 2, p, p, true);
    for (int n = 1; n < p; ++n) EXPECT_NEAR(resampled[static_cast<std::size_t>(n)], resampled[static_cast<std::size_t>(p - n)], 1e-9) << n;
}

TEST(Voicing, PeriodicityTellsPulseTrainsFromNoise) {
    std::vector<double> voiced(4000, 0.0), noise(4000);
    // A fixed seed makes the noise the same on every run, so the limit of 0.3 cannot fail by
    // chance.
    uint32_t state = 12345;
    for (std::size_t n = 0; n < voiced.size(); ++n) {
        voiced[n] = (n % 170 == 0 ? 1000.0 : 0.0) + (n >= 1 ? 1.6 * voiced[n - 1] : 0) - (n >= 2 ? 0.8 * voiced[n - 2] : 0);
        // The unsigned state wraps modulo 2^32, which is well defined. The upper 16 bits are used
        // because the low bits of such a generator repeat after short cycles; taking off 32768
        // centres them on zero.
        state = state * 1664525u + 1013904223u;
        noise[n] = static_cast<double>(state >> 16) - 32768.0;
    }
    EXPECT_GT(periodicity(voiced, 2000, 320, 100, 250), 0.95);
    EXPECT_LT(periodicity(noise, 2000, 320, 100, 250), 0.3);
    // All-zero input has no energy to normalise by. The answer has to be exactly 0, since a NaN
    // from 0 / 0 would compare false against any threshold and fail here.
    EXPECT_EQ(periodicity(std::vector<double>(4000, 0.0), 2000, 320, 100, 250), 0.0);
}

// A mark counts as a filler when the interval that ends at it belongs to a run of equal ones. The
// mark at 509 only begins the run and stays glottal, while 1153.48 ends it and is a filler. The
// decimal marks are rounded in binary, so their differences need not be equal to the last bit and
// the comparison needs a tolerance.
TEST(Voicing, FillerMarksAreRunsOfEqualIntervals) {
    // Glottal marks at varying intervals, then fillers every 161.12 samples, then glottal again.
    std::vector<double> marks = {170, 338, 509, 670.12, 831.24, 992.36, 1153.48, 1320, 1490};
    std::vector<bool> expected = {false, false, false, true, true, true, true, false, false};
    EXPECT_EQ(filler_marks(marks), expected);
    EXPECT_EQ(filler_marks({170, 340, 510}), (std::vector<bool>{true, true, true}));
    // With 170 and then 165 between the marks there is no run, so none of them is a filler, not
    // even the first two.
    EXPECT_EQ(filler_marks({170, 340, 505}), (std::vector<bool>{false, false, false}));
}

// Runs the voicing rules on short lists of frames with default thresholds: the limit depends on
// the phone class, rises for filler marks, and is overruled for silence and quiet frames. Then a
// frame that disagrees with both neighbours is flipped.
TEST(Voicing, DecisionsByClassFillerAndNeighbours) {
    VoicingThresholds t;
    ConvertOptions o = profile_default().convert;
    // The default RMS of 500 is loud enough for voicing, so a case that says nothing about level
    // tests periodicity alone; the quiet case passes 10.
    auto frame = [](double r, PhoneClass c, bool filler = false, double rms = 500) {
        return FrameAnalysis{r, rms, filler, c, false};
    };
    // The cases put equal frames in pairs so that the flipping of lone frames does not hide the
    // rule being tested: 0.4, 0.4 after 0.5 stays unvoiced as a pair. The first and last frames
    // have one neighbour and are not flipped, as the lone voiced 0.5 at the start shows.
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
    // The same two frames as in the last case, now with the option on: the fricative is judged by
    // its periodicity like other classes and becomes voiced.
    o.periodic_fricatives = true;
    EXPECT_EQ(decide_voicing({frame(0.99, PHONE_VOICED_FRICATIVE), frame(0.99, PHONE_SONORANT)}, t, o),
              (std::vector<bool>{true, true}));
}

// Frames at filler marks serve as examples of unvoiced sound and frames at glottal marks as
// examples of voiced sound, and the threshold of a class is placed between the two groups.
TEST(Voicing, ThresholdsLearnedFromTheMarks) {
    std::vector<FrameAnalysis> frames;
    for (int i = 0; i < 40; ++i) {
        // The unvoiced examples run from 0.300 to 0.339 and the voiced ones below from 0.700 to
        // 0.739, leaving a clear gap for the threshold.
        frames.push_back({0.30 + 0.001 * i, 500, true, PHONE_VOICELESS, false});
        frames.push_back({0.70 + 0.001 * i, 500, false, PHONE_VOICELESS, false});
        frames.push_back({0.99, 5, true, PHONE_VOICELESS, false});  // silent: not counted
    }
    frames.push_back({0.9, 500, false, PHONE_SONORANT, false});  // too few sonorant frames to learn from
    VoicingThresholds t = learn_thresholds(frames, profile_default().convert);
    EXPECT_GT(t.by_class[PHONE_VOICELESS], 0.339);
    // The value 0.70 itself is allowed because a frame is voiced when its periodicity is at least
    // the threshold, so the lowest voiced example would still pass.
    EXPECT_LE(t.by_class[PHONE_VOICELESS], 0.70);
    // One example is not enough to learn from, so the sonorant class keeps its built-in threshold.
    EXPECT_EQ(t.by_class[PHONE_SONORANT], VoicingThresholds{}.by_class[PHONE_SONORANT]);
}

// Bit 2 of a code says that the frame is voiced. Bit 1 is set here in frames 2, 3, 5 and 6, the
// four that touch a change of voicing; the unvoiced frame 4 between two unvoiced ones gets 0 and
// the last voiced frame gets 2.
TEST(FrameCodes, FromVoicingAndClass) {
    auto f = [](bool voiced, PhoneClass c) { return FrameAnalysis{0, 0, false, c, voiced}; };
    std::vector<FrameAnalysis> frames = {f(true, PHONE_SONORANT),  f(true, PHONE_SONORANT), f(true, PHONE_VOICED_OBSTRUENT),
                                         f(false, PHONE_VOICELESS), f(false, PHONE_VOICELESS), f(false, PHONE_VOICELESS),
                                         f(true, PHONE_SONORANT),  f(true, PHONE_SONORANT)};
    EXPECT_EQ(frame_codes(frames), (std::vector<uint8_t>{2, 2, 3, 1, 0, 1, 3, 2}));
}

// Follows one diphone through analysis and conversion and checks the frame grid, the size of the
// sample store and the position of the pulse in each voiced period.
TEST(Convert, VoicedFramesCarryTheirPulseOnSampleZero) {
    GroupFile g = group_file_parse(group_writer_bytes({group_writer_pulse_diphone("aa-m", 12, 170)}), "test");
    ConvertOptions o = profile_default().convert;
    DiphoneAnalysis a = analyze_diphone(g.diphones[0], o);
    ConvertedDiphone c = convert_diphone(g.diphones[0], a, VoicingThresholds{}, o);
    // 12 marks about 170 apart: last mark 2040, round(2040 / 160) = 13 frames, grid origin
    // round((2040 - 2080) / 2) = -20, boundary at the middle frame, mark 6 (1190), + 20.
    const GroupDiphone& d = g.diphones[0];
    ASSERT_NEAR(d.marks.back(), 2040, 1e-3);
    ASSERT_NEAR(d.marks[6], 1190, 1e-3);
    ASSERT_EQ(c.codes.size(), 13u);
    EXPECT_EQ(c.boundary, 1210);
    // A voiced frame stores one period, while an unvoiced frame plays two in a row and shares the
    // second with the next unvoiced frame. A run of unvoiced frames therefore takes one period
    // more than it has frames, and the count includes that.
    EXPECT_EQ(c.samples.size(), static_cast<std::size_t>(dbwriter::stored_period_count(c.codes) * 160));
    int voiced = 0;
    std::size_t stored = 0;  // stored period of frame j: one extra precedes a voiced frame after an unvoiced one
    for (std::size_t j = 0; j < c.codes.size(); ++j, ++stored) {
        if (!(c.codes[j] & 2)) continue;
        // Steps over the second period of the last unvoiced frame. With codes 0, 0, 2 the frames
        // start at stored periods 0, 1 and 3. Without this step the loop would look at noise in
        // place of the voiced period.
        if (j > 0 && !(c.codes[j - 1] & 2)) ++stored;
        ++voiced;
        const int16_t* period = c.samples.data() + stored * 160;
        int peak = 0;
        for (int n = 1; n < 160; ++n) {
            // The strict comparison keeps the earliest of equal peaks, so a flat top that begins
            // on sample 0 counts as a peak on sample 0.
            if (period[n] > period[peak]) peak = n;
        }
        EXPECT_EQ(peak, 0) << "frame " << j;
    }
    // Without a lower limit the test would pass with no voiced frame at all, since the loop skips
    // unvoiced ones.
    EXPECT_GE(voiced, 9);
}

// A voice whose pulses lie further before its marks than kal's: found only where the profile says so.
TEST(Convert, PulseOffsetFindsPulsesFarBeforeTheMarks) {
    WrittenDiphone early = group_writer_pulse_diphone("aa-m", 12, 170);
    const uint8_t zero = group_writer_ulaw(0);
    // Walking forwards moves each pulse exactly once: it is swapped to a place the loop has
    // already passed. The bound is written n + 23 < size so that no unsigned subtraction can wrap.
    for (std::size_t n = 0; n + 23 < early.ulaw.size(); ++n) {
        if (early.ulaw[n + 23] != zero) std::swap(early.ulaw[n], early.ulaw[n + 23]);  // 30 before each mark
    }
    GroupFile g = group_file_parse(group_writer_bytes({early}), "test");
    struct Case {
        int offset, search;
        bool on_zero;
    } cases[] = {{7, 8, false}, {30, 8, true}, {20, 15, true}};
    // An offset of 7 with a search of 8 reaches at most 15 samples before the mark, short of the
    // pulse at 30. The other two cases reach it, one directly and one at the far side of its
    // range, since 20 + 15 = 35.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        ConvertOptions o = profile_default().convert;
        o.pulse_offset = k.offset, o.pulse_search = k.search;
        o.zero_phase = false;  // with zero phases every peak is on sample 0 wherever the pulse was found
        ConvertedDiphone c = convert_diphone(g.diphones[0], analyze_diphone(g.diphones[0], o), VoicingThresholds{}, o);
        int voiced = 0, on_zero = 0;
        for (std::size_t j = 0, stored = 0; j < c.codes.size(); ++j, ++stored) {
            if (!(c.codes[j] & 2)) continue;
            if (j > 0 && !(c.codes[j - 1] & 2)) ++stored;
            const int16_t* period = c.samples.data() + stored * 160;
            ++voiced;
            // max_element returns the first of equal maxima, and the comparison adds 1 when that
            // is the first sample of the period.
            on_zero += std::max_element(period, period + 160) == period;
        }
        ASSERT_GE(voiced, 9);
        // A wrong offset is expected to miss sample 0 in at least one frame, not in all of them,
        // so the counts are compared and not required to be zero.
        EXPECT_EQ(on_zero == voiced, k.on_zero) << on_zero << " of " << voiced;
    }
}

// A voiceless diphone of noise: every frame unvoiced, stored as the sound itself, never silenced.
TEST(Convert, NoiseFramesAreStoredUnvoicedAsTheRecordedSound) {
    WrittenDiphone noise = group_writer_pulse_diphone("s-f", 12, 170);
    uint32_t state = 12345;
    for (uint8_t& byte : noise.ulaw) {
        state = state * 1103515245u + 12345u;
        // Fifteen bits of the state give 0 to 32767; the cast to int comes before the subtraction
        // so that it can go negative, and the result is noise between -4096 and about 4096. The
        // marks stay evenly spaced, so only the sound says that the diphone is unvoiced.
        byte = group_writer_ulaw(static_cast<double>(static_cast<int>(state >> 16 & 0x7FFF) - 16384) / 4.0);
    }
    GroupFile g = group_file_parse(group_writer_bytes({noise}), "test");
    ConvertOptions o = profile_default().convert;
    DiphoneAnalysis a = analyze_diphone(g.diphones[0], o);
    ConvertedDiphone c = convert_diphone(g.diphones[0], a, VoicingThresholds{}, o);
    ASSERT_EQ(c.codes.size(), 13u);
    for (uint8_t code : c.codes) EXPECT_EQ(code & 2, 0) << static_cast<int>(code);
    // Thirteen unvoiced frames in one run need fourteen periods, which is 2240 samples.
    ASSERT_EQ(c.samples.size(), (c.codes.size() + 1) * 160);
    double energy = 0;
    for (int16_t v : c.samples) energy += static_cast<double>(v) * v;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(c.samples.size())), 100.0);
}

// The burst check's measure: a tone below 2 kHz has next to nothing above it, one above keeps all;
// the whole band is the tone's energy under the window (A^2 / 2 times the sum of the squared Hann
// window, 3/8 of 2P).
TEST(Convert, WindowEnergyAboveTwoKilohertz) {
    // The filter looks half its length to either side, so the tone is generated that much beyond
    // both ends of the window. With silence there instead, the filter would see the tone switched
    // on and off.
    const int p = 160, reach = HIGH_PASS_TAPS / 2;
    struct Case {
        double hz, high_share;
    } cases[] = {{500, 0}, {1200, 0}, {3000, 1}, {6000, 1}};
    // The tones stay well away from 2 kHz, where the filter passes only part of the energy. For
    // each of them the expected whole is 1000^2 / 2 * 3 / 8 * 320 = 60,000,000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        std::vector<double> tone;
        for (int n = -reach; n < 2 * p + reach; ++n) tone.push_back(1000 * std::sin(2 * 3.14159265358979 * c.hz * n / 16000));
        const WindowEnergy e = window_energy(tone, p, 16000);
        EXPECT_NEAR(e.whole, 1000.0 * 1000 / 2 * 3 / 8 * 2 * p, 0.02 * e.whole);
        EXPECT_NEAR(e.high / e.whole, c.high_share, 0.02);
    }
}

// A voiced stop whose release is a burst of noise just before a pulse (samples 640 to 670, the
// mark at 680): the frame that plays it in the middle of its window is periodic enough to be
// voiced, but its period, made from the pulse at 503, would all but drop the burst. Stored as
// recorded, the frame keeps the recording's energy under its window, whole and above 2 kHz, within
// 1 dB; with the check off (a loss of 1000 dB allowed), the fixture shows the loss.
TEST(Convert, BurstInAVoicedFrameIsStoredAsRecorded) {
    WrittenDiphone release = group_writer_pulse_diphone("b-aa", 12, 170);
    uint32_t state = 2024;
    for (std::size_t n = 640; n < 670; ++n) {
        state = state * 1103515245u + 12345u;
        const double noise = static_cast<double>(static_cast<int>(state >> 16 & 0x7FFF) - 16384) / 4.0;
        // The noise is added to the decoded residual and encoded again, so the pulses already
        // there are kept and the burst goes through the same filter as the rest of the sound.
        release.ulaw[n] = group_writer_ulaw(group_file_ulaw_decode(release.ulaw[n]) + noise);
    }
    GroupFile g = group_file_parse(group_writer_bytes({release}), "test");
    const int p = 160;
    const std::string profile = "silence = pau\nvoiced_stops = b\nsonorants = aa\n";
    struct Case {
        std::string profile;
        bool kept;
    } cases[] = {{profile, true}, {profile + "periodic_loss = 1000\n", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.profile);
        const ConvertOptions o = profile_parse(k.profile, "test").convert;
        const DiphoneAnalysis a = analyze_diphone(g.diphones[0], o);
        const ConvertedDiphone c = convert_diphone(g.diphones[0], a, VoicingThresholds{}, o);
        // Lists the stored period at which each frame starts, by the same rule as above: a voiced
        // frame after an unvoiced one begins one period later.
        const std::vector<std::size_t> index = [&] {
            std::vector<std::size_t> at;
            for (std::size_t j = 0, stored = 0; j < c.codes.size(); ++j, ++stored) {
                if (j > 0 && !(c.codes[j - 1] & 2) && (c.codes[j] & 2)) ++stored;
                at.push_back(stored);
            }
            return at;
        }();
        // window_energy expects half the filter length of context on each side. Both signals get
        // the same zeros, so the ends affect them alike and the comparison stays fair.
        const std::vector<double> pad(HIGH_PASS_TAPS / 2, 0.0);
        int burst_frames = 0;
        for (std::size_t j = 0; j < c.codes.size(); ++j) {
            // The frame whose window of 2P samples from its start holds the burst in its middle half.
            if (a.starts[j] + p / 2 > 655 || a.starts[j] + 3 * p / 2 <= 655) continue;
            ++burst_frames;
            // Confirms that periodicity alone would make this frame voiced. Otherwise the frame
            // could be stored as recorded for being unvoiced, and the burst check would go
            // untested.
            EXPECT_TRUE(c.frames[j].periodicity >= VoicingThresholds{}.by_class[c.frames[j].phone]) << "frame " << j;
            std::vector<double> source = pad, stored = pad;
            for (int n = 0; n < 2 * p; ++n) {
                // Stored samples include the gain, so the recording is scaled by it before the two
                // are compared. The margin shifts the index because a frame may start before the
                // first sample of the diphone.
                source.push_back(o.gain * a.sound[static_cast<std::size_t>(a.margin + a.starts[j] + n)]);
                // Plays the frame as a synthesizer would: a voiced frame repeats its single
                // period, and an unvoiced one runs on into the next stored period.
                const std::size_t at = index[j] * p + static_cast<std::size_t>(c.codes[j] & 2 ? n % p : n);
                stored.push_back(c.samples[at]);
            }
            source.insert(source.end(), pad.begin(), pad.end());
            stored.insert(stored.end(), pad.begin(), pad.end());
            const WindowEnergy want = window_energy(source, p, 16000), got = window_energy(stored, p, 16000);
            // Energies are compared in decibels as 10 * log10 of their ratio, so 1 dB is about a
            // quarter more and -6 dB is a quarter of the energy left.
            const double whole = 10 * std::log10(got.whole / want.whole), high = 10 * std::log10(got.high / want.high);
            EXPECT_EQ(c.frames[j].kept, k.kept) << "frame " << j;
            if (k.kept) {
                EXPECT_LT(std::fabs(whole), 1.0) << "frame " << j;
                EXPECT_LT(std::fabs(high), 1.0) << "frame " << j;
            } else {
                EXPECT_LT(std::min(whole, high), -6.0) << "frame " << j;
            }
        }
        // The checks above sit behind a continue, so this makes sure that they ran, and for a
        // single frame.
        EXPECT_EQ(burst_frames, 1);
    }
}

// Two diphones that meet in the same phone should have the same waveform at the join. align_joins
// rotates the periods in place and returns for each diphone the shifts of its first and last half.
TEST(Convert, JoinsOfOnePhoneAreRotatedIntoPhase) {
    // The same period of "m" at the end of a-m and, 6 samples later, at the start of m-b.
    const int p = 16;
    std::vector<int16_t> pulse(p);
    // The first three samples are 1000, 700 and 400 and the rest stay below 50, so there is one
    // clear best alignment.
    for (int n = 0; n < p; ++n) pulse[static_cast<std::size_t>(n)] = static_cast<int16_t>(n < 3 ? 1000 - 300 * n : (n * 37) % 50);
    std::vector<int16_t> late(p);
    for (int n = 0; n < p; ++n) late[static_cast<std::size_t>((n + 6) % p)] = pulse[static_cast<std::size_t>(n)];
    auto diphone = [&](const char* left, const char* right, std::vector<int16_t> first, std::vector<int16_t> last) {
        ConvertedDiphone d;
        d.left = left;
        d.right = right;
        // Two voiced frames store one period each, so the diphone holds exactly 32 samples: its
        // left end, then its right end.
        d.codes = {2, 2};
        d.samples = first;
        d.samples.insert(d.samples.end(), last.begin(), last.end());
        return d;
    };
    std::vector<ConvertedDiphone> ds = {diphone("a", "m", pulse, pulse), diphone("m", "b", late, late)};
    std::vector<std::pair<int, int>> shifts = align_joins(ds, p);
    // A positive shift rotates towards the start of the period. The pulses stand at 0 and 6, and
    // they meet when 0 - s0 = 6 - s1, which gives s0 - s1 = -6.
    EXPECT_EQ(shifts[0].second - shifts[1].first, -6);
    EXPECT_EQ(std::vector<int16_t>(ds[0].samples.begin() + p, ds[0].samples.end()),
              std::vector<int16_t>(ds[1].samples.begin(), ds[1].samples.begin() + p));
    // A diphone whose other end meets nothing keeps the shift of the end that does.
    EXPECT_EQ(shifts[1].first, shifts[1].second);
}

// A long silence with a loud noise at its beginning must be shortened to a stretch that does not
// contain the noise.
TEST(Convert, SilenceIsCutToItsQuietestFrames) {
    WrittenDiphone loud = group_writer_silence_diphone("pau-pau", 40);
    // The index grows by 3 and so alternates between even and odd, which makes the clicks
    // alternate in sign. They cover the first 2000 samples, about twelve and a half frames of 160.
    for (std::size_t i = 0; i < 2000; i += 3) loud.ulaw[i] = group_writer_ulaw(i % 2 ? 3000 : -3000);  // a smack at the start
    GroupFile g = group_file_parse(group_writer_bytes({loud}), "test");
    ConvertOptions o = profile_default().convert;
    ConvertedDiphone c = convert_diphone(g.diphones[0], analyze_diphone(g.diphones[0], o), VoicingThresholds{}, o);
    cut_to_quietest(c, 16, 160);
    EXPECT_EQ(c.codes, std::vector<uint8_t>(16, 0));
    // Sixteen unvoiced frames need seventeen periods, and the boundary is moved to the middle of
    // what is left, at frame 8.
    EXPECT_EQ(c.samples.size(), 17u * 160);
    EXPECT_EQ(c.boundary, 8 * 160);
    for (int16_t v : c.samples) EXPECT_LT(std::abs(v), 100);
}

// Covers the names a front end may ask for, and the recording that is played when the requested
// pair was not recorded.
TEST(Names, FrontEndNamesAndFallbacks) {
    std::vector<std::string> names = front_end_names({"s", "t", "r", "aa"}, profile_default());
    // Underscores mark the cluster forms of consonants, and the vowel gets none. The list is
    // sorted by character code, where the underscore comes before the small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"_r", "_t", "_t_", "aa", "r", "s", "s_", "t", "t_"}));
    using P = std::pair<std::string, std::string>;
    // The fallbacks go from near to far: a recorded pair is used as it is, then cluster marks are
    // dropped (s_ with _t_ uses s_ with _t), then a similar phone is taken (er uses ax, ng uses
    // n), and at last ax-ax stands in for anything.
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
        EXPECT_EQ(resolve_pair({recorded.begin(), recorded.end()}, c.a, c.b, profile_default()), c.used);
    }
    // Without a recorded ax-ax there is no last resort, and an empty pair tells the caller that
    // nothing can be played.
    EXPECT_EQ(resolve_pair({{"t", "r"}}, "w", "b", profile_default()), P{});
    // Duplicates are extra names for existing recordings, so a pair with its own recording must
    // not be listed, or the alias would compete with it.
    for (const dbwriter::DuplicateEntry& d : voice_duplicates(recorded, profile_default())) {
        EXPECT_FALSE(d.new_left == "s_" && d.new_right == "_t") << "a recorded pair was duplicated";
    }
}

// Builds whole voices in memory and checks the order of the diphones, the licence text, that the
// result is repeatable, and the refusals that apply to a voice as a whole.
TEST(Voice, SilenceLastLicenceInsideAndSameBytesTwice) {
    GroupFile g = group_file_parse(
        group_writer_bytes({group_writer_silence_diphone("pau-pau", 40), group_writer_pulse_diphone("pau-aa", 8, 170), group_writer_pulse_diphone("aa-pau", 8, 170),
                     group_writer_pulse_diphone("aa-aa", 8, 170), group_writer_pulse_diphone("ax-ax", 8, 170)}),
        "test");
    VoiceReport report{};
    dbwriter::Description d = build_voice(g, profile_default(), &report);
    ASSERT_EQ(d.diphones.size(), 5u);
    // The silence is the first entry of the group file and has to be moved to the end of the
    // voice. Its 40 marks are also cut to 16 frames.
    EXPECT_EQ(d.diphones.back().left, "pau");
    EXPECT_EQ(d.diphones.back().right, "pau");
    EXPECT_EQ(d.diphones.back().codes.size(), 16u);
    EXPECT_EQ(*d.version, "3.01h");
    EXPECT_EQ(d.period_length, 160);
    EXPECT_EQ(report.duplicates, static_cast<long>(d.duplicates.size()));
    ASSERT_GE(d.info.size(), 3u);
    EXPECT_LE(d.info.size(), 9u);
    std::string info;
    // The licence is spread over several strings, so they are joined before the search.
    for (const std::string& s : d.info) info += s;
    for (const char* text : {"Alan W Black and Kevin Lenzo", "Copyright (c) 1998", "MODIFIED VERSION", "CSTR",
                             "THE UNIVERSITY OF EDINBURGH AND THE CONTRIBUTORS"}) {
        EXPECT_NE(info.find(text), std::string::npos) << text;
    }
    // Two builds from the same input must give the same bytes; the comparison with the bundled
    // voice depends on that.
    EXPECT_EQ(dbwriter::database_bytes(d), dbwriter::database_bytes(build_voice(g, profile_default())));
    struct Bad {
        const char* name;
        std::vector<WrittenDiphone> diphones;
        const char* message;
    };
    for (const Bad& b : {Bad{"no silence", {group_writer_pulse_diphone("aa-aa", 8, 170)}, "no pau-pau silence diphone"},
                         // 1000 marks 170 apart make 1063 frames of 160: damaged, not shortened.
                         Bad{"beyond any recording", {group_writer_silence_diphone("pau-pau", 20), group_writer_pulse_diphone("aa-aa", 1000, 170)},
                             "diphone aa-aa is too long for the database"}}) {
        SCOPED_TRACE(b.name);
        try {
            build_voice(group_file_parse(group_writer_bytes(b.diphones), "test"), profile_default());
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
    // The reader keeps the first entry of a name; a voice put together otherwise is checked here.
    GroupFile twice = group_file_parse(
        group_writer_bytes({group_writer_silence_diphone("pau-pau", 20), group_writer_pulse_diphone("ax-ax", 8, 170)}),
        "test");
    // The standard library allows push_back of an element of the same vector, even when the vector
    // has to grow.
    twice.diphones.push_back(twice.diphones.front());
    try {
        build_voice(twice, profile_default());
        ADD_FAILURE() << "accepted two silences";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "duplicate pau-pau silence diphone");
    }
}

// Runs the real program and checks what a user sees: status 1 for bad data, 2 for bad arguments,
// and 0 with nothing on the error stream for help.
TEST(Program, ReportsBadGroupFiles) {
    TempDir dir;
    RunResult missing = run_program({VOICEBUILDER_BINARY, dir.file("none.group"), dir.file("out.db")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "voicebuilder: " + dir.file("none.group") + ": cannot open the group file\n");
    std::string bad = dir.write("bad.group", "EST_File index\nNumEntries 1\nEST_Header_End\n");
    RunResult malformed = run_program({VOICEBUILDER_BINARY, bad, dir.file("out.db")});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.err, "voicebuilder: " + bad + ": malformed group file: the index is not of the grouped format\n");
    for (const char* option : {"-p 201", "-g inf", "-g nan", "-g 0"}) {
        SCOPED_TRACE(option);
        const std::string text(option);
        // The option is split into its two arguments at the space. The group file given is itself
        // bad and would end in status 1, so a status of 2 shows that the option was refused first.
        RunResult refused = run_program({VOICEBUILDER_BINARY, text.substr(0, 2), text.substr(3), bad, dir.file("out.db")});
        EXPECT_EQ(refused.status, 2);
        // rfind with position 0 can match at the start only, so this tests for a prefix.
        EXPECT_EQ(refused.err.rfind("usage: voicebuilder", 0), 0u) << refused.err;
    }
    std::string good = dir.write("good.group", group_writer_bytes({group_writer_silence_diphone("pau-pau", 20), group_writer_pulse_diphone("ax-ax", 8, 170)}));
    EXPECT_EQ(run_program({VOICEBUILDER_BINARY, good, dir.file("out.db")}).status, 0);
    // The voice begins with six letters of magic followed by the five characters of the version,
    // eleven in all.
    EXPECT_EQ(read_file(dir.file("out.db")).substr(0, 11), "KORVIA3.01h");

    RunResult help = run_program({VOICEBUILDER_BINARY, "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: voicebuilder [-h]", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // Another period and the summary: the frames are re-cut, so the file differs from the default's.
    RunResult other = run_program({VOICEBUILDER_BINARY, "-p", "80", "-s", good, dir.file("p80.db")});
    EXPECT_EQ(other.status, 0);
    EXPECT_NE(other.err.find("rate 16000 Hz, frames "), std::string::npos) << other.err;
    EXPECT_NE(read_file(dir.file("p80.db")), read_file(dir.file("out.db")));
}

// A voice of five diphones, enough for synth to say "pau aa pau".
std::vector<WrittenDiphone> small_voice() {
    // The order matters to the callers: the cases for damaged files change entries by position and
    // expect entry numbers in the messages, such as entry 3 for aa-aa and entry 5 for ax-ax.
    return {group_writer_silence_diphone("pau-pau", 40), group_writer_pulse_diphone("pau-aa", 8, 170),
            group_writer_pulse_diphone("aa-aa", 8, 170), group_writer_pulse_diphone("aa-pau", 8, 170),
            group_writer_pulse_diphone("ax-ax", 8, 170)};
}

// Changes the diphones before they are written, so the file is well formed and only its values are
// bad. The two helpers for bytes and text damage the file after it has been written.
std::string with(const std::function<void(std::vector<WrittenDiphone>&)>& change) {
    std::vector<WrittenDiphone> voice = small_voice();
    change(voice);
    return group_writer_bytes(voice);
}

std::string flipped(std::string bytes, std::size_t at) {
    // Inverts all eight bits, so the byte is sure to change. The checked access throws if a search
    // for the position found nothing.
    bytes.at(at) = static_cast<char>(~bytes[at]);
    return bytes;
}

// The text between the first line starting with `name` and the next newline, with its newline.
std::string index_line(const std::string& bytes, const std::string& name) {
    // The newline in front keeps the name from matching inside another line, and adding 1 steps
    // over it. The name has to be in the index.
    std::size_t at = bytes.find("\n" + name + " ") + 1;
    return bytes.substr(at, bytes.find('\n', at) + 1 - at);
}

// Changes the first occurrence only. If the text is not there, replace throws, so a case whose
// text no longer matches the writer fails visibly.
std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
    return bytes.replace(bytes.find(from), from.size(), to);
}

// Every damaged group file ends in one of two ways: refused with a message that says what is wrong,
// or converted into a voice that synth loads and speaks from without a word on its errors.
TEST(Program, DamagedGroupFilesAreRefusedOrMakeAVoiceThatPlays) {
    const std::string good = group_writer_bytes(small_voice());
    const std::size_t body = good.find("EST_File Track");  // the index ends here
    // The index has an EST_Header_End line of its own, so the search starts at the first track.
    // The 15 is the length of that line with its newline.
    const std::size_t track = good.find("EST_Header_End\n", body) + 15;  // pau-pau's first frame
    const std::size_t pau_aa = good.find("EST_Header_End\n", good.find("EST_File Track", track)) + 15;
    const std::size_t snd = good.find(".snd");
    const std::string entries = "NumEntries 5\n", ax = index_line(good, "ax-ax"), pau = index_line(good, "pau-pau");
    const float nan = std::nanf("");
    // The offsets pick exact bytes. Entry count plus 11 is the digit after "NumEntries ". Fifteen
    // bytes into the pau-aa frames lies the top byte of a coefficient: 0.9 is 3F666666, and
    // inverting 3F gives C0666666, which is -3.6 and unstable. The NUL case passes its length of
    // 8, since a plain C string would end at the NUL.
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;  // a fragment of the message; nullptr: the voice is made
        const char* warning;  // a fragment of the warnings of a voice that is made; nullptr: none
    } cases[] = {
        {"cut in the index header", good.substr(0, 35), "unterminated line in the index header", nullptr},
        {"cut in the index", good.substr(0, body - 5), "unterminated line in the index", nullptr},
        {"cut after the index", good.substr(0, body), "diphone pau-pau: offset beyond the file", nullptr},
        {"cut in a track's frames", good.substr(0, track + 20), "diphone pau-pau: offset beyond the file", nullptr},
        {"frame count raised", replaced(good, "NumFrames 40\n", "NumFrames 400000\n"),
         "diphone pau-pau track runs past the end", nullptr},
        {"cut in a residual's header", good.substr(0, snd + 10), "diphone pau-pau residual runs past the end", nullptr},
        {"last byte cut", good.substr(0, good.size() - 1), "diphone ax-ax residual runs past the end", nullptr},
        {"flipped entry count", flipped(good, good.find(entries) + 11), "bad NumEntries", nullptr},
        {"flipped index offset", flipped(good, good.find(pau) + 8), "bad index line", nullptr},
        {"flipped pitch mark", flipped(good, track + 3), "pitch marks", nullptr},
        {"flipped coefficient exponent", flipped(good, pau_aa + 15), nullptr,
         "diphone pau-aa frame 0: unstable filter, replaced by a zero filter"},
        {"flipped sound magic", flipped(good, snd + 1), "lacks the .snd magic", nullptr},
        {"flipped sound encoding", flipped(good, snd + 15), "is not 8-bit mu-law, A-law or linear", nullptr},
        {"flipped residual samples", flipped(flipped(good, good.size() - 100), snd + 300), nullptr, nullptr},
        {"NaN coefficient", with([&](auto& v) { v[2].coefs[3][1] = nan; }), nullptr,
         "diphone aa-aa frame 3: coefficients not finite, replaced by frame 2"},
        {"huge coefficient", with([](auto& v) { v[1].coefs[5][1] = 1e30f; }), nullptr,
         "diphone pau-aa frame 5: unstable filter, replaced by frame 4"},
        {"every coefficient infinite", with([](auto& v) { for (auto& c : v[3].coefs) c[1] = INFINITY; }), nullptr,
         "diphone aa-pau frame 7: coefficients not finite, replaced by a zero filter"},
        {"huge power", with([](auto& v) { v[2].coefs[0][0] = 3e38f; }), nullptr, nullptr},
        {"NaN pitch mark", with([&](auto& v) { v[2].times[4] = nan; }), "diphone aa-aa: pitch marks not increasing", nullptr},
        {"index line repeated", replaced(replaced(good, ax, ax + ax), entries, "NumEntries 6\n"), nullptr,
         "diphone ax-ax: index entry 6 repeats entry 5 and is ignored"},
        {"name repeated for other data",
         replaced(replaced(good, ax, ax + replaced(ax, "ax-ax", "aa-aa")), entries, "NumEntries 6\n"),
         nullptr, "diphone aa-aa: index entry 6 has the name of entry 3 and is ignored"},
        {"two silences",
         with([](auto& v) { v.push_back(group_writer_silence_diphone("pau-pau", 20)); }),
         nullptr, "diphone pau-pau: index entry 6 has the name of entry 1 and is ignored"},
        {"NUL in a name", replaced(good, "\nax-ax ", std::string("\nax-a\0x ", 8)), "diphone name with a control character",
         nullptr},
        {"index line deleted", replaced(good, ax, ""), "bad index line", nullptr},
        {"index line and its count deleted", replaced(replaced(good, ax, ""), entries, "NumEntries 4\n"), nullptr, nullptr},
        {"silence line and its count deleted", replaced(replaced(good, pau, ""), entries, "NumEntries 4\n"),
         "the voice has no pau-pau silence diphone", nullptr},
    };
    TempDir dir;
    const std::string phones = dir.write("say.pho", "pau 100\naa 150 (50,120)\npau 100\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string group = dir.write("damaged.group", c.bytes), voice = dir.file("damaged.db");
        // Removes the voice of the previous case, so that a build which wrote nothing cannot be
        // taken for a success by playing the old file.
        std::remove(voice.c_str());
        RunResult built = run_program({VOICEBUILDER_BINARY, group, voice});
        if (c.refusal) {
            EXPECT_EQ(built.status, 1);
            EXPECT_EQ(built.err.rfind("voicebuilder: ", 0), 0u) << built.err;
            EXPECT_NE(built.err.find(c.refusal), std::string::npos) << built.err;
            continue;
        }
        // Speaking makes sense only with a voice that was built, so this one stops the test when
        // it fails.
        ASSERT_EQ(built.status, 0) << built.err;
        if (c.warning) {
            // The newline in the pattern makes the warning end where expected, so extra text after
            // it is noticed too.
            EXPECT_NE(built.err.find(std::string("voicebuilder: warning: ") + c.warning + "\n"), std::string::npos)
                << built.err;
        } else {
            EXPECT_EQ(built.err, "");
        }
        RunResult spoken = run({voice, phones, dir.file("said.wav")});
        EXPECT_EQ(spoken.status, 0);
        EXPECT_EQ(spoken.err, "");
        // A quarter second of 16-bit sound at 16000 Hz is 8000 bytes after the 44 of the header.
        // The phones last 350 ms, so a complete utterance is clearly above that.
        EXPECT_GT(read_file(dir.file("said.wav")).size(), 44u + 16000u * 2 / 4);  // a header and a quarter second
    }
}

// The names in a directory, sorted: a temporary file left behind shows here.
std::vector<std::string> names_in(const std::string& directory) {
    // The -A option includes names that start with a dot, where a temporary file might otherwise
    // hide. Into a pipe, ls writes one name per line.
    RunResult listing = run_program({"ls", "-A", directory});
    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::size_t end; (end = listing.out.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(listing.out.substr(at, end - at));
    return names;
}

// A build that fails, before writing or while writing, leaves the voice that was there as it was and
// no temporary file beside it.
// -P takes a voice's name as well as a file: the installed copy finds the profiles installed beside
// it, and says where it looked when there is none.
TEST(Program, AProfileIsFoundByNameBesideTheInstalledProgram) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("prefix/bin"));
    std::filesystem::create_directories(dir.file("prefix/share/synth/profiles"));
    // The program is copied into a prefix of its own because it looks for profiles relative to
    // where it is installed.
    std::filesystem::copy_file(VOICEBUILDER_BINARY, dir.file("prefix/bin/voicebuilder"));
    // The profile points to a group file that does not exist. The error then names a path that
    // appears nowhere but in the profile, which proves that the profile was found and read.
    dir.write("prefix/share/synth/profiles/mine.profile", "name = mine\nsilence = pau\ngroup = " + dir.file("missing.group") + "\n");
    const RunResult found = run_program({dir.file("prefix/bin/voicebuilder"), "-P", "mine", dir.file("out.db")});
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.err, "voicebuilder: " + dir.file("missing.group") + ": cannot open the group file\n");
    const RunResult missing = run_program({dir.file("prefix/bin/voicebuilder"), "-P", "nobody", dir.file("out.db")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("voicebuilder: no profile nobody (looked for " + dir.file("prefix/bin") +
                                    "/../share/synth/profiles/nobody.profile, ",
                                0),
              0u)
        << missing.err;
    // Neither run got as far as a voice, so there must be no output file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.db")));
}

TEST(Program, FailedBuildLeavesTheOldVoiceWhole) {
    TempDir dir;
    const std::string good = dir.write("good.group", group_writer_bytes(small_voice()));
    // The first 3000 bytes hold the whole index and the cut falls in a residual, so the failure
    // comes during parsing and before anything is written.
    const std::string damaged = dir.write("damaged.group", group_writer_bytes(small_voice()).substr(0, 3000));
    const std::string voice = dir.file("voice.db");
    // Exceeding the size limit normally kills a process with SIGXFSZ. The trap ignores the signal,
    // which the program inherits through exec, so the write returns an error that it can report
    // and clean up after.
    struct Case {
        const char* name;
        const char* shell;  // run before the builder
        std::string group;
        std::string message;  // a part of it
    } cases[] = {
        {"a damaged group file", "", damaged, "residual runs past the end"},
        // 512-byte blocks: the voice is larger, so the write fails part of the way through.
        {"a file size limit", "ulimit -f 1; trap '' XFSZ;", good, "cannot write " + voice + ": File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old voice is made with a period of 80 and the failing build uses the default, so any
        // part of the new voice written over the old one would show.
        ASSERT_EQ(run_program({VOICEBUILDER_BINARY, "-p", "80", good, voice}).status, 0);
        const std::string old = read_file(voice);
        // The voice has to be larger than one block of 512 bytes, or the limit would not be
        // reached.
        ASSERT_GT(old.size(), 512u);
        const std::vector<std::string> before = names_in(dir.path());
        // With sh -c the first argument after the script becomes $0, so the exec line runs the
        // builder with the remaining arguments unchanged, whatever characters the paths contain.
        RunResult failed = run_program({"/bin/sh", "-c", std::string(c.shell) + " exec \"$0\" \"$@\"", VOICEBUILDER_BINARY,
                                        c.group, voice});
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err.rfind("voicebuilder: ", 0), 0u) << failed.err;
        EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
        // Compares inside EXPECT_TRUE so that a failure prints the short message and not two
        // binary files.
        EXPECT_TRUE(read_file(voice) == old) << "the old voice changed";
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

// The new voice takes the old one's place whole: a synth that has the old file open goes on reading
// it, the permissions stay, a symbolic link keeps leading to the voice, and a FIFO stays a FIFO.
TEST(Program, RebuildReplacesTheVoiceWhole) {
    TempDir dir;
    const std::string group = dir.write("voice.group", group_writer_bytes(small_voice()));
    const std::string voice = dir.file("voice.db");
    ASSERT_EQ(run_program({VOICEBUILDER_BINARY, "-p", "80", group, voice}).status, 0);
    const std::string old = read_file(voice);
    ASSERT_EQ(chmod(voice.c_str(), 0640), 0);
    // Opened before the rebuild and read after it. If the builder replaces the file, this handle
    // still refers to the old one; if it wrote into the file, the reader would see the change.
    std::FILE* reader = std::fopen(voice.c_str(), "rb");
    ASSERT_NE(reader, nullptr);

    ASSERT_EQ(run_program({VOICEBUILDER_BINARY, group, voice}).status, 0);
    const std::string rebuilt = read_file(voice);
    EXPECT_FALSE(rebuilt == old);
    // One byte more than the old voice, so that a file which has grown is noticed; the string is
    // then cut to what was read.
    std::string seen(old.size() + 1, '\0');
    seen.resize(std::fread(&seen[0], 1, seen.size(), reader));
    std::fclose(reader);
    EXPECT_TRUE(seen == old) << "the open file changed under its reader";
    struct stat status{};
    ASSERT_EQ(stat(voice.c_str(), &status), 0);
    // The mask drops the bits for the file type and keeps the permissions, which were set to 0640
    // above.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // No temporary file is left; the description is written beside the voice.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"voice.db", "voice.group", "voice.voice"}));

    // A new file gets what the umask leaves of 0666, not mkstemp's 0600.
    const std::string fresh = dir.file("fresh.db");
    // 0666 without the bits of 027 leaves 0640. The umask is set in a child shell, so the test
    // process keeps its own.
    ASSERT_EQ(run_program({"/bin/sh", "-c", "umask 027; exec \"$0\" \"$@\"", VOICEBUILDER_BINARY, group, fresh}).status, 0);
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(read_file(fresh) == rebuilt);

    const std::string link = dir.file("link.db");
    ASSERT_EQ(symlink(voice.c_str(), link.c_str()), 0);
    ASSERT_EQ(run_program({VOICEBUILDER_BINARY, "-p", "80", group, link}).status, 0);
    struct stat link_status{};
    // lstat looks at the link itself, where stat would follow it and report on the voice.
    ASSERT_EQ(lstat(link.c_str(), &link_status), 0);
    EXPECT_TRUE(S_ISLNK(link_status.st_mode));
    // The voice behind the link was rewritten with the period of 80, so it equals the first build
    // again, byte for byte.
    EXPECT_TRUE(read_file(voice) == old);

    const std::string fifo = dir.file("fifo.db");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO waits until the other end is opened as well, so reading has to happen on a
    // second thread while the builder runs. The join comes before the received text is looked at.
    std::thread taker([&] { received = read_file(fifo); });
    RunResult piped = run_program({VOICEBUILDER_BINARY, group, fifo});
    taker.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(received == rebuilt);
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Names many enough that looking each written pair up in a set rebuilt for every pair would
// take most of a minute; with one set it is a fraction of a second.
TEST(Voice, ManyRecordedPairsAreSearchedForDuplicatesQuickly) {
    std::vector<WrittenDiphone> chain = {group_writer_silence_diphone("pau-pau", 20)};
    for (int i = 0; i < 800; ++i) {
        // Each diphone begins with the phone the previous one ended with, from x0-x1 to x799-x800.
        // With pau-pau and t-x1 that makes the 802 diphones checked below.
        chain.push_back(group_writer_pulse_diphone("x" + std::to_string(i) + "-x" + std::to_string(i + 1), 2, 170));
    }
    chain.push_back(group_writer_pulse_diphone("t-x1", 2, 170));
    dbwriter::Description d = build_voice(group_file_parse(group_writer_bytes(chain), "chain"), profile_default());
    EXPECT_EQ(d.diphones.size(), 802u);
    // Only the cluster names of t find a recording: t_-x1 and _t_-x1 play t-x1.
    std::vector<std::string> made;
    // There is no ax-ax here to stand in for everything, so pairs without a related recording give
    // no duplicate, and the list stays short enough to compare whole.
    for (const dbwriter::DuplicateEntry& e : d.duplicates) made.push_back(e.new_left + "-" + e.new_right + "=" + e.existing_left + "-" + e.existing_right);
    EXPECT_EQ(made, (std::vector<std::string>{"_t-x1=t-x1", "_t_-x1=t-x1", "t_-x1=t-x1"}));
}

// The bundled voice is what the builder makes of the installed kal voice, to the byte, from the
// default group path. Under the sanitizers the conversion takes a minute; the Release suite has it.
TEST(KalVoice, TheBundledVoiceIsRebuiltByteForByte) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || SANITIZED_BY_CLANG
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    // The test depends on a voice installed on the machine, so it is skipped where the group file
    // is absent.
    if (run_program({"test", "-f", profile_default().group}).status != 0)
        GTEST_SKIP() << "Festival's kal voice is not installed (Debian package festvox-kallpc16k)";
    TempDir dir;
    // Only the output is named, so the builder takes its default profile and the group path given
    // there.
    RunResult built = run_program({VOICEBUILDER_BINARY, dir.file("kal16.db")});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(read_file(dir.file("kal16.db")) == read_file(std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.db"))
        << "voices/kal16.db is not what the builder makes of " << profile_default().group << ": run make voice";
    // The description is text, so EXPECT_EQ can show the differing lines, unlike the binary
    // comparison above.
    EXPECT_EQ(read_file(dir.file("kal16.voice")), read_file(std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.voice"));
}

// The bundled voice's description is its profile's, and every profile describes its voice whole.
TEST(KalVoice, TheBundledDescriptionIsTheProfiles) {
    EXPECT_EQ(profile_description(profile_default(), "kal16"), read_file(std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.voice"));
    // The shell expands the pattern; the directory is passed as $0 and quoted, so a path with
    // spaces works.
    const RunResult listed = run_program({"sh", "-c", "ls \"$0\"/tools/voicebuilder/profiles/*.profile", SYNTH_SOURCE_DIR});
    std::istringstream paths(listed.out);
    int profiles = 0;
    for (std::string path; std::getline(paths, path); ++profiles) {
        SCOPED_TRACE(path);
        const VoiceProfile profile = profile_read(path);
        std::set<std::string> keys;
        for (const auto& entry : profile.description) keys.insert(entry.first);
        for (const char* key : {"language", "language_name", "gender", "front_end", "charset"}) EXPECT_EQ(keys.count(key), 1u) << key;
        const std::string text = profile_description(profile, "x");
        // The first newline in the text is the one in front of the name, so the name has to be the
        // second line.
        EXPECT_EQ(text.find("\nname = x\n"), text.find('\n'));
        EXPECT_NE(text.find("festival_voice = " + profile.name + "\n"), std::string::npos);
    }
    // If the pattern matched no file the loop would check nothing, so at least one profile is
    // required.
    EXPECT_GE(profiles, 1);
}

}  // namespace
