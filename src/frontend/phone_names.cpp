// Phone substitutes and context names of each English voice's naming, from its profile.
#include "frontend/phone_names.h"

#include <cstring>

namespace {

// From every profile of tools/voicebuilder/profiles with "front_end = english", at configure time:
// its front_phones, front_substitute and cluster lines (the rules of the voice's own Festival front
// end, with their oddities kept, so that both name the same diphones), names, f0_mean and f0_range.
#include "frontend/voice_names.inc"

bool in_list(const char* const* list, const char* name) {
    for (; *list != nullptr; ++list)
        if (std::strcmp(*list, name) == 0 || std::strcmp(*list, "*") == 0) return true;
    return false;
}

const PhoneSubstitute* substitute(const PhoneNames* names, const char* phone) {
    for (const PhoneSubstitute* s = names->substitutes; s->phone != nullptr; ++s)
        if (std::strcmp(s->phone, phone) == 0) return s;
    return nullptr;
}

bool rule_applies(const ClusterRule* rule, const SegmentContext* segment, NameScheme scheme) {
    if (scheme != NAMES_CLUSTER && !rule->plain_too) return false;
    const char* neighbour = rule->side < 0 ? segment->previous : segment->next;
    bool syllable = true;
    if (rule->syllable == SYLLABLE_BEFORE) syllable = segment->syllable_previous != 0;
    else if (rule->syllable == SYLLABLE_AFTER) syllable = segment->syllable_next != 0;
    else if (rule->syllable == SYLLABLE_START) syllable = segment->syllable_previous == 0;
    return syllable && in_list(rule->phones, segment->name) && in_list(rule->neighbours, neighbour);
}

}  // namespace

const PhoneNames* phone_names_find(const char* voice) {
    for (const PhoneNames& names : VOICE_NAMES)
        if (voice != nullptr && std::strcmp(names.voice, voice) == 0) return &names;
    for (const PhoneNames& names : VOICE_NAMES)
        if (std::strcmp(names.voice, "kal_diphone") == 0) return &names;
    return &VOICE_NAMES[0];
}

const char* phone_names_base(const PhoneNames* names, const char* phone, NameScheme scheme) {
    // A rule naming both halves without looking at the neighbours ("*") is the phone's base name.
    for (const ClusterRule* rule = names->rules; rule->phones[0] != nullptr; ++rule)
        if (rule->result == RULE_AS && (scheme == NAMES_CLUSTER || rule->plain_too) && in_list(rule->phones, phone) &&
            std::strcmp(rule->neighbours[0], "*") == 0)
            return rule->name;
    for (const char* const* name = names->phones; *name != nullptr; ++name)
        if (std::strcmp(*name, phone) == 0) return *name;
    if (const PhoneSubstitute* s = substitute(names, phone); s != nullptr) return s->name;
    return "pau";
}

const char* phone_names_second(const PhoneNames* names, const char* phone) {
    for (const char* const* name = names->phones; *name != nullptr; ++name)
        if (std::strcmp(*name, phone) == 0) return nullptr;
    const PhoneSubstitute* s = substitute(names, phone);
    return s != nullptr ? s->second : nullptr;
}

void phone_names_segment(const PhoneNames* names, const SegmentContext* segment, NameScheme scheme, char* out) {
    const char* base = phone_names_base(names, segment->name, scheme);
    int before = 0, after = 0;
    const char* right = nullptr;  // the right half's own name, where a rule gives one
    if (std::strcmp(segment->name, "pau") != 0) {
        for (const ClusterRule* rule = names->rules; rule->phones[0] != nullptr; ++rule) {
            if (!rule_applies(rule, segment, scheme)) continue;
            // A later rule overrides what an earlier one set on the same half, as in the voice's own
            // front end, where each rule sets a feature of the segment in turn.
            if (rule->result == RULE_MARK_BEFORE) before = 1, right = nullptr;
            else if (rule->result == RULE_MARK_AFTER) after = 1;
            else if (rule->result == RULE_RIGHT) right = rule->name, before = 0;
            else base = rule->name;
        }
    }
    // Names are at most six characters (checked when the profiles are read), so every form fits
    // PHONE_NAME_CAPACITY.
    if (right != nullptr && std::strcmp(right, base) == 0) right = nullptr;
    if (right != nullptr) {
        std::strcpy(out, right);
        std::strcat(out, "/");
    } else {
        std::strcpy(out, before ? "_" : "");
    }
    std::strcat(out, base);
    if (after) std::strcat(out, "_");
}
