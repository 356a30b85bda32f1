// Initialization files and option lists that are long, cut, or carry NUL bytes and missing words,
// through the whole program: each either changes the run as its readable commands say or ends it
// with its status and message.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hostile/hostile.h"

namespace {

// The reference run in SetUpTestSuite and most cases speak this same text, so an edit here moves
// both sides of the comparison. The renamed-silence case spells the same phones out by hand and
// has to be kept equal to it.
const char SPEECH[] = "_ 50\na 80 (0,2000)\nb 60\n_ 50\n";

// How the run's samples compare with a run without the initialization file.
enum Effect { SAME, DOUBLED, REFUSED };

// One run with its expectations. The status and err are checked for each case, but out only for
// REFUSED; the other effects are judged against the plain run's samples.
struct InitCase {
    const char* name;
    std::string init;
    std::vector<std::string> options;  // the -I option goes where AT_FILE stands, or after them all
    std::string speech;
    Effect effect;
    int status;
    std::string out;
    std::string err;
};

// Googletest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the object's bytes.
void PrintTo(const InitCase& c, std::ostream* out) { *out << c.name; }

// Numbers both words of each pair: pairs("p", "q", 2) gives "p0 q0 p1 q1 ". The trailing space
// lets a case append one more pair directly.
std::string pairs(const char* source, const char* target, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += source + std::to_string(i) + " " + target + std::to_string(i) + " ";
    return list;
}

// Compared by text and replaced by the -I option, so the program never receives this string.
const char AT_FILE[] = "(the file)";

// A command after this filler starts exactly at a piece boundary. With 252 characters instead, the
// first piece ends in "TI" and the command word is cut. This string has to stay above init_cases,
// whose initializers copy it.
const std::string MEGABYTE(254 * 4128, 'x');  // whole pieces of 254 characters
const std::string LONG_SILENCE(240, 'q');

// Texts holding a NUL are built with an explicit length, since the constructor from a bare literal
// would stop at the first NUL. An empty init means that no -I option is passed.
const InitCase init_cases[] = {
    {"a command after a megabyte of text on its line", MEGABYTE + "TIME 2\n", {}, SPEECH, DOUBLED, 0, "", ""},
    {"a refused ratio after a megabyte of text", MEGABYTE + "TIME 0\n", {}, SPEECH, REFUSED, 1,
     "Error in the format of the time ratio : 0\n", ""},
    {"a command word cut by the end of a piece", std::string(252, 'x') + "TIME 2\n", {}, SPEECH, SAME, 0, "", ""},
    {"a NUL before the command word hides it", std::string("\0TIME 2\n", 8), {}, SPEECH, SAME, 0, "", ""},
    {"a NUL right after the command word leaves it without its word", std::string("TIME\0 2\n", 8), {}, SPEECH,
     SAME, 0, "", ""},
    {"a NUL after the word ends it", std::string("TIME 2\0 junk\n", 13), {}, SPEECH, DOUBLED, 0, "", ""},
    {"CRLF line ends", "FREQ 1\r\nTIME 2\r\n", {}, SPEECH, DOUBLED, 0, "", ""},
    {"every command without its word", "RENAME a\nCLONE\nCLONE a\nFLUSH\nCOMMENT \nTIME\nFREQ\t\nVOLUME\nVOICE\n", {},
     SPEECH, SAME, 0, "", ""},
    {"the silence renamed to a long name that the speech uses", "RENAME _ " + LONG_SILENCE + "\n", {},
     LONG_SILENCE + " 50\na 80 (0,2000)\nb 60\n" + LONG_SILENCE + " 50\n", SAME, 0, "", ""},
    {"an option before the file is overridden by it", "TIME 2\n", {"-t", "1"}, SPEECH, DOUBLED, 0, "", ""},
    {"an option after the file overrides it", "TIME 2\n", {"-t", "2", AT_FILE, "-t", "1"}, SPEECH, SAME, 0, "", ""},
    {"a rename list of ten thousand pairs", "", {"-R", pairs("p", "q", 10000)}, SPEECH, SAME, 0, "", ""},
    {"a clone list of ten thousand pairs", "", {"-C", pairs("p", "q", 10000)}, SPEECH, SAME, 0, "", ""},
    {"a repeated rename after ten thousand pairs", "", {"-R", pairs("p", "q", 10000) + "p9999 z"}, SPEECH, REFUSED,
     -1, "", "Can't map p9999 to z. Already mapped to q9999\n"},
    {"a repeated clone line after ten thousand list pairs", "CLONE p0 z\n", {"-C", pairs("p", "q", 10000)}, SPEECH,
     REFUSED, -1, "", "Can't map p0 to z. Already mapped to q0\n"},
};

class Init : public testing::TestWithParam<InitCase> {
protected:
    // Runs once before the first case and makes the voice and the reference samples that the cases
    // share.
    static void SetUpTestSuite() {
        dir = new TempDir();
        voice = dir->write("voice.db", dbwriter::database_bytes(dbwriter::small_voice(dbwriter::Kind::raw, 8)));
        const RunResult plain = run_bounded({voice, dir->write("plain.pho", SPEECH), "-"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        // An almost empty reference would let SAME and DOUBLED hold between two silent runs.
        ASSERT_GT(plain.out.size(), 1000u);
        plain_samples = new std::string(plain.out);
    }
    static void TearDownTestSuite() {
        delete plain_samples;
        delete dir;
    }
    // Static because googletest builds a new fixture object for each case.
    static TempDir* dir;
    static std::string voice;
    static std::string* plain_samples;
};

TempDir* Init::dir = nullptr;
std::string Init::voice;
std::string* Init::plain_samples = nullptr;

TEST_P(Init, TheReadableCommandsTakeEffectAndTheRestIsIgnored) {
    const InitCase& c = GetParam();
    TempDir here;
    std::vector<std::string> args;
    const auto add_file = [&] {
        if (!c.init.empty()) args.insert(args.end(), {"-I", here.write("synth.ini", c.init)});
    };
    // Keeps the file from being given twice when AT_FILE has already set its place among the
    // options.
    bool placed = false;
    for (const std::string& option : c.options) {
        if (option == AT_FILE) {
            add_file();
            placed = true;
        } else {
            args.push_back(option);
        }
    }
    if (!placed) add_file();
    args.insert(args.end(), {voice, here.write("speech.pho", c.speech), "-"});
    const RunResult r = run_bounded(args);

    // An exit status keeps only its low eight bits, so -1 arrives as 255.
    EXPECT_EQ(r.status, c.status & 0xFF);
    EXPECT_EQ(r.err, c.err);
    switch (c.effect) {
    case SAME: EXPECT_EQ(r.out, *plain_samples); break;
    case DOUBLED:
        // Twice the durations: twice the samples, give or take a period at each join.
        EXPECT_NEAR(static_cast<double>(r.out.size()), 2.0 * static_cast<double>(plain_samples->size()),
                    0.05 * static_cast<double>(plain_samples->size()));
        break;
    // An exact match, so an expected empty out also shows that no sample was written before the
    // refusal.
    case REFUSED: EXPECT_EQ(r.out, c.out); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, Init, testing::ValuesIn(init_cases),
                         case_name<InitCase>);

}  // namespace
