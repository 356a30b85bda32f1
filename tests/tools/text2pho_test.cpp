// The text front end, when Festival and its kal voice are installed: the bundled examples are what it
// makes of the texts they record, and its output read from standard input goes straight into synth.
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;
const std::string TEXT2PHO = SOURCE + "/tools/text2pho";

TEST(Text2pho, RemakesTheBundledExamplesFromTheirTexts) {
    if (!festival_kal_installed()) GTEST_SKIP() << "Festival or its kal voice is not installed";
    for (const RecordedExample& example : recorded_examples()) {
        SCOPED_TRACE(example.name);
        const RunResult made = run_program({TEXT2PHO, example.text});
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, example.phones);
    }
}

TEST(Text2pho, ReadsStandardInputSentenceBySentenceIntoSynth) {
    if (!festival_kal_installed()) GTEST_SKIP() << "Festival or its kal voice is not installed";
    const RunResult phones = run_program({TEXT2PHO}, "Hello world. Good night.\n");
    ASSERT_EQ(phones.status, 0) << phones.err;
    // Each sentence ends with a flush line, so a filter downstream speaks it at once.
    std::size_t flushes = 0;
    for (std::size_t at = 0; (at = phones.out.find("\n#\n", at)) != std::string::npos; ++at) ++flushes;
    EXPECT_EQ(flushes, 2u) << phones.out;
    const RunResult spoken = run({SOURCE + "/voices/kal16.db", "-", "-"}, phones.out);
    EXPECT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_EQ(spoken.err, "");
    EXPECT_GT(spoken.out.size(), 2u * 16000);  // more than a second of speech
}

// The script serves every voice (TEXT2PHO_VOICE): a token that stops the Italian front end ("50%")
// costs the run neither the sentence that holds it nor those after it.
TEST(Text2pho, ATokenTheItalianFrontEndCannotReadLosesNoSentence) {
    if (run_program({"sh", "-c", "command -v festival && test -d /usr/share/festival/voices/italian/lp_diphone"}).status != 0)
        GTEST_SKIP() << "Festival or its Italian voice lp_diphone is not installed";
    const RunResult r = run_program({"env", "TEXT2PHO_VOICE=lp_diphone", TEXT2PHO, "Ciao. Costa 50% in meno. Buongiorno a tutti."});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("text2pho: lp_diphone cannot read \"50%\"; read as \"50\"\n"), std::string::npos) << r.err;
    const RunResult plain = run_program({"env", "TEXT2PHO_VOICE=lp_diphone", TEXT2PHO, "Ciao. Costa 50 in meno. Buongiorno a tutti."});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '#'), 3);
    EXPECT_EQ(r.out, plain.out);
}

}  // namespace
