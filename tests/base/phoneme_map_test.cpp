// Phoneme maps: list tokenizing, pair order, growth, refused repeats.
#include "base/phoneme_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/support.h"

// Gives each test an empty map and frees it afterwards. The hooks are also called by hand in the
// last test, so they must stay a matched pair.
class PhonemeMapTest : public ::testing::Test {
protected:
    void SetUp() override { map = phoneme_map_new(); }
    void TearDown() override { phoneme_map_free(map); }
    PhonemeMap* map = nullptr;
};

TEST_F(PhonemeMapTest, BlanksAndNewlinesSeparateTabsDoNot) {
    const char text[] = "  a b\n\nc\td   e\n";
    WarningLog log;
    // The third argument decides about repeated sources: 0 refuses them, 1 lets them in. The
    // result is 1 when every name found a partner.
    EXPECT_EQ(phoneme_map_parse(map, text, 0, &log.diagnostics), 1);
    EXPECT_EQ(log.text, "");
    // The count is of names, not pairs: a, b, c with its tab and d, and e make 4.
    EXPECT_EQ(phoneme_map_count(map), 4);
    EXPECT_STREQ(phoneme_map_lookup(map, "a"), "b");
    EXPECT_STREQ(phoneme_map_lookup(map, "c\td"), "e");
    EXPECT_EQ(phoneme_map_lookup(map, "c"), nullptr);
    EXPECT_STREQ(text, "  a b\n\nc\td   e\n");  // tokenized on a copy
}

TEST_F(PhonemeMapTest, UnpairedNameWarnsAndKeepsThePairsBeforeIt) {
    WarningLog log;
    // The percent signs must come out of the warning unchanged, which fails if the name is ever
    // used as a format string.
    EXPECT_EQ(phoneme_map_parse(map, "a b %s%n", 0, &log.diagnostics), 0);
    EXPECT_EQ(log.text, "Wrong renaming list at %s%n\n");
    EXPECT_EQ(phoneme_map_count(map), 2);
    EXPECT_STREQ(phoneme_map_lookup(map, "a"), "b");
}

TEST_F(PhonemeMapTest, EmptyListsAddNothing) {
    for (const char* text : {"", " \n \n"}) {
        EXPECT_EQ(phoneme_map_parse(map, text, 0, nullptr), 1);
        EXPECT_EQ(phoneme_map_count(map), 0);
    }
}

TEST_F(PhonemeMapTest, NamesAreCopiedAndSurviveGrowth) {
    char source[8], target[8];
    // Both buffers are rewritten on each pass, so a map that kept the pointers would end up with
    // twenty identical pairs.
    for (int i = 0; i < 20; ++i) {
        std::snprintf(source, sizeof source, "s%d", i);
        std::snprintf(target, sizeof target, "t%d", i);
        EXPECT_EQ(phoneme_map_add(map, source, target, 0), 1);
    }
    std::strcpy(source, "gone");  // the map holds its own copies
    EXPECT_EQ(phoneme_map_count(map), 40);
    // Pins the exact growth: a changed growth step fails here even while the count and the lookups
    // stay right.
    EXPECT_EQ(map->capacity, 42);
    for (int i = 0; i < 20; ++i) {
        std::snprintf(source, sizeof source, "s%d", i);
        std::snprintf(target, sizeof target, "t%d", i);
        EXPECT_STREQ(phoneme_map_lookup(map, source), target);
    }
}

TEST_F(PhonemeMapTest, RepeatsKeepTheirOrderAndLookupSeesTheFirst) {
    phoneme_map_parse(map, "a b a c", 1, nullptr);
    EXPECT_EQ(phoneme_map_count(map), 4);
    EXPECT_STREQ(phoneme_map_lookup(map, "a"), "b");
    EXPECT_STREQ(map->names[3], "c");
    EXPECT_EQ(phoneme_map_lookup(map, "A"), nullptr);  // byte for byte, case included
    EXPECT_EQ(phoneme_map_lookup(map, "b"), nullptr);  // targets are not sources
}

TEST_F(PhonemeMapTest, RefusedRepeatIsFatal) {
    phoneme_map_add(map, "a", "b", 0);
    EXPECT_TRUE(fails_with([&] { phoneme_map_add(map, "a", "c", 0); }, -1, "Can't map a to c. Already mapped to b\n"));
    // The pair x y is stored before the repeated a stops the parse, so a, b, x, y give the count
    // of 4 below.
    EXPECT_TRUE(fails_with([&] { phoneme_map_parse(map, "x y a %d", 0, nullptr); }, -1,
                           "Can't map a to %d. Already mapped to b\n"));
    // The pairs before the refused one stay, and the map goes on taking pairs.
    EXPECT_EQ(phoneme_map_count(map), 4);
    EXPECT_STREQ(phoneme_map_lookup(map, "x"), "y");
    EXPECT_EQ(phoneme_map_add(map, "c", "d", 0), 1);
    EXPECT_STREQ(phoneme_map_lookup(map, "c"), "d");
}

// Blanks and newlines separate, runs of them count as one, tabs and carriage returns belong to the names.
TEST_F(PhonemeMapTest, ListsSplitAsTheTokenizerSplitsThem) {
    // The fixed seed makes a failing list come up again on every run.
    std::mt19937 rng(31);
    static const char* const parts[] = {"a", "b", "ab", " ", " ", "\n", "\t", "\r", "  "};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Joins up to eight pieces with nothing between them, so neighbours can merge: "a" then
        // "\t" then "b" is one name.
        for (unsigned n = rng() % 9; n > 0; --n) text += parts[rng() % 9];
        SCOPED_TRACE("list [" + text + "]");
        std::vector<std::string> tokens;
        std::string copy = text;
        // strtok writes terminators into its input, so it gets the copy and the text stays whole
        // for the parse.
        for (char* token = std::strtok(copy.data(), " \n"); token != nullptr; token = std::strtok(nullptr, " \n"))
            tokens.emplace_back(token);
        std::vector<std::pair<std::string, std::string>> expected;
        // An odd last name forms no pair: three tokens give one pair, and the third appears only
        // in the warning.
        for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) expected.emplace_back(tokens[i], tokens[i + 1]);
        const std::string warning = tokens.size() % 2 ? "Wrong renaming list at " + tokens.back() + "\n" : "";

        // Starts each round with an empty map; otherwise pairs from earlier rounds would show up
        // in the comparison.
        TearDown();
        SetUp();
        WarningLog log;
        // Repeats are allowed because so few pieces make them common, and a refused one is fatal.
        const int result = phoneme_map_parse(map, text.c_str(), 1, &log.diagnostics);
        EXPECT_EQ(log.text, warning);
        EXPECT_EQ(result, warning.empty() ? 1 : 0);
        std::vector<std::pair<std::string, std::string>> got;
        for (int32_t i = 0; i + 1 < map->count; i += 2) got.emplace_back(map->names[i], map->names[i + 1]);
        EXPECT_EQ(got, expected);
    }
}
