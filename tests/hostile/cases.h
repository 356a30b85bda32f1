// The hostile tables that go both through the built program and through the library in this
// process: odd databases, extreme options and phonetic values, and malformed pitch pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbwriter/small_voice.h"
#include "support/fixtures.h"

namespace hostile {

using dbwriter::Description;
using dbwriter::Kind;

// What a run of the program leaves in its output file.
constexpr int NO_FILE = 0;      // stopped before the output was opened
// An opened file with no samples is not always a failure. Runs that end with status 0 can leave it
// too, as when every boundary is 32767 or the time ratio is 1e-30.
constexpr int HEADER_ONLY = 1;  // no sample written
// At least one sample was written, which does not mean that the run succeeded. With volume 1e30
// the run stops at _-a with status -22, yet samples are already in the file.
constexpr int SAMPLES = 2;

// Speech of three phones without pitch targets: they follow the database's own pitch.
inline constexpr char PLAIN[] = "_ 50\na 80\nb 60\n_ 50\n";
// The same with a target near the voice's pitch (16 kHz / 8 = 2000 Hz).
inline constexpr char PITCHED[] = "_ 50\na 80 (0,2000) (100,1800)\nb 60 (50,2200)\n_ 50\n";

// The trailing dots make expect_messages compare only the first 18 characters, up to and including
// the newline, so whatever is reported after the first saturated segment is left open.
inline constexpr char SATURATED[] = "Saturation on _-_\n...";

// One run of the program and all that it must leave behind. The voice is held as a function, so
// filling the table builds no database description; each call makes a fresh one that the caller
// may change without touching other cases.
struct ProgramCase {
    const char* name;
    std::function<Description()> voice;
    // Each element is one argument, so a list with spaces in it, such as the one for -C, must be
    // passed on unsplit.
    std::vector<std::string> options;
    // May hold a NUL byte in the middle, as the last case does, so it has to be written by its
    // size and not as a C string.
    std::string phonetic;
    // Zero or a negative code. A POSIX exit status keeps only the low eight bits, so a process
    // that exits with -22 is seen to return 234.
    int status;
    std::string err;  // exact, or a prefix when it ends with "..."
    int output;       // NO_FILE, HEADER_ONLY or SAMPLES
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProgramCase. Without it a failing case would be printed as raw bytes instead of by its name.
inline void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

// Checks a run's messages against a case's: exactly, or only the start when the case's text ends
// with "...".
inline void expect_messages(const std::string& err, const std::string& expected) {
    // The size is unsigned, so the test for at least 3 must come before the subtraction, which
    // would otherwise wrap around. An empty expected text therefore goes to the exact comparison
    // and demands that nothing was printed.
    const std::size_t size = expected.size();
    if (size >= 3 && expected.compare(size - 3, 3, "...") == 0) {
        // When err is shorter than the prefix, substr returns all of it, and the comparison fails
        // with both texts shown instead of throwing.
        EXPECT_EQ(err.substr(0, size - 3), expected.substr(0, size - 3));
    } else {
        EXPECT_EQ(err, expected);
    }
}

// Nothing is adjusted after the change: codes, samples or periods, and boundary depend on each
// other, so a callback that alters one has to set the others to match, unless the mismatch is the
// point of the case.
inline void every_diphone(Description& d, const std::function<void(dbwriter::DiphoneEntry&)>& change) {
    for (auto& entry : d.diphones) change(entry);
}

// Fills each diphone's stored periods with one value.
inline void constant_samples(Description& d, int16_t value) {
    every_diphone(d, [&](dbwriter::DiphoneEntry& e) {
        // The length is worked out from the codes as they are now, so codes must be changed before
        // this is called. The cast makes the multiplication run in size_t.
        e.samples.assign(static_cast<std::size_t>(dbwriter::stored_period_count(e.codes)) * d.period_length, value);
    });
}

// The base of most cases: a period of 8 samples, which at 16 kHz is the 2000 Hz that the pitch
// targets are chosen around.
inline Description raw8() { return dbwriter::small_voice(Kind::raw, 8); }

// Takes the description by value and hands it back, so a case can build and alter a voice in one
// expression and the caller's copy stays as it was.
inline Description changed(Description d, const std::function<void(Description&)>& change) {
    change(d);
    return d;
}

inline const std::vector<ProgramCase>& program_cases() {
    // Built once, at the first call, and kept until the program ends, so references to its cases
    // stay valid. The voice functions capture nothing and can be called at any time, in any order.
    static const std::vector<ProgramCase> cases = {
        // Header values at their extremes.
        {"period 1", [] { return dbwriter::small_voice(Kind::raw, 1); }, {}, PLAIN, 0, "", SAMPLES},
        {"period 200", [] { return dbwriter::small_voice(Kind::raw, 200); }, {}, PLAIN, 0, "", SAMPLES},
        {"coded, period 200", [] { return dbwriter::small_voice(Kind::coded, 200); }, {}, PLAIN, 0, "", SAMPLES},
        {"coded, period 1: no word in a pass", [] { return dbwriter::small_voice(Kind::coded, 1); }, {}, PLAIN, 0, "",
         SAMPLES},
        {"legacy, period 1", [] { return dbwriter::small_voice(Kind::legacy, 1); }, {}, PLAIN, 0,
         "Think of upgrading your database!\n", SAMPLES},
        {"oldest legacy", [] { return dbwriter::small_voice(Kind::legacy_oldest, 8); }, {}, PITCHED, 0,
         "Think of upgrading your database!\n", SAMPLES},
        {"lowest sample rate", [] { return changed(raw8(), [](Description& d) { d.sample_rate = 1000; }); }, {}, PLAIN,
         0, "", SAMPLES},
        {"rate not a multiple of 1000", [] { return changed(raw8(), [](Description& d) { d.sample_rate = 1001; }); }, {},
         PLAIN, 0, "", SAMPLES},
        {"highest sample rate", [] { return changed(raw8(), [](Description& d) { d.sample_rate = 32767; }); }, {}, PLAIN,
         0, "", SAMPLES},
        // Index values that lie about the samples.
        {"boundary 0", [] { return changed(raw8(), [](Description& d) { every_diphone(d, [](auto& e) { e.boundary = 0; }); }); },
         {}, PITCHED, 0, "", SAMPLES},
        {"boundary at the diphone's end",
         [] {
             return changed(raw8(), [](Description& d) {
                 // The boundary counts samples: two codes of period 8 give 16, one past the last
                 // sample. The cast to int16_t holds up to 4095 codes at this period, since 4096
                 // times 8 is 32768.
                 every_diphone(d, [&](auto& e) { e.boundary = static_cast<int16_t>(e.codes.size() * d.period_length); });
             });
         },
         {}, PITCHED, 0, "", SAMPLES},
        {"boundary far past the end: nothing to play",
         [] { return changed(raw8(), [](Description& d) { every_diphone(d, [](auto& e) { e.boundary = 32767; }); }); }, {},
         PITCHED, 0, "", HEADER_ONLY},
        {"negative boundary",
         [] { return changed(raw8(), [](Description& d) { every_diphone(d, [](auto& e) { e.boundary = -32768; }); }); },
         {}, PITCHED, -22, "_-_ Concat : PANIC, check your pitch :-)\n", HEADER_ONLY},
        {"diphones without frames",
         [] {
             return changed(raw8(), [](Description& d) {
                 every_diphone(d, [](auto& e) {
                     // The silence keeps its frames, so the voice still has recorded samples,
                     // while the speech passes through empty diphones between its silences.
                     if (e.left == "_" && e.right == "_") return;
                     e.codes.clear();
                     e.samples.clear();
                     e.boundary = 0;
                 });
             });
         },
         {}, PITCHED, 0, "", SAMPLES},
        {"coded diphones without frames, their data past the end of the file",
         [] {
             return changed(dbwriter::small_voice(Kind::coded, 8), [](Description& d) {
                 every_diphone(d, [](auto& e) {
                     if (e.left == "_" && e.right == "_") return;
                     e.codes.clear();
                     // A coded voice is emptied through its periods, where the raw case above
                     // clears samples.
                     e.periods.clear();
                     e.boundary = 0;
                     // An offset of 1048576, far beyond this small database. The case expects
                     // status 0 because a diphone without frames has nothing to be read from
                     // there.
                     e.sample_offset = 1 << 20;
                 });
             });
         },
         {}, PITCHED, 0, "", SAMPLES},
        {"255 voiced frames a diphone",
         [] {
             return changed(raw8(), [](Description& d) {
                 every_diphone(d, [&](auto& e) {
                     e.codes.assign(255, 2);
                     // One period for each frame: 255 times 8 is 2040 samples, so the boundary of
                     // 1000 set next falls inside the diphone, with 1000 samples before it and
                     // 1040 after.
                     e.samples.assign(255u * d.period_length, 1000);
                     e.boundary = 1000;
                 });
             });
         },
         {}, PITCHED, 0, "", SAMPLES},
        {"only unvoiced frames",
         [] {
             return changed(raw8(), [](Description& d) {
                 // Keeps the number of frames and changes only their code. This must come before
                 // constant_samples, which sizes the samples from the codes.
                 every_diphone(d, [](auto& e) { e.codes.assign(e.codes.size(), 0); });
                 constant_samples(d, 500);
             });
         },
         {}, PITCHED, 0, "", SAMPLES},
        {"samples at the int16 maximum", [] { return changed(raw8(), [](Description& d) { constant_samples(d, 32767); }); },
         {}, PITCHED, 0, SATURATED, SAMPLES},
        {"samples at the int16 minimum", [] { return changed(raw8(), [](Description& d) { constant_samples(d, -32768); }); },
         {}, PITCHED, 0, SATURATED, SAMPLES},
        {"duplicates used by the speech",
         [] { return changed(raw8(), [](Description& d) { d.duplicates = {{"a", "b", "x", "y"}, {"_", "a", "_", "x"}, {"b", "_", "y", "_"}}; }); },
         {}, "_ 20\nx 80\ny 60\n_ 50\n", 0, "", SAMPLES},
        // Options at their extremes.
        {"volume beyond the sample range", raw8, {"-v", "1e30"}, PITCHED, -22,
         "_-a Concat : PANIC, samples out of range, check your volume\n", SAMPLES},
        {"smallest volume", raw8, {"-v", "1e-30"}, PITCHED, 0, "", SAMPLES},
        {"highest voice frequency", raw8, {"-l", "48000"}, PITCHED, 0, "", SAMPLES},
        {"lowest voice frequency: the pitch leaves the period range", raw8, {"-l", "1000"}, PITCHED, -22,
         "_-a Concat : PANIC, check your pitch :-)\n", SAMPLES},
        {"time ratio near 0", raw8, {"-t", "1e-30"}, PLAIN, 0, "", HEADER_ONLY},
        {"time ratio that makes durations infinite", raw8, {"-t", "1e38"}, "a 1e10\n", -3, "Fatal error in line:a 1e10\n\n",
         HEADER_ONLY},
        {"frequency ratio near 0", raw8, {"-f", "1e-30"}, PITCHED, -22, "_-a Concat : PANIC, check your pitch :-)\n", SAMPLES},
        {"huge frequency ratio", raw8, {"-f", "1e30"}, PITCHED, -22, "_-a Concat : PANIC, check your pitch :-)\n", SAMPLES},
        {"clones past the largest table", raw8, {"-C", [] {
             std::string list;
             // Gives one argument, "a c1 a c2 ..." up to c3000. The expected message follows from
             // squares: the voice's 3 phones and 178 clones make 181, whose square 32761 still
             // fits in 32767; c179 makes 182, and 182 squared is 33124.
             for (int i = 1; i <= 3000; ++i) list += "a c" + std::to_string(i) + " ";
             return list;
         }()},
         PLAIN, -64, "Fatal error: cloning a to c179 needs 33124 diphones, at most 32767 fit\n", NO_FILE},
        {"renamed silence that the speech still names", raw8, {"-R", "_ sil"}, PLAIN, -63,
         "Fatal error: Unkown recovery for sil-_ segment\n", HEADER_ONLY},
        {"cloned silence", raw8, {"-C", "a _ _ q"}, "q 50\na 80\nb 60\n", 0, "", SAMPLES},
        // Phonetic values at their extremes.
        {"pitch 0 Hz at one point", raw8, {}, "a 100 (0,0)\nb 100\n", 0, "", SAMPLES},
        {"negative pitch", raw8, {}, "a 100 (0,-500)\nb 100\n", -22, "_-a Concat : PANIC, check your pitch :-)\n", HEADER_ONLY},
        {"pitch near the float maximum", raw8, {}, "a 100 (0,3e38)\nb 100\n", -22,
         "_-a Concat : PANIC, check your pitch :-)\n", HEADER_ONLY},
        {"pitch near 0", raw8, {}, "a 100 (0,1e-30)\nb 100\n", -22, "_-a Concat : PANIC, check your pitch :-)\n", HEADER_ONLY},
        {"zero durations: no pitch to interpolate", raw8, {}, "a 0\nb 0\n", -22,
         "a-b Concat : PANIC, check your pitch :-)\n", HEADER_ONLY},
        {"negative durations", raw8, {}, "a -100 (0,2000)\nb -1e30\n", -22, "a-b Concat : PANIC, check your pitch :-)\n",
         HEADER_ONLY},
        {"a duration too short for the pitch line: the slope overflows", raw8, {}, "a 1e-39 (0,100)\n", -22,
         "a-_ Concat : PANIC, check your pitch :-)\n", HEADER_ONLY},
        {"a phone longer than the marks of one diphone", raw8, {}, "a 1e5 (0,2000)\nb 100\n", -22,
         "_-a Concat : PANIC, check your pitch :-)\n", HEADER_ONLY},
        {"positions far outside the phone", raw8, {}, "a 100 (-1e30,2000) (1e30,100)\nb 100\n", 0, "", SAMPLES},
        {"positions out of order", raw8, {}, "a 100 (100,2000) (0,100) (50,3000)\nb 100\n", 0, "", SAMPLES},
        {"negative time ratio command", raw8, {}, ";; T = -5\na 100 (0,2000)\nb 100\n", 0, "", HEADER_ONLY},
        {"zero time ratio command", raw8, {}, ";; T = 0\na 100 (0,2000)\nb 100\n", -22,
         "a-b Concat : PANIC, check your pitch :-)\n", HEADER_ONLY},
        {"NUL bytes end a phone line's text", raw8, {}, std::string("a 100\0 (0, junk\nb 100 (0,2000)\n", 30), 0, "", SAMPLES},
    };
    return cases;
}

// A phone line whose pitch pairs are malformed, or odd but well-formed, spoken between two phones
// of the small raw voice of period 8.
struct PairCase {
    const char* name;
    // pair_speech and pair_error each add the newline themselves, so one given here would be
    // doubled.
    const char* line;  // the phone line, without its newline
    // Must end with the newline of the phone line. The space before a first pair that fails is
    // part of it, as in " (50)\n", but the space after an accepted pair is not, as in "50 \n".
    const char* rest;  // the text from the failing pair on; null when the line is accepted
};

inline void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

// The line under test must name phone a, so that its neighbours ask for the diphones _-a and a-b,
// which the small voice has. It is the second line of the speech, after a good one.
inline std::string pair_speech(const PairCase& c) { return "_ 50\n" + std::string(c.line) + "\nb 60\n_ 50\n"; }

// The message of a malformed line (status -2); "" for an accepted one.
inline std::string pair_error(const PairCase& c) {
    // This test must come first, since joining a null pointer to a string is undefined.
    if (c.rest == nullptr) return "";
    return "Fatal error in line:" + std::string(c.line) + "\n\nAt the pitch pair:" + c.rest + "????\n";
}

inline const std::vector<PairCase>& pair_cases() {
    // The rejected lines come first, the accepted ones, with a null rest, last. Numbers are
    // accepted in the forms strtod knows: ".5 .5e3" is position 0.5 at 500 Hz, and "0x10 0x1p11"
    // is position 16 at 2048 Hz. The value 1e39 is refused because a float ends near 3.4e38.
    static const std::vector<PairCase> cases = {
        {"no position", "a 100 ( ,120)", " ( ,120)\n"},
        {"no frequency", "a 100 (0,)", " (0,)\n"},
        {"one closing parenthesis too many", "a 100 (0,120))", ")\n"},
        {"one opening parenthesis too many", "a 100 ((0,120)", " ((0,120)\n"},
        {"semicolon for the comma", "a 100 (0;120)", " (0;120)\n"},
        {"bare pair with a comma", "a 100 0,120", " 0,120\n"},
        {"a letter right after a pair", "a 100 (0,120)x", "x\n"},
        {"three numbers in parentheses", "a 100 (0 , 120 , 5)", " (0 , 120 , 5)\n"},
        {"one number in parentheses", "a 100 (50)", " (50)\n"},
        {"empty parentheses", "a 100 ()", " ()\n"},
        {"a sign without digits", "a 100 - 120", " - 120\n"},
        {"half a pair after a whole one", "a 100 (0,120) 50 ", "50 \n"},
        {"a flush string after a pair", "a 100 (0,100)#x", "#x\n"},
        {"an infinite position", "a 100 inf 120", " inf 120\n"},
        {"a frequency beyond float", "a 100 (0,1e39)", " (0,1e39)\n"},
        {"letters glued to the duration", "a 100e 1", " 1\n"},
        {"pairs without space between them", "a 100 (0,120)(50,130)", nullptr},
        {"explicit signs", "a 100 +5 +120", nullptr},
        {"numbers without a leading digit", "a 100 .5 .5e3", nullptr},
        {"hexadecimal numbers", "a 100 0x10 0x1p11", nullptr},
        {"negative zeros", "a 100 (-0,-0) (100,2000)", nullptr},
    };
    return cases;
}

}  // namespace hostile
