// Sentence ends found on what has been read: each sentence is complete at the character after its
// end, and titles, initials and decimal points do not end one.
#include "frontend/sentence_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The sentences in the order they complete; with `at_end`, the rest as at the end of the input.
std::vector<std::string> sentences(const std::string& text, bool at_end = true, bool capitals = false) {
    SentenceBuffer buffer;
    sentence_buffer_init(&buffer);
    if (capitals) sentence_buffer_wait_for_capitals(&buffer);
    std::vector<std::string> found;
    for (char c : text)
        if (sentence_buffer_push(&buffer, c)) {
            found.emplace_back(buffer.text);
            sentence_buffer_next(&buffer);
        }
    if (at_end && sentence_buffer_flush(&buffer)) found.emplace_back(buffer.text);
    return found;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

TEST(SentenceBuffer, EndsWhereASentenceEnds) {
    const Case cases[] = {
        {"full stop then space", "Hello world. Good night.", {"Hello world.", "Good night."}},
        {"question and exclamation", "Who? Me! Yes.", {"Who?", "Me!", "Yes."}},
        {"closing quote after the mark", "He said \"stop.\" Then left", {"He said \"stop.\"", "Then left"}},
        {"titles and initials", "Dr. Smith met Mrs. J. Jones.", {"Dr. Smith met Mrs. J. Jones."}},
        {"decimal point and date", "Pay $3.50 on 12/24/2026. Now", {"Pay $3.50 on 12/24/2026.", "Now"}},
        {"ellipsis", "Wait... what", {"Wait...", "what"}},
        {"blank line", "a title\n\nthe text", {"a title", "the text"}},
        {"one newline joins lines", "one\ntwo.", {"one two."}},
        {"only spaces", "  \n \n ", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentences(c.text), c.expected);
    }
}

// The other languages' reading: a full stop ends a sentence only before a capital (ASCII or of the
// 8-bit sets); "!" and "?", a blank line and the end of the input end one as before.
TEST(SentenceBuffer, AFullStopBeforeASmallLetterGoesOnInTheOtherLanguages) {
    const Case cases[] = {
        {"a capital", "Ciao a tutti. Buongiorno.", {"Ciao a tutti.", "Buongiorno."}},
        {"an ordinal before a month", "Je 28. \xf8\xedjna dnes. Zitra", {"Je 28. \xf8\xedjna dnes.", "Zitra"}},
        {"an abbreviation", "Tulee esim. huomenna. Sitten", {"Tulee esim. huomenna.", "Sitten"}},
        {"a Roman numeral", "Karel IV. zalo\xbeil univerzitu.", {"Karel IV. zalo\xbeil univerzitu."}},
        {"a date's digits", "Dne 15. 6. 2024 p\xf8ijel.", {"Dne 15. 6. 2024 p\xf8ijel."}},
        {"an 8-bit capital", "Hotovo. \xa9kola", {"Hotovo.", "\xa9kola"}},
        {"a Latin-1 capital", "Valmis. \xc4iti tuli", {"Valmis.", "\xc4iti tuli"}},
        {"question and exclamation", "Chi? io! s\xec", {"Chi?", "io!", "s\xec"}},
        {"a blank line", "fine.\n\naltro", {"fine.", "altro"}},
        {"the end of the input", "fine. ", {"fine."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentences(c.text, true, true), c.expected);
    }
    // The capital that ends a sentence completes it, and only the capital's arrival.
    EXPECT_EQ(sentences("Fine. ", false, true), std::vector<std::string>{});
    EXPECT_EQ(sentences("Fine. A", false, true), std::vector<std::string>{"Fine."});
}

// A sentence is complete when the character after its mark arrives, not later: a reader that waits
// for more input after "Hello.\n" already has it.
TEST(SentenceBuffer, CompletesWithoutTheNextSentence) {
    EXPECT_EQ(sentences("Hello there.\n", false), std::vector<std::string>{"Hello there."});
    EXPECT_EQ(sentences("Hello there.", false), std::vector<std::string>{});
}

// Text without an end is cut at its last space once it fills the buffer, and nothing is lost.
TEST(SentenceBuffer, CutsLongTextAtASpaceKeepingEveryWord) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "word" + std::to_string(i) + " ";
    const std::vector<std::string> found = sentences(text);
    ASSERT_GT(found.size(), 1u);
    std::string joined;
    for (const std::string& s : found) {
        EXPECT_LE(s.size(), static_cast<std::size_t>(SENTENCE_CAPACITY));
        EXPECT_NE(s.back(), ' ');
        joined += s + " ";
    }
    EXPECT_EQ(joined, text);
    // Without any space the cut falls at the capacity itself.
    const std::vector<std::string> solid = sentences(std::string(SENTENCE_CAPACITY + 10, 'x'));
    ASSERT_EQ(solid.size(), 2u);
    EXPECT_EQ(solid[0].size(), static_cast<std::size_t>(SENTENCE_CAPACITY));
    EXPECT_EQ(solid[1], std::string(10, 'x'));
}

}  // namespace
