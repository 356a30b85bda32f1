// A bounded cache of decoded coded diphones. Every coded diphone is decoded from silence, so its
// samples depend on its entry alone: a diphone met again is copied from here instead of decoded.
// All memory is taken at creation; storing evicts the oldest diphones, first in, first out.
#pragma once

#include <cstdint>
#include <type_traits>

struct DiphoneInfo;

// What decides a decode: where its coded periods start, and which frame codes map them.
struct DecodeCacheEntry {
    int32_t sample_offset;
    int32_t first_frame;
    int32_t frame_count;
    int32_t start;   // first sample in the arena
    int32_t length;  // samples
    int32_t next;    // next entry of the same bucket, -1 ends the chain
};
static_assert(std::is_trivial_v<DecodeCacheEntry>);

struct DecodeCache {
    int16_t*          arena;          // arena_capacity samples
    int32_t           arena_capacity;
    int32_t           arena_head;     // where the next diphone goes
    DecodeCacheEntry* entries;        // a ring in the order of storing
    int32_t           entry_capacity;
    int32_t           oldest;         // ring position of the oldest entry
    int32_t           count;
    int32_t*          buckets;        // entry index or -1; bucket_mask + 1 of them
    int32_t           bucket_mask;
    int64_t           hits;
    int64_t           misses;
};
static_assert(std::is_trivial_v<DecodeCache>);

// Room for `samples` samples in at most `entries` diphones (both at least 1).
DecodeCache* decode_cache_new(int32_t samples, int32_t entries);
void decode_cache_free(DecodeCache* cache);  // null does nothing
// The cached samples of the diphone, `length` of them, or null; counts a hit or a miss.
const int16_t* decode_cache_find(DecodeCache* cache, const DiphoneInfo* info, int32_t length);
// Keeps a copy of the diphone's samples; one longer than the arena is not kept.
void decode_cache_store(DecodeCache* cache, const DiphoneInfo* info, const int16_t* samples, int32_t length);
