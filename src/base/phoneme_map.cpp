// Phoneme maps: ordered pairs of owned names, the rename and clone lists of a run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/diagnostics.h"
#include "base/phoneme_map.h"

namespace {

constexpr int32_t MAP_GROWTH = 6;

bool is_list_separator(char c) { return c == ' ' || c == '\n'; }  // tabs belong to the name

// Steps over separators, then NUL-terminates the token found there; returns it, or null at the end.
char* next_token(char** cursor) {
    char* start = *cursor;
    while (is_list_separator(*start)) ++start;
    if (*start == '\0') return nullptr;
    char* end = start;
    while (*end != '\0' && !is_list_separator(*end)) ++end;
    if (*end != '\0') *end++ = '\0';
    *cursor = end;
    return start;
}

}  // namespace

PhonemeMap* phoneme_map_new() {
    auto* map = static_cast<PhonemeMap*>(checked_malloc(sizeof(PhonemeMap)));
    *map = PhonemeMap{0, MAP_GROWTH, static_cast<char**>(checked_malloc(MAP_GROWTH * sizeof(char*)))};
    return map;
}

void phoneme_map_free(PhonemeMap* map) {
    for (int32_t i = 0; i < map->count; ++i) std::free(map->names[i]);
    std::free(map->names);
    std::free(map);
}

int phoneme_map_add(PhonemeMap* map, const char* source, const char* target, int allow_repeat) {
    if (map->count >= map->capacity) {
        // A capacity past int32 cannot be counted; no heap could hold that many names anyway.
        if (map->capacity > INT32_MAX - MAP_GROWTH) fatal_error(-1, "FATAL: out of memory\n");
        map->capacity += MAP_GROWTH;
        map->names = static_cast<char**>(
            checked_realloc(map->names, static_cast<std::size_t>(map->capacity) * sizeof(char*)));
    }
    if (allow_repeat == 0) {
        const char* earlier = phoneme_map_lookup(map, source);
        if (earlier != nullptr) fatal_error(-1, "Can't map %s to %s. Already mapped to %s\n", source, target, earlier);
    }
    map->names[map->count] = checked_strdup(source);
    map->names[map->count + 1] = checked_strdup(target);
    map->count += 2;
    return 1;
}

int phoneme_map_parse(PhonemeMap* map, const char* text, int allow_repeat, const Diagnostics* diagnostics) {
    // Tokenized in place; the caller's text stays whole, and the copy goes even when a pair is refused.
    std::unique_ptr<char, decltype(&std::free)> copy(checked_strdup(text), &std::free);
    char* cursor = copy.get();
    while (char* source = next_token(&cursor)) {
        char* target = next_token(&cursor);
        if (target == nullptr) {
            report_warning(diagnostics, -6, "Wrong renaming list at %s\n", source);
            return 0;
        }
        phoneme_map_add(map, source, target, allow_repeat);
    }
    return 1;
}

const char* phoneme_map_lookup(const PhonemeMap* map, const char* name) {
    for (int32_t i = 0; i + 1 < map->count; i += 2) {
        if (std::strcmp(map->names[i], name) == 0) return map->names[i + 1];
    }
    return nullptr;
}

int32_t phoneme_map_count(const PhonemeMap* map) { return map->count; }
