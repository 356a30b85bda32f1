// The names under which voices/kal16.db knows the phones of the analysis: a substitute where the
// voice lacks a phone, and, in the cluster scheme, the marks of a consonant inside a cluster.
#pragma once

#include <type_traits>

enum NameScheme : int { NAMES_CLUSTER = 0, NAMES_PLAIN = 1 };

// What the naming of one segment looks at; the texts are phone names of the analysis and borrowed.
struct SegmentContext {
    const char* name;
    const char* previous;     // the segment before, "" at the start of the utterance
    const char* next;         // the segment after, "" at the end
    int         consonant;    // the phone set's vowel/consonant feature is "-"
    int         syllable_previous;  // another segment of the same syllable comes before
    int         syllable_next;      // another segment of the same syllable follows
};
static_assert(std::is_trivial_v<SegmentContext>);

constexpr int PHONE_NAME_CAPACITY = 16;  // the longest name ("_hh_") and its NUL, with room to spare

// The voice's name of a phone before marks (a static text; "pau" for a phone it cannot say).
const char* phone_names_base(const char* phone, NameScheme scheme);
// The full name of the segment into out[PHONE_NAME_CAPACITY]: "_" before it when it belongs to a
// cluster with the phone before, "_" after it when it does with the phone after.
void phone_names_segment(const SegmentContext* segment, NameScheme scheme, char* out);

// The cluster rules, as data: a consonant of `phones` whose neighbour on `side` (-1 before, 1 after)
// is one of `neighbours`, while the syllable goes on at `syllable_side`, gets the mark of `mark_side`.
struct ClusterRule {
    const char* phones[9];      // null-terminated
    int         side;
    const char* neighbours[9];  // null-terminated
    int         syllable_side;
    int         mark_side;
};
extern const ClusterRule CLUSTER_RULES[];
extern const int CLUSTER_RULE_COUNT;
