// The phonetic parser: line classes, phone-line scans and their fatal messages, the phone buffer with
// its pitch completion, the hand-out order and the limits of the 250-slot buffer.
#include "phonetic/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/support.h"

namespace {
// Settings passed on to parser_new by drain. A null comment or flush string leaves the choice to
// the parser; the tests that pass null expect ';' to open a comment and '#' to be a flush. An
// empty string is a different case: it matches no line.
struct Options {
    float time_ratio = 1.0f;
    float freq_ratio = 1.0f;
    const char* comment = nullptr;
    const char* flush = nullptr;
};

// One result of next_phone as text: "name duration: (position, frequency) ...", or "FLUSH", "END".
std::string render(const Phone* phone) {
    // The buffer holds only the formatted numbers. The name is joined as a std::string, so a name
    // of 255 characters is not cut. %g keeps six significant digits, which is why expected values
    // such as 111.304 are rounded.
    char text[64];
    std::snprintf(text, sizeof text, " %g:", static_cast<double>(phone->duration));
    std::string out = phone->name + std::string(text);
    for (int32_t i = 0; i < phone->point_count; ++i) {
        std::snprintf(text, sizeof text, " (%g, %g)", static_cast<double>(phone->points[i].position),
                      static_cast<double>(phone->points[i].frequency));
        out += text;
    }
    return out;
}

// Released in this order (the reverse of their declarations) also when the parse fails.
struct FileCloser {
    // Closing the input leaves its FILE open, so the file needs a closer of its own.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct InputCloser {
    void operator()(InputStream* input) const { input->close(input); }
};
struct ParserCloser {
    void operator()(PhoParser* parser) const { parser->close(parser); }
};

// The framework builds a new fixture for each test, so the directory and the log start fresh
// there. Several drains within one test share them.
class ParserTest : public ::testing::Test {
protected:
    // Parses the text with silence '_' and a default pitch of 125 Hz; the calls' results in order,
    // each handed-out phone released. The warnings of the parse are left in log_.
    std::vector<std::string> drain(const std::string& text, const Options& options = {}) {
        // Table tests call drain once per case, so the warnings of the case before must go first.
        log_.text.clear();
        std::vector<std::string> results;
        // The parser is built on the input and the input on the file, so the file is declared
        // first and released last. A fatal error leaves this function as an exception, and the
        // owners then release all three.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(dir_.write("input.pho", text).c_str(), "r"));
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns a vector.
        EXPECT_NE(file, nullptr);
        std::unique_ptr<InputStream, InputCloser> input(input_stream_new(file.get()));
        std::unique_ptr<PhoParser, ParserCloser> parser(parser_new(input.get(), "_", 125.0f, options.time_ratio,
                                                                   options.freq_ratio, options.comment, options.flush,
                                                                   &log_.diagnostics));
        // Each result is rendered before its phone is freed, because the caller owns a phone once
        // next_phone has handed it out. A flush brings no phone, and reading goes on after it with
        // the same parser.
        for (;;) {
            Phone* phone = nullptr;
            const int result = parser->next_phone(parser.get(), &phone);
            if (result == PARSE_END) break;
            if (result == PARSE_FLUSH) {
                results.push_back("FLUSH");
                continue;
            }
            EXPECT_EQ(result, PARSE_PHONE);
            results.push_back(render(phone));
            phone_free(phone);
        }
        // The end mark takes a place of its own, so a result count is one more than the phones and
        // flushes together.
        results.push_back("END");
        return results;
    }
    // The names of the phones (and FLUSH, END) only.
    std::vector<std::string> names(const std::string& text, const Options& options = {}) {
        std::vector<std::string> out;
        // FLUSH and END hold no space, so find gives npos and substr keeps the whole word.
        for (const std::string& r : drain(text, options)) out.push_back(r.substr(0, r.find(' ')));
        return out;
    }
    // The rendered phone with this name, the first one after the anchor.
    std::string phone_named(const std::string& text, const std::string& name, const Options& options = {}) {
        // The search starts at index 1 to pass over the anchor, and it compares the name together
        // with the space after it, so that "p1" does not match "p10 10: ...". When nothing
        // matches, the returned text shows up in the failure message of the comparison.
        std::vector<std::string> results = drain(text, options);
        for (std::size_t i = 1; i < results.size(); ++i)
            if (results[i].compare(0, name.size() + 1, name + " ") == 0) return results[i];
        return "(no phone " + name + ")";
    }
    // The format must take exactly one int, and a formatted line must fit in 64 bytes with its
    // terminator. For example, lines(2, "p%d 10\n") gives "p1 10\np2 10\n".
    std::string lines(int count, const char* format) {
        std::string text;
        char line[64];
        for (int i = 1; i <= count; ++i) {
            std::snprintf(line, sizeof line, format, i);
            text += line;
        }
        return text;
    }

    TempDir dir_;
    WarningLog log_;
};

using Results = std::vector<std::string>;
// The silence the parser hands out before the first phone of the input, at the default pitch of
// 125 Hz. It has a single point as long as the run that starts at it has no length.
const std::string kAnchor = "_ 0: (0, 125)";
// A closing silence at a frequency ratio of 1. The start and the end of a phone of length 0 both
// lie at 0 ms, hence two equal points.
const std::string kClosing = "_ 0: (0, 125) (0, 125)";
}  // namespace

// The run goes from 120 Hz at the start of 'a' to 100 Hz halfway through 'c', which is 100 + 80 +
// 50 = 230 ms. After 100 ms the pitch is 120 - 20 * 100 / 230 = 111.304, and after 180 ms it is
// 104.348. Neighbouring phones share the value at their border. The last run climbs from 100 Hz to
// the closing 125 Hz.
TEST_F(ParserTest, InterpolatesAcrossARunInCallOrder) {
    EXPECT_EQ(drain("a 100 (0,120)\nb 80\nc 100 (50,100)\n"),
              (Results{kAnchor,
                       "a 100: (0, 0) (0, 120) (100, 111.304)",  // run of total 0: the placeholder stays
                       "b 80: (0, 111.304) (80, 104.348)",
                       "c 100: (0, 104.348) (50, 100) (100, 125)",
                       kClosing, kClosing, "END"}));
}

TEST_F(ParserTest, SlopeAndRunningTimeRoundToFloatAtEveryStore) {
    // Values chosen so that a double slope or a double running time changes the last bit.
    std::FILE* file = std::fopen(dir_.write("in.pho", "a 100 (0,120)\nb 40.7\nb 74.5\nc 10 (70,101.92)\n").c_str(), "r");
    InputStream* input = input_stream_new(file);
    PhoParser* parser = parser_new(input, "_", 125.0f, 1.0f, 1.0f, nullptr, nullptr, nullptr);
    Phone* phones[5] = {};
    // Taking the array elements by reference keeps the five phones: the anchor, 'a', the two 'b'
    // and 'c'.
    for (Phone*& phone : phones) ASSERT_EQ(parser->next_phone(parser, &phone), PARSE_PHONE);

    const double gap = 100.0;
    // The run is what is left of 'a' after its point at 0 ms, then 70 % of the 10 ms of 'c' stored
    // as a float, then the two phones between, about 222.2 ms. The brackets fix the order of the
    // additions, since a different order can round differently in double.
    const double total = gap + static_cast<double>(static_cast<float>(0.7 * 10.0)) +
                         (static_cast<double>(40.7f) + static_cast<double>(74.5f));
    const float fa = 120.0f;
    // The division is done in double and only its result is narrowed. Each point is then computed
    // in double from this float slope and narrowed once more.
    const float slope = static_cast<float>((static_cast<double>(101.92f) - 120.0) / total);
    auto at = [&](float t) { return static_cast<float>(120.0 + static_cast<double>(slope) * static_cast<double>(t)); };
    float t = static_cast<float>(gap);
    EXPECT_EQ(phones[2]->points[0].frequency, at(t));
    // The running time goes back to float after each phone, so its rounding carries over into the
    // points that follow: 100, then about 140.7, then about 215.2 ms.
    t = static_cast<float>(static_cast<double>(t) + static_cast<double>(40.7f));
    // EXPECT_EQ compares exactly. EXPECT_FLOAT_EQ would allow a few units in the last place and so
    // hide the very difference this test is after.
    EXPECT_EQ(phones[2]->points[1].frequency, at(t));
    EXPECT_EQ(phones[3]->points[0].frequency, at(t));
    t = static_cast<float>(static_cast<double>(t) + static_cast<double>(74.5f));
    EXPECT_EQ(phones[3]->points[1].frequency, at(t));
    EXPECT_EQ(phones[4]->points[0].frequency, at(t));
    // The points of 'a' are the placeholder at index 0, the 120 Hz from the file at index 1 and
    // the added end point at index 2.
    EXPECT_EQ(phones[1]->points[2].frequency, phones[2]->points[0].frequency);
    EXPECT_EQ(fa, phones[1]->points[1].frequency);
    for (Phone* phone : phones) phone_free(phone);
    parser->close(parser);
    input->close(input);
    std::fclose(file);
}

// One silence line appends two phones, a silence of length 0 and then the one of 200 ms. No pitch
// is given, so a single run crosses them from the anchor to the closing silences. It has a length
// of 200 ms, and the anchor therefore gets an end point too, unlike kAnchor.
TEST_F(ParserTest, ASilenceLineGivesAZeroLengthSilenceFirst) {
    EXPECT_EQ(drain("_ 200\n"), (Results{"_ 0: (0, 125) (0, 125)", "_ 0: (0, 125) (0, 125)",
                                         "_ 200: (0, 125) (200, 125)", kClosing, kClosing, "END"}));
}

TEST_F(ParserTest, AFlushHandsOutItsPhonesAndTheThirdSilenceOpensTheNext) {
    EXPECT_EQ(names("a 100 (0,120)\n#\nb 100 (0,130)\n"),
              (Results{"_", "a", "_", "_", "FLUSH", "_", "b", "_", "_", "END"}));
}

// Nothing here has a length, so the run has a total of 0 and no pitch is computed. The two
// silences keep their placeholder frequency of 0 and get no end point.
TEST_F(ParserTest, EmptyInputGivesTheAnchorAndTwoSilencesWithoutPitch) {
    EXPECT_EQ(drain(""), (Results{kAnchor, "_ 0: (0, 0)", "_ 0: (0, 0)", "END"}));
}

// With a ratio of 2 the 120 Hz of the file become 240 and the closing 125 Hz become 250, while the
// anchor stays at 125.
TEST_F(ParserTest, FrequencyRatioScalesFilePitchAndClosingPitchOnly) {
    Options doubled;
    doubled.freq_ratio = 2.0f;
    EXPECT_EQ(drain("a 100 (0,120)\n", doubled),
              (Results{kAnchor, "a 100: (0, 0) (0, 240) (100, 250)", "_ 0: (0, 250) (0, 250)",
                       "_ 0: (0, 250) (0, 250)", "END"}));
    // The point given at slot 248 keeps the default pitch as well.
    EXPECT_EQ(phone_named(lines(248, "p%d 10\n"), "p248", doubled), "p248 10: (0, 125) (0, 125) (10, 250)");
    // The log holds the warnings of the latest drain, here the one made by phone_named.
    EXPECT_EQ(log_.text, "Too many phones without pitch information at 'p248'\n");
}

TEST_F(ParserTest, The248thPhoneWithoutPitchWarnsAndEndsTheRun) {
    Results results = drain("a 10 (0,200)\n" + lines(248, "p%d 10\n") + "q 10 (0,100)\n");
    EXPECT_EQ(log_.text, "Too many phones without pitch information at 'p248'\n");
    // The anchor, 'a', the 248 phones, 'q', two closing silences and the end mark.
    ASSERT_EQ(results.size(), 1u + 1 + 248 + 1 + 2 + 1);
    // The run from 'a' (200 Hz at 0 ms) to p248 (125 Hz at 2480 ms) is one falling line.
    EXPECT_EQ(results[1], "a 10: (0, 0) (0, 200) (10, 199.698)");
    // The pitch falls 75 Hz over 2480 ms, about 0.302 Hz for each phone of 10 ms: 199.698 at the
    // end of 'a', 199.395 at the end of p1. The anchor and 'a' come first, so phone pN is found at
    // index N + 1.
    EXPECT_EQ(results[2], "p1 10: (0, 199.698) (10, 199.395)");
    EXPECT_EQ(results[248], "p247 10: (0, 125.302) (10, 125)");
    EXPECT_EQ(results[249], "p248 10: (0, 125) (0, 125) (10, 100)");  // the next run starts here
    EXPECT_EQ(results[250], "q 10: (0, 100) (0, 100) (10, 125)");
}

// The default pitch is given to every 248th phone, so 10000 phones hold 40 full runs, 9920 phones,
// and 80 more that end without a warning. Since both ends of each run are at 125 Hz, the pitch
// stays level across the breaks.
TEST_F(ParserTest, ThousandsOfPhonesWithoutPitchStayInsideTheBuffer) {
    Results results = drain(lines(10000, "p%d 10\n"));
    const std::string& warnings = log_.text;
    EXPECT_EQ(results.size(), 1u + 10000 + 2 + 1);
    EXPECT_EQ(results[10000], "p10000 10: (0, 125) (10, 125)");
    std::size_t count = 0;
    // Moving on by one character past the last match finds the next warning.
    for (std::size_t at = warnings.find("Too many"); at != std::string::npos; at = warnings.find("Too many", at + 1))
        ++count;
    EXPECT_EQ(count, 10000u / 248);
}

// The cases the single check at slot 248 does not catch: the run ends at the newest phone instead.
TEST_F(ParserTest, RunsThatWouldOutgrowTheBufferEndAtTheNewestPhone) {
    // Only the last results are compared, where the end of the run shows. The newest phone takes
    // the default pitch, so p247 has a second point at 0 ms. The silence line appends two phones
    // with the same name, and each of them is warned about, which gives two equal messages.
    struct Case { const char* name; std::string text; std::string warnings; Results tail; } cases[] = {
        {"end after 247 phones without pitch", lines(247, "p%d 10\n"),
         "Too many phones without pitch information at 'p247'\n",
         {"p247 10: (0, 125) (0, 125) (10, 125)", kClosing, kClosing, "END"}},
        {"flush after 247 phones without pitch", lines(247, "p%d 10\n") + "#\nb 10 (0,90)\n",
         "Too many phones without pitch information at 'p247'\n",
         {"p247 10: (0, 125) (0, 125) (10, 125)", kClosing, kClosing, "FLUSH", kClosing, "b 10: (0, 0) (0, 90) (10, 125)",
          kClosing, kClosing, "END"}},
        {"silence line after 247 phones without pitch", lines(247, "p%d 10\n") + "_ 10\nq 10 (0,100)\n",
         "Too many phones without pitch information at '_'\nToo many phones without pitch information at '_'\n",
         {"_ 0: (0, 125) (0, 125)", "_ 10: (0, 125) (0, 125) (10, 100)", "q 10: (0, 100) (0, 100) (10, 125)",
          kClosing, kClosing, "END"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Results results = drain(c.text);
        EXPECT_EQ(log_.text, c.warnings);
        // Without this check a result list that is too short would put the start of the tail
        // before the beginning of the vector.
        ASSERT_GE(results.size(), c.tail.size());
        EXPECT_EQ(Results(results.end() - static_cast<std::ptrdiff_t>(c.tail.size()), results.end()), c.tail);
    }
}

TEST_F(ParserTest, LinesAreClassifiedAfterTheirLeadingWhiteSpace) {
    // With these strings a line starting with "--" matches both, which shows that the flush is
    // tested before the comment.
    Options dashes;
    dashes.comment = "--";
    dashes.flush = "-";
    // These would act as conversions if the strings were used as scan formats. The parser has to
    // match them character by character.
    Options percent;
    percent.comment = "%s";
    percent.flush = "%n";
    Options spaced;
    // The space stands for a run of white space of any length, none included, so both ";;" and ";
    // ;" are comments.
    spaced.comment = "; ;";
    Options empty;
    empty.comment = "";
    empty.flush = "";
    // One character over the longest word that a FLUSH command takes.
    const std::string long_word(100, 'w');
    // A line is read in pieces of at most 1023 characters, and each piece is classified by itself.
    // A ';' with 1022 more characters fills one piece exactly, so "b 10" opens the next and is a
    // phone. The text with NUL bytes needs its length of 18 spelled out, because building it from
    // the literal alone would stop at the first NUL. A last "x" is passed over because a single
    // character after the blanks counts as an empty line.
    struct Case { const char* name; std::string text; Options options; Results expected; } cases[] = {
        {"flush after blanks", "   # any text\na 10 (0,100)\n", {}, {"_", "_", "_", "FLUSH", "_", "a", "_", "_", "END"}},
        {"comments, blank lines, a lone last x", "; text\n \t \n\n;x\na 10 (0,100)\nx", {}, {"_", "a", "_", "_", "END"}},
        {"';; T = 2' scales later lines only", "a 10\n;; T = 2\nb 10 (0,100)\n", {},
         {"_", "a", "b", "_", "_", "END"}},
        {"a flush string of '-' wins over the comment '--'", "-- x\n", dashes,
         {"_", "_", "_", "FLUSH", "_", "_", "_", "END"}},
        {"'%' is plain text", "%s %d\n%n\n%d 10 (0,100)\n", percent,
         {"_", "_", "_", "FLUSH", "_", "%d", "_", "_", "END"}},
        {"white space in a string matches any run", ";;  x\n;   ;\n", spaced, {"_", "_", "_", "END"}},
        {"empty strings never match", "a 10 (0,100)\n", empty, {"_", "a", "_", "_", "END"}},
        {"';;FLUSH ##' then '## end'", ";;FLUSH ##\n# 10 (0,100)\n## end\n", {},
         {"_", "#", "_", "_", "FLUSH", "_", "_", "_", "END"}},
        {"';;   FLUSH   ##'", ";;   FLUSH   ##\n## end\n", {}, {"_", "_", "_", "FLUSH", "_", "_", "_", "END"}},
        {"a FLUSH word over 99 characters is a comment", ";;FLUSH " + long_word + "\n" + long_word + " 10 (0,100)\n",
         {}, {"_", long_word, "_", "_", "END"}},
        {"a comment line of 1023 characters ends in the next piece", ";" + std::string(1022, 'x') + "b 10 (0,90)\n",
         {}, {"_", "b", "_", "_", "END"}},
        {"blank pieces of a megabyte line", std::string(1 << 20, ' ') + "\nb 10 (0,90)\n", {},
         {"_", "b", "_", "_", "END"}},
        {"NUL bytes end the text of a piece", std::string("a 10\0 (0, junk\n\0\0\n", 18) + "b 10 (0,90)\n", {},
         {"_", "a", "b", "_", "_", "END"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(c.text, c.options), c.expected);
    }
}

TEST_F(ParserTest, PhoneLinesGiveTheirPointsAndCommandsTheirRatios) {
    Options doubled;
    doubled.freq_ratio = 2.0f;
    // Positions are percentages of the scaled duration: with T = 2, "a 10 (50,100)" lasts 20 ms
    // and has its point at 10 ms. F = 1.5 takes the place of the 2 from the options and is not
    // multiplied with it, so 100 Hz become 150 and the closing 125 become 187.5. For 'z' and 'a'
    // the run falls 50 Hz over 150 ms, which leaves 116.667 Hz at their border after 100 ms.
    struct Case { const char* name; std::string text; Options options; std::string a; } cases[] = {
        {"';; T = 2'", ";; T = 2\na 10 (50,100)\n", {}, "a 20: (0, 125) (10, 100) (20, 125)"},
        {"';; T = 2' leaves the line before it", "a 10 (50,100)\n;; T = 2\nb 10 (0,100)\n", {},
         "a 10: (0, 125) (5, 100) (10, 100)"},
        {"';;T=0.8'", ";;T=0.8\na 10 (50,100)\n", {}, "a 8: (0, 125) (4, 100) (8, 125)"},
        {"'; ; T = 2' is a comment", "; ; T = 2\na 10 (50,100)\n", {}, "a 10: (0, 125) (5, 100) (10, 125)"},
        {"';; T = fast' is a comment", ";; T = fast\na 10 (50,100)\n", {}, "a 10: (0, 125) (5, 100) (10, 125)"},
        {"a non-finite ratio is not taken", ";; T = nan\n;; F = 1e39\na 10 (50,100)\n", {},
         "a 10: (0, 125) (5, 100) (10, 125)"},
        {"F replaces the ratio given at creation", ";; F = 1.5\na 10 (50,100)\n", doubled,
         "a 10: (0, 125) (5, 150) (10, 187.5)"},
        {"three pairs in both forms, in order", "a 100 (0,120) 50 110 ( 100 , 100 )\n", {},
         "a 100: (0, 0) (0, 120) (50, 110) (100, 100)"},
        {"pitch only at 50 % still starts at 0 ms", "z 100 (0,150)\na 100 (50,100)\n", {},
         "a 100: (0, 116.667) (50, 100) (100, 125)"},
        {"odd finite values are stored", "a -5 (0,0) (-20,1e30)\n", {}, "a -5: (-0, 0) (-0, 0) (1, 1e+30) (-5, 0)"},
        {"a huge finite duration", "a 1e30 (50,100)\n", {}, "a 1e+30: (0, 125) (5e+29, 100) (1e+30, 125)"},
        {"a name of 255 characters", std::string(255, 'a') + " 10 (0,100)\n", {},
         std::string(255, 'a') + " 10: (0, 0) (0, 100) (10, 125)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name to look for is the first word of the expected text.
        EXPECT_EQ(phone_named(c.text, c.a.substr(0, c.a.find(' ')), c.options), c.a);
    }
}

// Plain decimal lines are read without the formatted scans; spelled with exponents or in hexadecimal, or
// with more pairs than that reader keeps, the same values go through the formatted scans. Both must give
// the same phone to the bit.
TEST_F(ParserTest, PlainAndFormattedSpellingsGiveTheSamePhone) {
    // Scans a single line without an input stream, so no pitch completion takes place and the
    // points are those of the line itself. %a writes a float exactly, so equal texts mean equal
    // values down to the last bit and the sign of zero. The phone stays with the parser and has to
    // be read before close.
    auto scanned = [](const std::string& line) {
        PhoParser* parser = parser_new(nullptr, "_", 125.0f, 1.0f, 1.5f, nullptr, nullptr, nullptr);
        Phone* phone = parser_scan_phone_line(parser->state, line.c_str());
        char text[64];
        std::snprintf(text, sizeof text, "%s %a:", phone->name, static_cast<double>(phone->duration));
        std::string out = text;
        for (int32_t i = 0; i < phone->point_count; ++i) {
            std::snprintf(text, sizeof text, " (%a, %a)", static_cast<double>(phone->points[i].position),
                          static_cast<double>(phone->points[i].frequency));
            out += text;
        }
        parser->close(parser);
        return out;
    };
    std::string many_plain = "m 100", many_formatted = "m 1e2";  // 40 pairs: more than the plain reader keeps
    // Both lines spell the same pairs. For i = 3 the plain one has "3.25 103" and the other
    // "325e-2 103".
    for (int i = 0; i < 40; ++i) {
        many_plain += " " + std::to_string(i) + ".25 " + std::to_string(100 + i);
        many_formatted += " " + std::to_string(i * 100 + 25) + "e-2 " + std::to_string(100 + i);
    }
    // In the second row 0x7 is 7 and 0x63.8p0 is 99.5, the same values as in the plain spelling.
    struct Case { const char* name; std::string plain, formatted; } cases[] = {
        {"decimals", "a 100.25 (12.5,123.456) 50 -110.7\n", "a 1.0025e2 (1.25E1,1.23456e2) 5e1 -1.107e2\n"},
        {"signs, a bare point, blanks", "\t b  +7. ( 0 , 99.5 )  100 100.\n", "\t b  +0x7 ( 0 , 0x63.8p0 )  1e2 1e2\n"},
        {"a silence name", "_ 33.3 (50,100)\n", "_ 3.33e1 (5e1,1e2)\n"},
        {"40 pairs", many_plain + "\n", many_formatted + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanned(c.plain), scanned(c.formatted));
    }
}

// Reading past the end of a short comment's text would find the stale " T = 7" of the line before.
TEST_F(ParserTest, ACommandNeverStartsPastTheEndOfItsLine) {
    Options spaced;
    // The string matches ';' and the four blanks after it, 5 characters, and then the second ';'
    // as a repeated comment. Skipping 5 more characters would lead to offset 10, past the end of
    // this 7-character line and exactly where " T = 7" stood in the line before. The expected 10
    // ms show that no such ratio was taken.
    spaced.comment = "; ";
    EXPECT_EQ(phone_named(";234567890 T = 7\n;    ;\na 10 (50,100)\n", "a", spaced), "a 10: (0, 125) (5, 100) (10, 125)");
}

TEST_F(ParserTest, MalformedPhoneLinesAreFatal) {
    // One character over the longest name; a name of 255 is accepted in the table of good lines.
    const std::string long_name(256, 'n');
    const std::string megabyte(1 << 20, 'a');
    // The code is -3 when the name or the duration fails and -2 when a pair or the rest of the
    // line does. The message quotes the line with its own newline, hence the doubled "\n". The
    // pair text starts where scanning stopped: blanks after a closing parenthesis are already
    // consumed, as in "(50, -inf)", but those after a bare number are not, as in " 50". For the
    // megabyte line the message holds the first piece of 1023 characters.
    struct Case { const char* name; std::string text; int code; std::string message; } cases[] = {
        {"a bare number after the duration", "a 100 50\n", -2,
         "Fatal error in line:a 100 50\n\nAt the pitch pair: 50\n????\n"},
        {"a pair without its comma", "a 100 (0 120)\n", -2,
         "Fatal error in line:a 100 (0 120)\n\nAt the pitch pair: (0 120)\n????\n"},
        {"a trailing comment", "a 100 ; stress\n", -2,
         "Fatal error in line:a 100 ; stress\n\nAt the pitch pair: ; stress\n????\n"},
        {"a pair without its closing parenthesis", "a 100 (0,120) (0, 120", -2,
         "Fatal error in line:a 100 (0,120) (0, 120\nAt the pitch pair:(0, 120????\n"},
        {"'%' after the duration", "a 100 %n%s\n", -2, "Fatal error in line:a 100 %n%s\n\nAt the pitch pair: %n%s\n????\n"},
        {"a name alone", "a\n", -3, "Fatal error in line:a\n\n"},
        {"no number after the name", "a b\n", -3, "Fatal error in line:a b\n\n"},
        {"a last line 'x '", "x ", -3, "Fatal error in line:x \n"},
        {"a lone '#' after ';;FLUSH ##'", ";;FLUSH ##\n#\n", -3, "Fatal error in line:#\n\n"},
        {"a name over 255 characters", long_name + " 100\n", -3, "Fatal error in line:" + long_name + " 100\n\n"},
        {"a megabyte line", megabyte + "\n", -3, "Fatal error in line:" + megabyte.substr(0, 1023) + "\n"},
        {"a duration of nan", "a nan\n", -3, "Fatal error in line:a nan\n\n"},
        {"a duration that overflows", "a 1e39 (0,100)\n", -3, "Fatal error in line:a 1e39 (0,100)\n\n"},
        {"a duration that overflows by the ratio", ";; T = 1e30\na 1e30\n", -3, "Fatal error in line:a 1e30\n\n"},
        {"an infinite frequency", "a 100 (0,120) (50, -inf)\n", -2,
         "Fatal error in line:a 100 (0,120) (50, -inf)\n\nAt the pitch pair:(50, -inf)\n????\n"},
        {"a nan position", "a 100 nan 100\n", -2, "Fatal error in line:a 100 nan 100\n\nAt the pitch pair: nan 100\n????\n"},
        {"a position that overflows", "a 1e30 (1e30,100)\n", -2,
         "Fatal error in line:a 1e30 (1e30,100)\n\nAt the pitch pair: (1e30,100)\n????\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fails_with([&] { drain(c.text); }, c.code, c.message));
        // The fatal text travels in the error alone, and nothing of it reaches the warning log.
        EXPECT_EQ(log_.text, "");
    }
}

// The line "a" would be the 248th phone without pitch. Its name is enough for the warning, and the
// missing duration is then fatal.
TEST_F(ParserTest, TheWarningAtSlot248ComesBeforeTheLinesError) {
    EXPECT_TRUE(fails_with([&] { drain(lines(247, "p%d 10\n") + "a\n"); }, -3, "Fatal error in line:a\n\n"));
    EXPECT_EQ(log_.text, "Too many phones without pitch information at 'a'\n");
}

TEST_F(ParserTest, ResetDropsTheBufferAndStartsFromAFreshAnchor) {
    std::FILE* file = std::fopen(dir_.write("in.pho", "a 10 (0,100)\nb 10\nc 10 (0,90)\nd 10 (0,80)\n").c_str(), "r");
    InputStream* input = input_stream_new(file);
    PhoParser* parser = parser_new(input, "_", 125.0f, 1.0f, 1.0f, nullptr, nullptr, nullptr);
    Phone* phone = nullptr;
    // 'b' has no pitch of its own, so handing it out requires the next given pitch. That is why
    // 'c' has already been read from the file at this point.
    for (const char* name : {"_", "a", "b"}) {
        ASSERT_EQ(parser->next_phone(parser, &phone), PARSE_PHONE);
        EXPECT_STREQ(phone->name, name);
        phone_free(phone);
    }
    parser->reset(parser);  // 'c' was buffered and goes
    Results after;
    // Declared outside the loop so that the result that ended it can be checked afterwards.
    int result;
    while ((result = parser->next_phone(parser, &phone)) == PARSE_PHONE) {
        after.push_back(render(phone));
        phone_free(phone);
    }
    EXPECT_EQ(result, PARSE_END);
    // The reset does not rewind the file: reading goes on with 'd', the first line not yet taken.
    // The new anchor has its single point at the default pitch, with no trace of the run between
    // 'a' and 'c'.
    EXPECT_EQ(after, (Results{kAnchor, "d 10: (0, 0) (0, 80) (10, 125)", kClosing, kClosing}));
    parser->close(parser);
    input->close(input);
    std::fclose(file);
}
