// The decoded-diphone cache: an arena of samples filled as a ring, entries in the same order, and a
// chained hash table over the entries. Nothing is allocated after creation.
#include "database/decode_cache.h"

#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "database/diphone_index.h"

namespace {

uint32_t bucket_of(const DecodeCache* cache, int32_t sample_offset, int32_t first_frame, int32_t frame_count) {
    uint32_t h = static_cast<uint32_t>(sample_offset) * 2654435761u;
    h ^= static_cast<uint32_t>(first_frame) * 40503u + static_cast<uint32_t>(frame_count);
    return h & static_cast<uint32_t>(cache->bucket_mask);
}

uint32_t bucket_of(const DecodeCache* cache, const DiphoneInfo* info) {
    return bucket_of(cache, info->sample_offset, info->first_frame, info->frame_count);
}

bool same_key(const DecodeCacheEntry& entry, const DiphoneInfo* info) {
    return entry.sample_offset == info->sample_offset && entry.first_frame == info->first_frame &&
           entry.frame_count == info->frame_count;
}

void evict_oldest(DecodeCache* cache) {
    const int32_t victim = cache->oldest;
    const DecodeCacheEntry& entry = cache->entries[victim];
    int32_t* link = &cache->buckets[bucket_of(cache, entry.sample_offset, entry.first_frame, entry.frame_count)];
    while (*link != victim) link = &cache->entries[*link].next;
    *link = entry.next;
    cache->oldest = (cache->oldest + 1) % cache->entry_capacity;
    cache->count -= 1;
}

template <typename T>
T* new_array(int64_t count) {
    return static_cast<T*>(checked_malloc(static_cast<std::size_t>(count) * sizeof(T)));
}

}  // namespace

DecodeCache* decode_cache_new(int32_t samples, int32_t entries) {
    auto* cache = new_array<DecodeCache>(1);
    *cache = DecodeCache{};
    cache->arena = new_array<int16_t>(samples);
    cache->arena_capacity = samples;
    cache->entries = new_array<DecodeCacheEntry>(entries);
    cache->entry_capacity = entries;
    int32_t buckets = 1;
    while (buckets < 2 * entries) buckets *= 2;
    cache->buckets = new_array<int32_t>(buckets);
    for (int32_t i = 0; i < buckets; ++i) cache->buckets[i] = -1;
    cache->bucket_mask = buckets - 1;
    return cache;
}

void decode_cache_free(DecodeCache* cache) {
    if (cache == nullptr) return;
    std::free(cache->arena);
    std::free(cache->entries);
    std::free(cache->buckets);
    std::free(cache);
}

const int16_t* decode_cache_find(DecodeCache* cache, const DiphoneInfo* info, int32_t length) {
    for (int32_t i = cache->buckets[bucket_of(cache, info)]; i != -1; i = cache->entries[i].next) {
        const DecodeCacheEntry& entry = cache->entries[i];
        if (same_key(entry, info) && entry.length == length) {
            cache->hits += 1;
            return cache->arena + entry.start;
        }
    }
    cache->misses += 1;
    return nullptr;
}

void decode_cache_store(DecodeCache* cache, const DiphoneInfo* info, const int16_t* samples, int32_t length) {
    if (length <= 0 || length > cache->arena_capacity) return;
    // The live diphones run, as a ring, from the oldest one's start to the head; a diphone never
    // straddles the arena's end. So the space wanted is freed by evicting from the oldest on: past
    // the end, the ones left in the tail, then the ones that the new diphone overlaps.
    int32_t start = cache->arena_head;
    if (start + length > cache->arena_capacity) {
        while (cache->count > 0 && cache->entries[cache->oldest].start >= start) evict_oldest(cache);
        start = 0;
    }
    while (cache->count > 0) {
        const DecodeCacheEntry& old = cache->entries[cache->oldest];
        if (old.start < start || old.start >= start + length) break;
        evict_oldest(cache);
    }
    if (cache->count == cache->entry_capacity) evict_oldest(cache);

    const int32_t slot = (cache->oldest + cache->count) % cache->entry_capacity;
    DecodeCacheEntry& entry = cache->entries[slot];
    entry.sample_offset = info->sample_offset;
    entry.first_frame = info->first_frame;
    entry.frame_count = info->frame_count;
    entry.start = start;
    entry.length = length;
    const uint32_t bucket = bucket_of(cache, info);
    entry.next = cache->buckets[bucket];
    cache->buckets[bucket] = slot;
    cache->count += 1;
    std::memcpy(cache->arena + start, samples, static_cast<std::size_t>(length) * sizeof(int16_t));
    cache->arena_head = start + length;
}
