// The byte filter: folding, replacement of what is not text, and the cuts of runs no text has.
#include "frontend/text_cleaner.h"

#include <gtest/gtest.h>

#include "frontend/voices.h"

#include <string>
#include <vector>

namespace {

struct Cleaned {
    std::string text;
    long replaced;
};

// Feeds the pieces one call each, as reads would deliver them, then ends the input.
Cleaned clean(const std::vector<std::string>& pieces, int charset = CHARSET_ASCII, bool number_signs = false) {
    TextCleaner cleaner;
    text_cleaner_init(&cleaner);
    text_cleaner_set_charset(&cleaner, charset);
    if (number_signs) text_cleaner_keep_number_signs(&cleaner);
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
        {"decomposed letters stay in their word", {"re\xCC\x81sume\xCC\x81 na\xCC\x88ive"}, "resume naive", false},
        {"a mark without a letter", {"\xCC\x81" "a \xCC\x88" "b"}, "a b", false},
        {"byte-order mark at the start", {"\xEF\xBB\xBFHello."}, "Hello.", false},
        {"zero-width no-break space in a word", {"Hel\xEF\xBB\xBFlo"}, "Hello", false},
        {"byte-order mark cut between reads", {"\xEF", "\xBB\xBF" "a"}, "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cleaned got = clean(c.pieces);
        EXPECT_EQ(got.text, c.expected);
        EXPECT_EQ(got.replaced > 0, c.replaced);
    }
}

// A letter followed by its combining mark is read as the composed letter, in every set the cleaner
// writes, wherever the reads cut the text; a mark that makes no letter of U+00C0..U+017F is dropped.
TEST(TextCleaner, ComposesDecomposedLettersInEveryCharset) {
    struct Composition {
        const char* name;
        std::string decomposed;
        std::string composed;  // the same text with precomposed letters
        std::string ascii;
    };
    const Composition cases[] = {
        {"grave", "pia\xCC\x80n", "pi\xC3\xA0n", "pian"},
        {"acute", "cafe\xCC\x81s", "caf\xC3\xA9s", "cafes"},
        {"circumflex", "fe\xCC\x82te", "f\xC3\xAAte", "fete"},
        {"tilde", "Ma\xCC\x83N\xCC\x83o", "M\xC3\xA3\xC3\x91o", "MaNo"},
        {"macron", "ma\xCC\x84ra", "m\xC4\x81ra", "mara"},
        {"breve", "ma\xCC\x86r", "m\xC4\x83r", "mar"},
        {"dot above", "z\xCC\x87ona", "\xC5\xBCona", "zona"},
        {"diaeresis", "Mu\xCC\x88ller", "M\xC3\xBCller", "Muller"},
        {"ring", "ku\xCC\x8An\xCC\x8C", "k\xC5\xAF\xC5\x88", "kun"},
        {"double acute", "o\xCC\x8Bt", "\xC5\x91t", "ot"},
        {"caron", "Pr\xCC\x8Ci\xCC\x81lis\xCC\x8C", "P\xC5\x99\xC3\xADli\xC5\xA1", "Prilis"},
        {"cedilla", "garc\xCC\xA7on", "gar\xC3\xA7on", "garcon"},
        {"ogonek", "re\xCC\xA8ka", "r\xC4\x99ka", "reka"},
        {"a second mark is dropped", "e\xCC\x81\xCC\xA3z", "\xC3\xA9z", "ez"},
        {"a mark after a composed letter", "\xC3\xA9\xCC\x81z", "\xC3\xA9z", "ez"},
        {"a mark with no composed form", "a\xCC\xA3x\xCC\x81 5\xCC\x8C", "ax 5", "ax 5"},
        {"at the end of the text", "ne\xCC\x81", "n\xC3\xA9", "ne"},
    };
    for (const Composition& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean({c.decomposed}).text, c.ascii);
        for (int charset : {CHARSET_ASCII, CHARSET_LATIN1, CHARSET_LATIN2}) {
            SCOPED_TRACE("charset " + std::to_string(charset));
            const Cleaned expected = clean({c.composed}, charset);
            ASSERT_EQ(expected.replaced, 0);
            for (std::size_t cut = 0; cut <= c.decomposed.size(); ++cut) {
                SCOPED_TRACE("cut after byte " + std::to_string(cut));
                const Cleaned got = clean({c.decomposed.substr(0, cut), c.decomposed.substr(cut)}, charset);
                EXPECT_EQ(got.text, expected.text);
                EXPECT_EQ(got.replaced, 0);
            }
            std::vector<std::string> bytes;
            for (char b : c.decomposed) bytes.emplace_back(1, b);
            EXPECT_EQ(clean(bytes, charset).text, expected.text);
        }
    }
    // The 8-bit sets write the composed letter's own byte, and fold what they lack.
    EXPECT_EQ(clean({"c\xCC\x8C" "e\xCC\x81"}, CHARSET_LATIN1).text, "c\xE9");
    EXPECT_EQ(clean({"c\xCC\x8C" "e\xCC\x81"}, CHARSET_LATIN2).text, "\xE8\xE9");
}

// The degree sign and the ordinal indicators reach an analysis that reads them as their Latin-1
// bytes; elsewhere they are symbols like others, replaced and counted.
TEST(TextCleaner, KeepsNumberSignsOnlyWhereAskedInLatin1) {
    const std::string text = "1\xC2\xB0 2\xC2\xAA 3\xC2\xBA";
    const Cleaned kept = clean({text}, CHARSET_LATIN1, true);
    EXPECT_EQ(kept.text, "1\xB0 2\xAA 3\xBA");
    EXPECT_EQ(kept.replaced, 0);
    for (const int charset : {CHARSET_ASCII, CHARSET_LATIN1, CHARSET_LATIN2}) {
        const Cleaned replaced = clean({text}, charset, charset != CHARSET_LATIN1);
        EXPECT_EQ(replaced.text, "1 2 3 ") << charset;
        EXPECT_EQ(replaced.replaced, 3) << charset;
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
