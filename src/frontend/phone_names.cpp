// Phone substitutes and the consonant cluster marks of the kal diphone voice's naming.
#include "frontend/phone_names.h"

#include <cstring>

// From tools/voicebuilder/profiles/kal_diphone.profile (its cluster lines) at configure time: the
// rules of the voice's own Festival front end, with its oddity kept, so that both name the same diphones.
const ClusterRule CLUSTER_RULES[] = {
#include "frontend/voice_cluster_rules.inc"
};
const int CLUSTER_RULE_COUNT = static_cast<int>(sizeof(CLUSTER_RULES) / sizeof(CLUSTER_RULES[0]));

namespace {

struct Substitute {
    const char* phone;
    const char* name;
};

// Phones of the analysis's phone set that the voice has no diphones of, and the nearest it has; and
// every phone it has diphones of under its own name: the profile's front_substitute and front_phones.
const Substitute SUBSTITUTES[] = {
#include "frontend/voice_substitutes.inc"
};

const char* const VOICE_PHONES[] = {
#include "frontend/voice_phones.inc"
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
