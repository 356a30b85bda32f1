// Phoneme maps: ordered pairs of owned names, behind the rename and clone lists.
// A map owns copies of all its names.
#pragma once

#include <cstdint>
#include <type_traits>

struct Diagnostics;

// Ordered list of phoneme name pairs: source at an even position, its target right after it.
struct PhonemeMap {
    int32_t count;     // names held, two per pair
    int32_t capacity;  // name slots allocated; starts at 6, grows by 6
    char**  names;
};
static_assert(std::is_trivial_v<PhonemeMap>);

PhonemeMap* phoneme_map_new();
void phoneme_map_free(PhonemeMap* map);
// Appends copies of the pair; with allow_repeat 0 a source already mapped is fatal (-1). Returns 1.
int phoneme_map_add(PhonemeMap* map, const char* source, const char* target, int allow_repeat);
// Adds the pairs of a list separated by blanks and newlines. Returns 1, or 0 after warning -6.
int phoneme_map_parse(PhonemeMap* map, const char* text, int allow_repeat, const Diagnostics* diagnostics);
// The target of the first pair whose source equals the name, or null.
const char* phoneme_map_lookup(const PhonemeMap* map, const char* name);
int32_t phoneme_map_count(const PhonemeMap* map);
