// Odd but loadable databases, extreme option values and extreme phonetic values through the whole
// program: each run ends with its status and its messages, within a bounded time, and every file
// it writes has a header that matches its data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostile/cases.h"
#include "hostile/hostile.h"

namespace {

using hostile::ProgramCase;

// No shared state: unlike the suite for initialization files, each case writes its own voice and
// has no reference run.
class Program : public testing::TestWithParam<ProgramCase> {};

TEST_P(Program, EndsWithItsStatusAndAWellFormedFile) {
    const ProgramCase& c = GetParam();
    TempDir dir;
    const std::string db = dir.write("voice.db", dbwriter::database_bytes(c.voice()));
    const std::string pho = dir.write("speech.pho", c.phonetic);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {db, pho, dir.file("out.wav")});
    const RunResult r = run_bounded(args);

    EXPECT_EQ(r.status, c.status & 0xFF);
    hostile::expect_messages(r.err, c.err);
    const std::string wav = read_file(dir.file("out.wav"));
    if (c.output == hostile::NO_FILE) {
        EXPECT_EQ(wav, "");
        return;
    }
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.size() % 2, 0u) << "a sample was cut";
    EXPECT_EQ(wav.size() > 44, c.output == hostile::SAMPLES);
    // A finished run counts its data; a fatal one keeps the provisional header and what it wrote.
    const uint32_t counted = c.status == 0 ? static_cast<uint32_t>(wav.size() - 44) : 0;
    EXPECT_EQ(le32_at(wav, 40), counted);
    EXPECT_EQ(le32_at(wav, 4), counted + 36);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Program, testing::ValuesIn(hostile::program_cases()), case_name<ProgramCase>);

}  // namespace
