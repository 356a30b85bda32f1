// Hostile text through text2pho and on into synth: each input ends well within its time bound with
// status 0, warns once wherever input was dropped, and makes phonetic lines that synth speaks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <string>

#include "hostile/hostile.h"

namespace {

// text2pho is built beside synth when the flite library is installed.
std::string text2pho_binary() {
    // The directory part of synth's path is kept with its slash. A path without a slash gives npos
    // + 1, which is 0, so the result is then the bare name "text2pho".
    const std::string synth = SYNTH_BINARY;
    return synth.substr(0, synth.rfind('/') + 1) + "text2pho";
}

// The run without Festival compares its whole error output with this text, so a second copy of the
// warning fails the test just as a missing one does.
const char WARNING[] = "text2pho: input that is not text (invalid UTF-8, control characters, long runs of punctuation) "
                       "was replaced by spaces or shortened\n";

struct TextCase {
    const char* name;
    std::string (*make)();
    bool warns;
    bool festival;  // also through --festival (slow: only small cases)
};

// GoogleTest finds this through the namespace of TextCase and prints the name of a failing case
// instead of the bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

std::string repeat(const std::string& piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// The lambdas capture nothing, so they convert to the plain pointer in `make`, and the large
// inputs exist only while their test runs. The NUL case passes its length, because a string built
// from the bare literal would end at the first NUL.
const TextCase text_cases[] = {
    {"empty input", [] { return std::string(); }, false, true},
    {"a megabyte without a space", [] { return std::string(1 << 20, 'a'); }, true, false},
    {"a megabyte of letters and stops", [] { return repeat("x.", 1 << 19); }, true, false},
    {"100000 punctuation characters", [] { return repeat("!?.,;:-", 100000 / 7); }, true, true},
    {"200-letter words", [] { return repeat(std::string(200, 'q') + " ", 3) + "end.\n"; }, false, true},
    {"invalid UTF-8", [] { return std::string("one \xC3\x28 two \xF0\x28\x8C\x28 three \xFF\xFE four.\n"); }, true, true},
    {"NUL bytes", [] { return std::string("one\0two\0\0three.\n", 17); }, true, true},
    {"control characters", [] { return std::string("one\x01\x02\x1B[31mtwo\x7F three.\n"); }, true, true},
    {"binary garbage", [] { std::string s; for (int i = 0; i < 65536; ++i) s += static_cast<char>((i * 7919) >> 3); return s; }, true, false},
};

class Text : public testing::TestWithParam<TextCase> {};

void check(const TextCase& c, bool festival) {
    TempDir dir;
    const std::string input = c.make();
    // timeout kills a run that passes 120 seconds, which then fails the status check below instead
    // of hanging the suite.
    std::vector<std::string> argv{"timeout", "-s", "KILL", "120", text2pho_binary()};
    if (festival) argv.push_back("--festival");
    argv.insert(argv.end(), {"-f", dir.write("in.txt", input)});
    const RunResult phones = run_program(argv);
    ASSERT_EQ(phones.status, 0) << phones.err;
    if (!festival) {
        EXPECT_EQ(phones.err, c.warns ? WARNING : "");
    } else if (c.warns) {
        // Here the warning only has to occur somewhere in the error output, so other messages
        // beside it are accepted.
        EXPECT_NE(phones.err.find(WARNING), std::string::npos) << phones.err;
    }
    // Input without anything to pronounce may give no phonetic lines, and then there is nothing to
    // hand to synth.
    if (phones.out.empty()) return;
    const RunResult spoken = run_bounded({SYNTH_SOURCE_DIR "/voices/kal16.db", dir.write("in.pho", phones.out), dir.file("out.raw")});
    EXPECT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_EQ(spoken.err.find("PANIC"), std::string::npos) << spoken.err;
}

TEST_P(Text, EndsAndIsSpoken) {
    if (access(text2pho_binary().c_str(), X_OK) != 0) GTEST_SKIP() << "text2pho is not built (flite1-dev missing)";
    check(GetParam(), false);
}

TEST_P(Text, EndsAndIsSpokenThroughFestival) {
    const TextCase& c = GetParam();
    if (!c.festival) GTEST_SKIP() << "too large for Festival's pace";
    if (access(text2pho_binary().c_str(), X_OK) != 0) GTEST_SKIP() << "text2pho is not built (flite1-dev missing)";
    if (!festival_kal_installed()) GTEST_SKIP() << "Festival or its kal voice is not installed";
    check(c, true);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Text, testing::ValuesIn(text_cases), case_name<TextCase>);

}  // namespace
