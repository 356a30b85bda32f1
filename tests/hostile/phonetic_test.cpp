// Pitch pairs malformed in every way the line scan can meet, and odd but well-formed ones, through
// the whole program: a malformed pair stops with -2 and names the text from where the pairs stop; a
// well-formed one is synthesized.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hostile/hostile.h"

namespace {

struct PairCase {
    const char* name;
    const char* line;  // the phone line, without its newline
    const char* rest;  // the text from the failing pair on; null when the line is accepted
};

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

const PairCase pair_cases[] = {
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

class Pairs : public testing::TestWithParam<PairCase> {};

TEST_P(Pairs, MalformedStopsWithTheRestAndWellFormedIsSynthesized) {
    const PairCase& c = GetParam();
    TempDir dir;
    const std::string db = dir.write("voice.db", dbwriter::database_bytes(dbwriter::small_voice(dbwriter::Kind::raw, 8)));
    const std::string line = std::string(c.line) + "\n";
    const RunResult r = run_bounded({db, dir.write("speech.pho", "_ 50\n" + line + "b 60\n_ 50\n"), "-"});
    if (c.rest != nullptr) {
        EXPECT_EQ(r.status, -2 & 0xFF);
        EXPECT_EQ(r.err, "Fatal error in line:" + line + "\nAt the pitch pair:" + c.rest + "????\n");
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_GT(r.out.size(), 1000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, Pairs, testing::ValuesIn(pair_cases), case_name<PairCase>);

}  // namespace
