// Sentence ends found on what has been read: each sentence is complete at the character after its
// end, and titles, initials and decimal points do not end one.
#include "frontend/sentence_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The sentences in the order they complete; with `at_end`, the rest as at the end of the input.
std::vector<std::string> sentences(const std::string& text, bool at_end = true) {
    SentenceBuffer buffer;
    sentence_buffer_init(&buffer);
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
