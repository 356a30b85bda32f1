// Phone substitutes and the consonant cluster marks of the kal diphone voice's naming.
#include "frontend/phone_names.h"

#include <cstring>

// The rules of the kal voice's own front end, with their oddities kept: the "y" after "hh" checks
// that the syllable goes on after it, as that front end does, so both name the same diphones.
const ClusterRule CLUSTER_RULES[] = {
    {{"r", "w", "y", "l", nullptr}, -1, {"p", "t", "k", "b", "d", "g", nullptr}, -1, -1},
    {{"w", "y", "l", "m", "n", "p", "t", "k", nullptr}, -1, {"s", nullptr}, -1, -1},
    {{"s", nullptr}, 1, {"w", "y", "l", "m", "n", "p", "t", "k", nullptr}, 1, 1},
    {{"hh", nullptr}, 1, {"y", nullptr}, 1, 1},
    {{"y", nullptr}, -1, {"hh", nullptr}, 1, -1},
    {{"p", "t", "k", "b", "d", "g", nullptr}, 1, {"r", "w", "y", "l", nullptr}, 1, 1},
};
const int CLUSTER_RULE_COUNT = static_cast<int>(sizeof(CLUSTER_RULES) / sizeof(CLUSTER_RULES[0]));

namespace {

struct Substitute {
    const char* phone;
    const char* name;
};

// Phones of the analysis's phone set that the voice has no diphones of, and the nearest it has.
const Substitute SUBSTITUTES[] = {
    {"axr", "er"}, {"dx", "d"}, {"el", "l"}, {"em", "m"}, {"en", "n"},
    {"hv", "hh"}, {"nx", "n"}, {"h#", "pau"}, {"brth", "pau"},
};

// Every phone the voice has diphones of under its own name.
const char* const VOICE_PHONES[] = {
    "aa", "ae", "ah", "ao", "aw", "ax", "ay", "b", "ch", "d", "dh", "eh", "er", "ey", "f", "g",
    "hh", "ih", "iy", "jh", "k", "l", "m", "n", "ng", "ow", "oy", "p", "pau", "r", "s", "sh",
    "t", "th", "uh", "uw", "v", "w", "y", "z", "zh",
};

bool in_list(const char* const* list, const char* name) {
    for (; *list != nullptr; ++list)
        if (std::strcmp(*list, name) == 0) return true;
    return false;
}

}  // namespace

const char* phone_names_base(const char* phone, NameScheme scheme) {
    // The cluster voice plays "ah" from its "aa" diphones, as its own front end does.
    if (scheme == NAMES_CLUSTER && std::strcmp(phone, "ah") == 0) return "aa";
    for (const char* name : VOICE_PHONES)
        if (std::strcmp(name, phone) == 0) return name;
    for (const Substitute& s : SUBSTITUTES)
        if (std::strcmp(s.phone, phone) == 0) return s.name;
    return "pau";
}

void phone_names_segment(const SegmentContext* segment, NameScheme scheme, char* out) {
    const char* base = phone_names_base(segment->name, scheme);
    int before = 0, after = 0;
    if (scheme == NAMES_CLUSTER && segment->consonant && std::strcmp(segment->name, "pau") != 0) {
        for (const ClusterRule& rule : CLUSTER_RULES) {
            const char* neighbour = rule.side < 0 ? segment->previous : segment->next;
            const int syllable = rule.syllable_side < 0 ? segment->syllable_previous : segment->syllable_next;
            if (syllable && in_list(rule.phones, segment->name) && in_list(rule.neighbours, neighbour)) {
                if (rule.mark_side < 0) before = 1;
                else after = 1;
            }
        }
    }
    // base is at most four characters, so the name fits PHONE_NAME_CAPACITY.
    std::strcpy(out, before ? "_" : "");
    std::strcat(out, base);
    if (after) std::strcat(out, "_");
}
