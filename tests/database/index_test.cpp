// Diphone index: the name hash, home slots, coalesced chains and the guards of a table's size.
#include "database/diphone_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "support/support.h"

namespace {

DiphoneInfo* record(const char* left, const char* right) {
    return diphone_info_new(checked_strdup(left), checked_strdup(right));
}

}  // namespace

TEST(DiphoneIndex, HashAddsSignedBytesWithARotatingShift) {
    struct Case {
        const char* name;
        std::string left, right;
        int32_t hash;
    } cases[] = {
        {"a-b", "a", "b", 25185},
        {"a-a", "a", "a", 24929},
        {"shift carries into the right name", "ab", "", 25185},
        {"byte above 0x7F is negative", "\xE9", "a", 24809},
        {"fifth byte shifts by 0 again", "abcde", "", 1684234950},
        {"sum wraps at 32 bits", "\x80\x80\x80\x80", "\x80\x80\x80\x80", -16843008},
        {"empty names", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diphone_name_hash(c.left.c_str(), c.right.c_str()), c.hash);
    }
}

TEST(DiphoneIndex, HomeSlotIsTheFractionTimesTheSize) {
    EXPECT_EQ(diphone_index_home(25185, 100), 18);
    EXPECT_EQ(diphone_index_home(24929, 100), 96);
    EXPECT_EQ(diphone_index_home(-1, 100), 38);  // fraction of -0.618... is 0.381...
    for (int32_t hash : {INT32_MIN, -1, -16843009, -25185, INT32_MAX}) {
        for (int16_t size : {int16_t{1}, int16_t{7}, int16_t{100}, int16_t{32767}}) {
            int16_t home = diphone_index_home(hash, size);
            EXPECT_GE(home, 0) << hash << " in " << size;
            EXPECT_LT(home, size) << hash << " in " << size;
        }
    }
}

// In a table of 8, the pairs a-b, a-k and a-p all go home to slot 1 and a-a to slot 7.
TEST(DiphoneIndex, CollisionsTakeTheHighestFreeSlotSecondInTheChain) {
    DiphoneIndex* index = diphone_index_new(8);
    diphone_index_insert(index, record("a", "b"));
    diphone_index_insert(index, record("a", "k"));
    diphone_index_insert(index, record("a", "p"));
    EXPECT_EQ(diphone_index_find(index, "a", "b"), 1);
    EXPECT_EQ(diphone_index_find(index, "a", "k"), 7);
    EXPECT_EQ(diphone_index_find(index, "a", "p"), 6);
    // home, third, second
    EXPECT_EQ(index->slots[1].next, 6);
    EXPECT_EQ(index->slots[6].next, 7);
    EXPECT_EQ(index->slots[7].next, -1);
    EXPECT_EQ(index->free_cursor, 5);

    // a-a's home holds a-k of another chain: it is linked there and found through the merged chain.
    diphone_index_insert(index, record("a", "a"));
    EXPECT_EQ(diphone_index_find(index, "a", "a"), 5);
    EXPECT_EQ(index->slots[7].next, 5);
    EXPECT_EQ(diphone_index_find(index, "a", "k"), 7);
    EXPECT_EQ(diphone_index_find(index, "b", "a"), -1);  // order matters; its home 4 is empty
    EXPECT_EQ(diphone_index_find(index, "A", "B"), -1);  // case matters
    diphone_index_free(index);
}

// An absent pair is looked for along its chain only: a record of that pair planted in a slot off the
// chain stays unseen until the chain is linked to it.
TEST(DiphoneIndex, AnAbsentPairIsSoughtAlongItsChainOnly) {
    DiphoneIndex* index = diphone_index_new(8);
    for (const char* right : {"b", "k", "p", "a"}) diphone_index_insert(index, record("a", right));  // chain 1, 6, 7, 5
    std::string right;
    for (char c = 'c'; c <= 'z' && right.empty(); ++c) {
        if (diphone_index_home(diphone_name_hash("a", std::string(1, c).c_str()), 8) == 1 &&
            diphone_index_find(index, "a", std::string(1, c).c_str()) == -1)
            right = std::string(1, c);
    }
    ASSERT_FALSE(right.empty());
    ASSERT_EQ(index->slots[3].used, SLOT_EMPTY);
    index->slots[3] = DiphoneSlot{record("a", right.c_str()), SLOT_USED, -1};
    EXPECT_EQ(diphone_index_find(index, "a", right.c_str()), -1);
    index->slots[5].next = 3;  // the end of the chain now leads there
    EXPECT_EQ(diphone_index_find(index, "a", right.c_str()), 3);
    diphone_index_free(index);
}

TEST(DiphoneIndex, FullTableFindsEveryRecordAndRefusesOneMore) {
    const char* rights[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    DiphoneIndex* index = diphone_index_new(8);
    for (const char* right : rights) diphone_index_insert(index, record("q", right));
    for (const char* right : rights) {
        int16_t slot = diphone_index_find(index, "q", right);
        ASSERT_GE(slot, 0) << right;
        EXPECT_TRUE(diphone_info_matches(diphone_index_at(index, slot), "q", right));
    }
    EXPECT_EQ(diphone_index_find(index, "z", "z"), -1);
    EXPECT_EQ(diphone_index_find(index, "q", "i"), -1);
    EXPECT_TRUE(fails_with([&] { diphone_index_insert(index, record("q", "i")); }, -64,
                           "Fatal error: diphone index full, no slot for q-i\n"));
    for (const char* right : rights) EXPECT_GE(diphone_index_find(index, "q", right), 0) << right;  // still whole
    diphone_index_free(index);
}

TEST(DiphoneIndex, RefusesASizeBelowOne) {
    EXPECT_TRUE(fails_with([] { diphone_index_new(0); }, -64, "Fatal error: diphone count 0 out of range\n"));
    EXPECT_TRUE(fails_with([] { diphone_index_new(-5); }, -64, "Fatal error: diphone count -5 out of range\n"));
}

TEST(DiphoneIndex, CloneCopiesPositionsUnderNewNames) {
    DiphoneInfo* source = record("a", "b");
    *source = DiphoneInfo{source->left, source->right, 1234, -7, 70000, 255};
    DiphoneInfo* copy = diphone_info_clone(source, checked_strdup("c"), checked_strdup("d"));
    EXPECT_TRUE(diphone_info_matches(copy, "c", "d"));
    EXPECT_EQ(copy->sample_offset, 1234);
    EXPECT_EQ(copy->boundary, -7);
    EXPECT_EQ(copy->first_frame, 70000);
    EXPECT_EQ(copy->frame_count, 255);
    diphone_info_free(source);
    diphone_info_free(copy);
    diphone_index_free(nullptr);
}
