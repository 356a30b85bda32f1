// The names under which each English voice knows the phones of the analysis: a substitute where the
// voice lacks a phone, and, in the cluster scheme, the names a phone takes from its neighbours (the
// marks of a consonant inside a cluster, a voice's variants of a phone).
#pragma once

#include <type_traits>

enum NameScheme : int { NAMES_CLUSTER = 0, NAMES_PLAIN = 1 };

// What the naming of one segment looks at; the texts are phone names of the analysis and borrowed.
struct SegmentContext {
    const char* name;
    const char* previous;     // the segment before, "" at the start of the utterance
    const char* next;         // the segment after, "" at the end
    int         syllable_previous;  // another segment of the same syllable comes before
    int         syllable_next;      // another segment of the same syllable follows
};
static_assert(std::is_trivial_v<SegmentContext>);

// The longest name written ("$p/p_", "_hh_") and its NUL, with room to spare; the profiles' names are
// checked against it when they are read.
constexpr int PHONE_NAME_CAPACITY = 16;
constexpr int RULE_NAMES = 24;  // names on one side of a context rule, the null included

// Where a context rule's syllable condition looks.
enum RuleSyllable : int {
    SYLLABLE_BEFORE = -1,  // another segment of its syllable comes before
    SYLLABLE_AFTER = 1,    // another follows
    SYLLABLE_START = 2,    // none comes before: the phone opens its syllable
    SYLLABLE_ANY = 0,
};

// What a context rule does to the phone's name.
enum RuleResult : int {
    RULE_MARK_BEFORE = -1,  // "_" before it: the phone's right half of a diphone is "_NAME"
    RULE_MARK_AFTER = 1,    // "_" after it: its left half is "NAME_"
    RULE_RIGHT = 2,         // its right half is the rule's name ("$p", "ll")
    RULE_AS = 3,            // both halves are the rule's name (instead of the base name)
};

// A phone of `phones` whose neighbour on `side` (-1 before, 1 after) is one of `neighbours` ("*" is
// any), with its syllable as `syllable` says, gets `result`; in the cluster scheme only, unless
// `plain_too`, where the voice lacks the diphones the phone would otherwise need.
struct ClusterRule {
    const char* phones[RULE_NAMES];      // null-terminated
    int         side;
    const char* neighbours[RULE_NAMES];  // null-terminated
    int         syllable;                // a RuleSyllable
    int         result;                  // a RuleResult
    const char* name;                    // for RULE_RIGHT and RULE_AS, else null
    int         plain_too;
};

struct PhoneSubstitute {
    const char* phone;   // of the analysis
    const char* name;    // the voice's nearest
    const char* second;  // a phone written after it in the second half of the segment's time, or null
};

// One voice's naming, from its profile (tools/voicebuilder/profiles/NAME.profile) at configure time.
struct PhoneNames {
    const char*            voice;        // Festival's name of the voice
    const char* const*     phones;       // its phones under their own names, null-terminated
    const PhoneSubstitute* substitutes;  // ends with a null phone
    const ClusterRule*     rules;        // applied in order, a later one over an earlier; ends with null phones[0]
    NameScheme             scheme;       // the profile's names
    double                 f0_mean;      // Hz, the profile's f0_mean
    double                 f0_range;     // Hz, the profile's f0_range
};

// The naming of the voice of that Festival name; the bundled voice's (kal_diphone) for null, "" or a
// name no profile of this build gave.
const PhoneNames* phone_names_find(const char* voice);

// The voice's name of a phone before marks (a static text; "pau" for a phone it cannot say).
const char* phone_names_base(const PhoneNames* names, const char* phone, NameScheme scheme);
// The phone the voice plays in the second half of the segment of `phone` (a static text), or null:
// where the voice has a phone only before another one (ked's "er" only before "r").
const char* phone_names_second(const PhoneNames* names, const char* phone);
// The full name of the segment into out[PHONE_NAME_CAPACITY]: its base name with "_" before it when
// it belongs to a cluster with the phone before, "_" after it when it does with the phone after, and
// "RIGHT/LEFT" where its halves differ otherwise (ked's "ll/l").
void phone_names_segment(const PhoneNames* names, const SegmentContext* segment, NameScheme scheme, char* out);
