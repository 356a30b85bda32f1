// The rename and clone lists applied to a diphone table: both rebuild its slot array, since a
// record's home slot follows from its names.
#include "database/diphone_index.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "base/phoneme_map.h"

namespace {

// An empty table of `size` slots that shares nothing with `index` yet.
DiphoneIndex empty_table(int16_t size) {
    DiphoneIndex* made = diphone_index_new(size);
    DiphoneIndex table = *made;
    std::free(made);
    return table;
}

// The table takes over the rebuilt slot array; its records were moved there.
void replace_slots(DiphoneIndex* index, const DiphoneIndex& rebuilt) {
    std::free(index->slots);
    *index = rebuilt;
}

void rename_name(char** name, const PhonemeMap* map) {
    const char* target = phoneme_map_lookup(map, *name);
    if (target == nullptr) return;
    std::free(*name);
    *name = checked_strdup(target);
}

void insert_clone(DiphoneIndex* table, const DiphoneInfo* source, const char* left, const char* right) {
    diphone_index_insert(table, diphone_info_clone(source, checked_strdup(left), checked_strdup(right)));
}

}  // namespace

void diphone_index_rename(DiphoneIndex* index, const PhonemeMap* map) {
    if (map == nullptr || phoneme_map_count(map) == 0) return;
    DiphoneIndex rebuilt = empty_table(index->size);
    for (int16_t i = 0; i < index->size; ++i) {
        if (index->slots[i].used == SLOT_EMPTY) continue;
        DiphoneInfo* info = index->slots[i].info;
        rename_name(&info->left, map);
        rename_name(&info->right, map);
        diphone_index_insert(&rebuilt, info);
    }
    replace_slots(index, rebuilt);
}

void diphone_index_clone(DiphoneIndex* index, const char* source, const char* target) {
    int32_t added = 0;
    for (int16_t i = 0; i < index->size; ++i) {
        if (index->slots[i].used == SLOT_EMPTY) continue;
        const DiphoneInfo* info = index->slots[i].info;
        bool left = std::strcmp(info->left, source) == 0;
        bool right = std::strcmp(info->right, source) == 0;
        added += left + right + (left && right);
    }
    int32_t size = index->size + added;
    // The slot count and every slot number are int16.
    if (size > INT16_MAX)
        fatal_error(-64, "Fatal error: cloning %s to %s needs %i diphones, at most %i fit\n", source, target,
                    static_cast<int>(size), static_cast<int>(INT16_MAX));

    DiphoneIndex rebuilt = empty_table(static_cast<int16_t>(size));
    for (int16_t i = 0; i < index->size; ++i) {
        if (index->slots[i].used == SLOT_EMPTY) continue;
        DiphoneInfo* info = index->slots[i].info;
        bool left = std::strcmp(info->left, source) == 0;
        bool right = std::strcmp(info->right, source) == 0;
        diphone_index_insert(&rebuilt, info);
        if (left) insert_clone(&rebuilt, info, target, info->right);
        if (right) insert_clone(&rebuilt, info, info->left, target);
        if (left && right) insert_clone(&rebuilt, info, target, target);
    }
    replace_slots(index, rebuilt);
}

void diphone_index_apply_clones(DiphoneIndex* index, const PhonemeMap* map) {
    if (map == nullptr) return;
    for (int32_t i = 0; i + 1 < map->count; i += 2) diphone_index_clone(index, map->names[i], map->names[i + 1]);
}
