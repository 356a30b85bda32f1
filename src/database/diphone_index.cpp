// Diphone records and the coalesced hash table that finds them by phoneme pair: collisions take the
// highest free slot and are linked second into the chain of their home slot.
#include "database/diphone_index.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/diagnostics.h"

// The name pointers are stored, not copied, and diphone_info_free later passes them to std::free,
// so both must be heap blocks.
DiphoneInfo* diphone_info_new(char* left, char* right) {
    auto* info = static_cast<DiphoneInfo*>(checked_malloc(sizeof(DiphoneInfo)));
    *info = DiphoneInfo{left, right, 0, 0, 0, 0};
    return info;
}

// The copy points at the same samples and frames as its source. Its names must be separate blocks
// from the source's, since each record frees its own pair.
DiphoneInfo* diphone_info_clone(const DiphoneInfo* source, char* left, char* right) {
    DiphoneInfo* info = diphone_info_new(left, right);
    info->sample_offset = source->sample_offset;
    info->boundary = source->boundary;
    info->first_frame = source->first_frame;
    info->frame_count = source->frame_count;
    return info;
}

void diphone_info_free(DiphoneInfo* info) {
    std::free(info->left);
    std::free(info->right);
    std::free(info);
}

int diphone_info_matches(const DiphoneInfo* info, const char* left, const char* right) {
    return std::strcmp(info->left, left) == 0 && std::strcmp(info->right, right) == 0;
}

// The shift runs on from left into right, so "a","b" gives 97 + (98 << 8) = 25185. No separator is
// mixed in: "a","bc" and "ab","c" hash alike, and only the name comparison tells them apart.
int32_t diphone_name_hash(const char* left, const char* right) {
    // Unsigned arithmetic: the sum is meant to wrap at 32 bits.
    uint32_t sum = 0;
    unsigned shift = 0;
    for (const char* name : {left, right}) {
        for (const char* p = name; *p != '\0'; ++p) {
            auto byte = static_cast<int8_t>(static_cast<unsigned char>(*p));  // 0x80..0xFF count as negative
            sum += static_cast<uint32_t>(static_cast<int32_t>(byte)) << shift;
            shift = (shift + 8) % 32;
        }
    }
    return static_cast<int32_t>(sum);
}

// The fraction of the product, scaled by size, picks the slot. Because floor rounds down, negative
// hashes also give a fraction from 0 up to 1: with size 10, hash 1 gives slot 6 and hash -1 gives
// slot 3.
int16_t diphone_index_home(int32_t hash, int16_t size) {
    double x = static_cast<double>(hash) * 0.6180339887;  // this decimal exactly: stored tables depend on it
    double f = x - std::floor(x);
    return static_cast<int16_t>(static_cast<int32_t>(f * size));
}

DiphoneIndex* diphone_index_new(int16_t size) {
    if (size <= 0) fatal_error(-64, "Fatal error: diphone count %i out of range\n", size);
    auto* index = static_cast<DiphoneIndex*>(checked_malloc(sizeof(DiphoneIndex)));
    auto* slots = static_cast<DiphoneSlot*>(checked_malloc(sizeof(DiphoneSlot) * static_cast<std::size_t>(size)));
    for (int16_t i = 0; i < size; ++i) slots[i] = DiphoneSlot{nullptr, SLOT_EMPTY, -1};
    *index = DiphoneIndex{slots, size, static_cast<int16_t>(size - 1)};
    return index;
}

void diphone_index_free(DiphoneIndex* index) {
    if (index == nullptr) return;
    for (int16_t i = 0; i < index->size; ++i)
        if (index->slots[i].used != SLOT_EMPTY) diphone_info_free(index->slots[i].info);
    std::free(index->slots);
    std::free(index);
}

void diphone_index_insert(DiphoneIndex* index, DiphoneInfo* info) {
    DiphoneSlot* slots = index->slots;
    int16_t home = diphone_index_home(diphone_name_hash(info->left, info->right), index->size);
    if (slots[home].used == SLOT_EMPTY) {
        slots[home] = DiphoneSlot{info, SLOT_USED, -1};
        return;
    }
    int16_t free_slot = index->free_cursor;
    while (free_slot >= 0 && slots[free_slot].used != SLOT_EMPTY) --free_slot;
    // Every slot above the cursor is taken, so running off the bottom means the table is full.
    if (free_slot < 0) {
        try {
            fatal_error(-64, "Fatal error: diphone index full, no slot for %s-%s\n", info->left, info->right);
        } catch (...) {
            diphone_info_free(info);  // the index owns what it holds, and this one it cannot hold
            throw;
        }
    }
    slots[free_slot] = DiphoneSlot{info, SLOT_USED, slots[home].next};
    slots[home].next = free_slot;
    index->free_cursor = static_cast<int16_t>(free_slot - 1);
}

// Insertion fills an empty home slot first, so an empty one means the pair is absent. Chains can
// mix records with different homes, hence the full name comparison at each step.
int16_t diphone_index_find(const DiphoneIndex* index, const char* left, const char* right) {
    int16_t slot = diphone_index_home(diphone_name_hash(left, right), index->size);
    if (index->slots[slot].used == SLOT_EMPTY) return -1;
    for (; slot != -1; slot = index->slots[slot].next)
        if (diphone_info_matches(index->slots[slot].info, left, right)) return slot;
    return -1;
}

int16_t diphone_index_find_info(const DiphoneIndex* index, const DiphoneInfo* info) {
    return diphone_index_find(index, info->left, info->right);
}

// The slot is not checked: a -1 from find must be caught before this call.
DiphoneInfo* diphone_index_at(const DiphoneIndex* index, int16_t slot) { return index->slots[slot].info; }
