// Faster feature paths for the flite library's models: this module defines the library's own
// ffeature and path_to_item, which the library and its English models call through the dynamic
// linker, so every lookup of theirs comes here. Each path text is split once and kept with its steps
// and, per feature-function list, whether its last name is a feature function; the library splits
// the text and searches its hundred-odd feature functions by name on every call. The answers are the
// library's own: the same moves between items, the feature function first, then the item's feature,
// then the library's default value "0". Paths this module does not take (unknown directives, a
// relation move without a relation, texts too long for the library) go to the library's version.
#pragma once

#include <cstdint>

// Forgets every cached resolution of feature functions: call it whenever a voice's list of feature
// functions is made, changed or freed, since a new list may sit where a freed one was. Safe to call
// from any thread; each thread's cache is dropped on its next lookup.
void feature_path_reset();
// Frees the calling thread's cache now (it is rebuilt by the next lookup): for a caller that counts
// every block it leaves allocated, such as a fuzz target after each input.
void feature_path_release();

// Since the start, over every thread: the path texts split by this module (once per text, and again
// after a reset), and the lookups handed to the library's version. A count that stays 0 after an
// analysis means that the library's calls do not reach this module.
uint64_t feature_path_compiled();
uint64_t feature_path_fallbacks();
