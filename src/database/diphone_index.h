// Diphone records and the coalesced hash table that finds them by phoneme pair.
// The table owns its records; a record owns its two names.
#pragma once

#include <cstdint>
#include <type_traits>

struct PhonemeMap;

struct DiphoneInfo {
    char*   left;
    char*   right;
    int32_t sample_offset;  // from the database's samples_offset: samples (raw, legacy) or bytes (coded)
    int16_t boundary;       // samples from the diphone's start to the phoneme boundary
    int32_t first_frame;    // index of the first frame in the database's frame_codes
    uint8_t frame_count;
};
static_assert(std::is_trivial_v<DiphoneInfo>);

constexpr uint8_t SLOT_EMPTY = 0xFF;
constexpr uint8_t SLOT_USED = 1;

struct DiphoneSlot {
    DiphoneInfo* info;
    uint8_t      used;  // SLOT_EMPTY or SLOT_USED
    int16_t      next;  // next slot of the chain, -1 ends it
};

struct DiphoneIndex {
    DiphoneSlot* slots;
    int16_t      size;
    int16_t      free_cursor;  // starts at size - 1, only moves down
};
static_assert(std::is_trivial_v<DiphoneIndex>);

// Takes over both names; the caller sets the other fields.
DiphoneInfo* diphone_info_new(char* left, char* right);
// New names (taken over), position fields copied from the source.
DiphoneInfo* diphone_info_clone(const DiphoneInfo* source, char* left, char* right);
void diphone_info_free(DiphoneInfo* info);
int diphone_info_matches(const DiphoneInfo* info, const char* left, const char* right);

int32_t diphone_name_hash(const char* left, const char* right);
int16_t diphone_index_home(int32_t hash, int16_t size);

DiphoneIndex* diphone_index_new(int16_t size);
void diphone_index_free(DiphoneIndex* index);  // null does nothing
void diphone_index_insert(DiphoneIndex* index, DiphoneInfo* info);
int16_t diphone_index_find(const DiphoneIndex* index, const char* left, const char* right);  // -1 if absent
int16_t diphone_index_find_info(const DiphoneIndex* index, const DiphoneInfo* info);
DiphoneInfo* diphone_index_at(const DiphoneIndex* index, int16_t slot);

// Rename and clone lists applied to the table (both rebuild the slot array).
void diphone_index_rename(DiphoneIndex* index, const PhonemeMap* map);  // null or empty: nothing
void diphone_index_clone(DiphoneIndex* index, const char* source, const char* target);
void diphone_index_apply_clones(DiphoneIndex* index, const PhonemeMap* map);
