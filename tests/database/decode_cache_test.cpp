// The decoded-diphone cache: what it returns is always what was stored under the key, it stays in
// its arena, and a coded database fetches the same samples through it as without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "database/decode_cache.h"
#include "database/load_fixture.h"

namespace {

DiphoneInfo key(int32_t offset, int32_t first_frame, uint8_t frames) {
    DiphoneInfo info{};
    info.sample_offset = offset;
    info.first_frame = first_frame;
    info.frame_count = frames;
    return info;
}

// Random stores and finds over a small arena and ring: every hit holds exactly the samples last
// stored under its key, a diphone just stored is found, and one longer than the arena never is.
// With few entries the hash table has few buckets, and keys share them.
class DecodeCacheModel : public ::testing::TestWithParam<int> {};

TEST_P(DecodeCacheModel, AHitIsAlwaysTheLastStoreOfItsKey) {
    const int entries = GetParam();
    DecodeCache* cache = decode_cache_new(100, entries);
    std::map<std::tuple<int32_t, int32_t, int>, std::vector<int16_t>> stored;
    uint32_t random = 7;
    auto next = [&](uint32_t bound) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % bound;
    };
    int hits = 0;
    for (int round = 0; round < 5000; ++round) {
        // Keys differ in one field at a time, so a key compared in part would return another's samples.
        const DiphoneInfo info = key(static_cast<int32_t>(next(4)), static_cast<int32_t>(next(2)),
                                     static_cast<uint8_t>(1 + next(2)));
        const auto id = std::make_tuple(info.sample_offset, info.first_frame, static_cast<int>(info.frame_count));
        // Keys of one offset share a length, so the key alone must tell them apart.
        const int32_t length = 10 + info.sample_offset * 7;
        if (next(2) == 0) {
            std::vector<int16_t> samples(static_cast<std::size_t>(length));
            for (int16_t& s : samples) s = static_cast<int16_t>(next(60000));
            decode_cache_store(cache, &info, samples.data(), length);
            stored[id] = samples;
            const int16_t* found = decode_cache_find(cache, &info, length);
            ASSERT_NE(found, nullptr) << round;
            ASSERT_EQ(std::vector<int16_t>(found, found + length), samples) << round;
        } else if (const int16_t* found = decode_cache_find(cache, &info, length); found != nullptr) {
            ++hits;
            ASSERT_EQ(std::vector<int16_t>(found, found + length), stored.at(id)) << round;
        }
        ASSERT_LE(cache->count, entries);
    }
    EXPECT_GT(hits, 100);  // the model was exercised, not only the misses

    const DiphoneInfo huge = key(99, 0, 1);
    std::vector<int16_t> too_long(101, 5);
    decode_cache_store(cache, &huge, too_long.data(), 101);
    EXPECT_EQ(decode_cache_find(cache, &huge, 101), nullptr);
    decode_cache_free(cache);
}

INSTANTIATE_TEST_SUITE_P(Entries, DecodeCacheModel, ::testing::Values(2, 12));

// Diphones of 1 to 4 voiced frames, no two decoding alike.
dbwriter::Description several_coded_diphones() {
    dbwriter::Description d = fixture_coded_voice();
    int n = 0;
    for (const char* left : {"a", "b", "c", "_"}) {
        for (const char* right : {"a", "b", "c", "_"}) {
            dbwriter::DiphoneEntry entry = fixture_diphone(left, right, std::vector<uint8_t>(1 + n % 4, 2));
            fixture_coded_periods(entry, n++);
            d.diphones.push_back(entry);
        }
    }
    return d;
}

// Every diphone fetched three times over, in an order that revisits them, through a cache too small
// to keep them all and through one that keeps nothing: the same samples every time.
TEST(DecodeCache, ACodedFetchGivesTheSameSamplesThroughIt) {
    TempDir dir;
    Database* db = open_fixture(dir, several_coded_diphones());
    DecodeCache* loaded = db->codebook->cache;
    DecodeCache* small = decode_cache_new(60, 4);
    DecodeCache* none = decode_cache_new(1, 1);
    std::vector<std::pair<std::string, std::string>> order;
    const char* names[] = {"a", "b", "c", "_"};
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 16; ++i) order.emplace_back(names[(i * (round + 1)) % 4], names[(i / 4 + round) % 4]);
    DataPtr data = new_data();
    for (const auto& [left, right] : order) {
        SCOPED_TRACE(left + "-" + right);
        db->codebook->cache = none;
        const std::vector<int16_t> fresh = fetch_samples(db, data.get(), left.c_str(), right.c_str());
        ASSERT_FALSE(fresh.empty());
        for (DecodeCache* cache : {small, loaded}) {
            db->codebook->cache = cache;
            EXPECT_EQ(fetch_samples(db, data.get(), left.c_str(), right.c_str()), fresh);
        }
    }
    EXPECT_GT(small->hits, 0);
    EXPECT_GT(small->misses, 16);  // it had to evict and decode again
    EXPECT_EQ(loaded->misses, 16);  // the load's cache keeps every diphone of this voice
    EXPECT_EQ(none->hits, 0);
    db->codebook->cache = loaded;
    decode_cache_free(small);
    decode_cache_free(none);
    db->close(db);
}

}  // namespace
