// Rename and clone lists applied to a diphone table: names looked up once, clones sharing their
// source's positions, the table rebuilt at its new size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "database/diphone_index.h"
#include "base/diagnostics.h"
#include "driver/settings.h"
#include "support/support.h"

namespace {

// A phoneme map of these pairs, repeats allowed, released with the test.
class Map {
public:
    // Adds the pairs in the order listed, which matters to the clone tests, where a later pair
    // works on the result of an earlier one.
    Map(std::initializer_list<std::pair<const char*, const char*>> pairs) : map_(phoneme_map_new()) {
        for (const auto& pair : pairs) phoneme_map_add(map_, pair.first, pair.second, 1);
    }
    ~Map() { phoneme_map_free(map_); }
    // The destructor frees the map, so a copy would free it a second time.
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    const PhonemeMap* get() const { return map_; }

private:
    PhonemeMap* map_;
};

// A full table of these pairs; each record's sample_offset is its position in the list.
DiphoneIndex* table(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    // One slot per pair, so the table is full once the loop ends. The size is an int16_t, which
    // limits a list to 32767 pairs.
    DiphoneIndex* index = diphone_index_new(static_cast<int16_t>(pairs.size()));
    int32_t n = 0;
    for (const auto& pair : pairs) {
        DiphoneInfo* info = diphone_info_new(checked_strdup(pair.first), checked_strdup(pair.second));
        // A tag that survives renaming and is shared by clones, so the tests can tell which
        // original record a result came from.
        info->sample_offset = n++;
        diphone_index_insert(index, info);
    }
    return index;
}

// Returns null for an absent pair, which lets the tests check for absence and also compare records
// by address.
const DiphoneInfo* lookup(const DiphoneIndex* index, const char* left, const char* right) {
    int16_t slot = diphone_index_find(index, left, right);
    return slot < 0 ? nullptr : diphone_index_at(index, slot);
}

// Counts occupied slots, which can differ from size, the number of slots.
int records(const DiphoneIndex* index) {
    int n = 0;
    for (int16_t i = 0; i < index->size; ++i) n += index->slots[i].used != SLOT_EMPTY;
    return n;
}

}  // namespace

TEST(Rename, SwapsNamesLookingEachUpOnce) {
    DiphoneIndex* index = table({{"a", "b"}, {"b", "c"}, {"c", "a"}});
    const DiphoneInfo* ab = lookup(index, "a", "b");
    // Applied one after the other, a to b and then b to a would turn a-b into b-b and then a-a.
    // Looking each name up once gives b-a, and likewise b-c becomes a-c and c-a becomes c-b.
    Map swap{{"a", "b"}, {"b", "a"}};
    diphone_index_rename(index, swap.get());
    EXPECT_EQ(index->size, 3);
    EXPECT_EQ(lookup(index, "b", "a"), ab);  // the same record under its new names
    ASSERT_NE(lookup(index, "a", "c"), nullptr);
    EXPECT_EQ(lookup(index, "a", "c")->sample_offset, 1);
    ASSERT_NE(lookup(index, "c", "b"), nullptr);
    EXPECT_EQ(lookup(index, "c", "b")->sample_offset, 2);
    EXPECT_EQ(lookup(index, "a", "b"), nullptr);
    EXPECT_EQ(lookup(index, "b", "c"), nullptr);
    diphone_index_free(index);
}

TEST(Rename, ChainedPairsAreNotFollowed) {
    DiphoneIndex* index = table({{"a", "a"}, {"b", "x"}});
    // a-a must stop at b-b, although b has a rename of its own; only the name that was b from the
    // start becomes c.
    Map chain{{"a", "b"}, {"b", "c"}};
    diphone_index_rename(index, chain.get());
    EXPECT_NE(lookup(index, "b", "b"), nullptr);
    EXPECT_NE(lookup(index, "c", "x"), nullptr);
    EXPECT_EQ(lookup(index, "c", "c"), nullptr);
    EXPECT_EQ(records(index), 2);
    diphone_index_free(index);
}

TEST(Rename, EmptyOrMissingMapRebuildsNothing) {
    DiphoneIndex* index = table({{"a", "b"}, {"b", "a"}});
    // Serves only for comparing addresses: an unchanged slots pointer shows that the table was not
    // rebuilt. It must not be dereferenced after the rename further down, which replaces the
    // array.
    DiphoneSlot* before = index->slots;
    Map empty{};
    diphone_index_rename(index, empty.get());
    diphone_index_rename(index, nullptr);
    diphone_index_apply_clones(index, empty.get());
    diphone_index_apply_clones(index, nullptr);
    EXPECT_EQ(index->slots, before);
    EXPECT_EQ(index->size, 2);

    Map unrelated{{"q", "r"}};  // a rebuild, though no name changes
    diphone_index_rename(index, unrelated.get());
    EXPECT_NE(index->slots, before);
    EXPECT_NE(lookup(index, "a", "b"), nullptr);
    EXPECT_NE(lookup(index, "b", "a"), nullptr);
    diphone_index_free(index);
}

TEST(Clone, AddsOneRecordPerSideAndGrowsTheTable) {
    DiphoneIndex* index = table({{"x", "x"}, {"x", "z"}, {"z", "x"}});
    // x-x gains three records, y-x, x-y and y-y, while x-z and z-x gain one each: 3 + 3 + 1 + 1 =
    // 8.
    diphone_index_clone(index, "x", "y");
    EXPECT_EQ(index->size, 8);
    EXPECT_EQ(records(index), 8);
    struct Expect {
        const char* left;
        const char* right;
        int32_t source;  // sample_offset of the record it shares its data with
    } expected[] = {{"x", "x", 0}, {"x", "z", 1}, {"z", "x", 2}, {"y", "x", 0},
                    {"x", "y", 0}, {"y", "y", 0}, {"y", "z", 1}, {"z", "y", 2}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(std::string(e.left) + "-" + e.right);
        const DiphoneInfo* info = lookup(index, e.left, e.right);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->sample_offset, e.source);
    }
    diphone_index_free(index);
}

TEST(Clone, EachPairWorksOnWhatThePairsBeforeLeft) {
    DiphoneIndex* index = table({{"a", "q"}});
    // Unlike renames, clones do build on each other: the first pair adds b-q, and the second finds
    // it and adds c-q, giving three records.
    Map clones{{"a", "b"}, {"b", "c"}};
    diphone_index_apply_clones(index, clones.get());
    EXPECT_EQ(index->size, 3);
    EXPECT_NE(lookup(index, "b", "q"), nullptr);
    EXPECT_NE(lookup(index, "c", "q"), nullptr);
    diphone_index_free(index);
}

// 16383 diphones x-n and one q-q: cloning x grows the table to exactly 32767 slots, the most an
// int16 size holds; any further growth is refused.
TEST(Clone, GrowthStopsAtTheLargestTable) {
    std::vector<std::string> rights;
    for (int i = 0; i < 16383; ++i) rights.push_back(std::to_string(i));
    DiphoneIndex* index = diphone_index_new(16384);
    for (const std::string& right : rights)
        diphone_index_insert(index, diphone_info_new(checked_strdup("x"), checked_strdup(right.c_str())));
    diphone_index_insert(index, diphone_info_new(checked_strdup("q"), checked_strdup("q")));

    diphone_index_clone(index, "x", "y");
    EXPECT_EQ(index->size, 32767);
    EXPECT_NE(lookup(index, "y", "16382"), nullptr);
    EXPECT_NE(lookup(index, "x", "0"), nullptr);
    EXPECT_TRUE(fails_with([&] { diphone_index_clone(index, "q", "r"); }, -64,
                           "Fatal error: cloning q to r needs 32770 diphones, at most 32767 fit\n"));
    EXPECT_EQ(index->size, 32767);  // the refused clone left the table as it was
    EXPECT_NE(lookup(index, "q", "q"), nullptr);
    EXPECT_EQ(lookup(index, "r", "r"), nullptr);
    diphone_index_free(index);
}
