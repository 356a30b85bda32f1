// Phoneme maps: list tokenizing, pair order, growth, refused repeats.
#include "driver/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Exercises a map that keeps sources and targets alternately in one names array, so its count is
// in names and two pairs count as 4. Each test gets a fresh map from SetUp, fills it by parsing a
// list or adding pairs, then reads it back by lookup or by index. The last argument of add and
// parse decides whether a source may repeat: 1 keeps the repeat, 0 ends the process.
class PhonemeMapTest : public ::testing::Test {
protected:
    void SetUp() override { map = phoneme_map_new(); }
    void TearDown() override { phoneme_map_free(map); }
    PhonemeMap* map = nullptr;
};

TEST_F(PhonemeMapTest, BlanksAndNewlinesSeparateTabsDoNot) {
    const char text[] = "  a b\n\nc\td   e\n";
    ::testing::internal::CaptureStderr();
    // The four names are a, b, c with a tab and d, and e; the doubled newline yields no empty
    // name.
    EXPECT_EQ(phoneme_map_parse(map, text, 0), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(phoneme_map_count(map), 4);
    EXPECT_STREQ(phoneme_map_lookup(map, "a"), "b");
    EXPECT_STREQ(phoneme_map_lookup(map, "c\td"), "e");
    EXPECT_EQ(phoneme_map_lookup(map, "c"), nullptr);
    EXPECT_STREQ(text, "  a b\n\nc\td   e\n");  // tokenized on a copy
}

TEST_F(PhonemeMapTest, UnpairedNameWarnsAndKeepsThePairsBeforeIt) {
    ::testing::internal::CaptureStderr();
    // The third name has no partner, so parse returns 0, yet the pair a b stays.
    EXPECT_EQ(phoneme_map_parse(map, "a b %s%n", 0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Wrong renaming list at %s%n\n");
    EXPECT_EQ(phoneme_map_count(map), 2);
    EXPECT_STREQ(phoneme_map_lookup(map, "a"), "b");
}

TEST_F(PhonemeMapTest, EmptyListsAddNothing) {
    for (const char* text : {"", " \n \n"}) {
        EXPECT_EQ(phoneme_map_parse(map, text, 0), 1);
        EXPECT_EQ(phoneme_map_count(map), 0);
    }
}

TEST_F(PhonemeMapTest, NamesAreCopiedAndSurviveGrowth) {
    char source[8], target[8];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(source, sizeof source, "s%d", i);
        std::snprintf(target, sizeof target, "t%d", i);
        // Both buffers are rewritten each round, so a map that kept the pointers would end with
        // twenty identical pairs.
        EXPECT_EQ(phoneme_map_add(map, source, target, 0), 1);
    }
    std::strcpy(source, "gone");  // the map holds its own copies
    EXPECT_EQ(phoneme_map_count(map), 40);
    // Capacity counts names too: 40 are used and one more pair fits.
    EXPECT_EQ(map->capacity, 42);
    for (int i = 0; i < 20; ++i) {
        std::snprintf(source, sizeof source, "s%d", i);
        std::snprintf(target, sizeof target, "t%d", i);
        EXPECT_STREQ(phoneme_map_lookup(map, source), target);
    }
}

TEST_F(PhonemeMapTest, RepeatsKeepTheirOrderAndLookupSeesTheFirst) {
    phoneme_map_parse(map, "a b a c", 1);
    EXPECT_EQ(phoneme_map_count(map), 4);
    EXPECT_STREQ(phoneme_map_lookup(map, "a"), "b");
    EXPECT_STREQ(map->names[3], "c");
    EXPECT_EQ(phoneme_map_lookup(map, "A"), nullptr);  // byte for byte, case included
    EXPECT_EQ(phoneme_map_lookup(map, "b"), nullptr);  // targets are not sources
}

TEST_F(PhonemeMapTest, RefusedRepeatIsFatal) {
    phoneme_map_add(map, "a", "b", 0);
    EXPECT_EXIT(phoneme_map_add(map, "a", "c", 0), ::testing::ExitedWithCode(255),
                "^Can't map a to c\\. Already mapped to b\n$");
    // The pair x y is accepted first, then a meets the mapping made above. The %d must come out
    // unformatted.
    EXPECT_EXIT(phoneme_map_parse(map, "x y a %d", 0), ::testing::ExitedWithCode(255),
                "^Can't map a to %d\\. Already mapped to b\n$");
}
