// The byte filter: folding, replacement of what is not text, and the cuts of runs no text has.
#include "frontend/text_cleaner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Cleaned {
    std::string text;
    long replaced;
};

// Feeds the pieces one call each, as reads would deliver them, then ends the input.
Cleaned clean(const std::vector<std::string>& pieces) {
    TextCleaner cleaner;
    text_cleaner_init(&cleaner);
    std::string text;
    for (const std::string& piece : pieces) {
        std::vector<char> out(CLEANER_EXPANSION * piece.size() + 8);
        text.append(out.data(), text_cleaner_feed(&cleaner, piece.data(), piece.size(), out.data()));
    }
    char tail[8];
    text.append(tail, text_cleaner_finish(&cleaner, tail));
    return {text, cleaner.replaced};
}

struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
    bool replaced;
};

TEST(TextCleaner, FoldsReplacesAndCuts) {
    const Case cases[] = {
        {"plain text", {"Hello, world.\n"}, "Hello, world.\n", false},
        {"accents fold", {"caf\xC3\xA9 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m stra\xC3\x9F" "e"}, "cafe naive Angstrom strasse", false},
        {"quotes and dashes", {"\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x98x\xE2\x80\x99 a\xE2\x80\x94" "b \xE2\x80\xA6"}, "\"Hi\" 'x' a-b ...", false},
        {"a letter cut between two reads", {"caf\xC3", "\xA9."}, "cafe.", false},
        {"invalid byte between words", {"one two\xFFthree four."}, "one two three four.", true},
        {"NUL and control characters", {std::string("a\0b\x01" "c\x7F" "d", 7)}, "a b c d", true},
        {"stray continuation byte", {"a\x80" "b"}, "a b", true},
        {"overlong form", {"a\xC0\xAF" "b"}, "a b", true},
        {"overlong three-byte form", {"a\xE0\x80\xAF" "b"}, "a b", true},
        {"surrogate", {"a\xED\xA0\x80" "b"}, "a b", true},
        {"beyond U+10FFFF", {"a\xF4\x90\x80\x80" "b"}, "a b", true},
        {"sequence cut by an ASCII letter", {"a\xC3" "b"}, "a b", true},
        {"sequence cut by the end", {"ab\xE2\x80"}, "ab ", true},
        {"other scripts", {"a \xE4\xB8\xAD b"}, "a b", true},
        {"spaces collapse, tabs and CR are spaces", {"a  \t\r b"}, "a b", false},
        {"repeated punctuation shortened", {"no!!!!!!!! way"}, "no!!! way", true},
        {"mixed punctuation shortened", {"a.,;:!?.,;:!? b"}, "a.,;:!?., b", true},
        {"quotes and stops of real text kept", {"(\"[1]\".) \"Wait...\")."}, "(\"[1]\".) \"Wait...\").", false},
        {"long word split", {std::string(100, 'x')}, std::string(40, 'x') + " " + std::string(40, 'x') + " " + std::string(20, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cleaned got = clean(c.pieces);
        EXPECT_EQ(got.text, c.expected);
        EXPECT_EQ(got.replaced > 0, c.replaced);
    }
}

// A run without a space is cut after MAX_RUN_CHARACTERS characters, however it is made; the text
// after the next space is kept whole.
TEST(TextCleaner, CutsRunsWithoutSpaceAndKeepsWhatFollows) {
    for (const std::string& run : {std::string(1000000, 'a'), std::string(100000, '.'), std::string(20000, '7'),
                                   [] { std::string s; for (int i = 0; i < 50000; ++i) s += "a."; return s; }()}) {
        const Cleaned got = clean({run + " the end."});
        ASSERT_GT(got.text.size(), 9u);
        // The spaces of the splits come on top of the run's characters.
        EXPECT_LE(got.text.size(), static_cast<std::size_t>(MAX_RUN_CHARACTERS + MAX_RUN_CHARACTERS / MAX_WORD_LETTERS) + 9);
        EXPECT_EQ(got.text.substr(got.text.size() - 9), " the end.");
        EXPECT_GT(got.replaced, 0);
    }
}

}  // namespace
