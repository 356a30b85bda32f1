// Pitch pairs malformed in every way the line scan can meet, and odd but well-formed ones, through
// the whole program: a malformed pair stops with -2 and names the text from where the pairs stop; a
// well-formed one is synthesized.
#include <gtest/gtest.h>

#include <string>

#include "hostile/cases.h"
#include "hostile/hostile.h"

namespace {

using hostile::PairCase;

class Pairs : public testing::TestWithParam<PairCase> {};

TEST_P(Pairs, MalformedStopsWithTheRestAndWellFormedIsSynthesized) {
    const PairCase& c = GetParam();
    TempDir dir;
    const std::string db = dir.write("voice.db", dbwriter::database_bytes(hostile::raw8()));
    const RunResult r = run_bounded({db, dir.write("speech.pho", hostile::pair_speech(c)), "-"});
    EXPECT_EQ(r.err, hostile::pair_error(c));
    if (c.rest != nullptr) {
        EXPECT_EQ(r.status, -2 & 0xFF);
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_GT(r.out.size(), 1000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, Pairs, testing::ValuesIn(hostile::pair_cases()), case_name<PairCase>);

}  // namespace
