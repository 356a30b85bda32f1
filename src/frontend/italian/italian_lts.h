// The letter-to-sound chain of italian_lts (italian_lts.scm), shared by the front end and by the
// lexicon's packer, which leaves out the entries the chain gives exactly.
#pragma once

#include <string>
#include <vector>

#include "frontend/italian/italian_lexicon.h"
#include "frontend/scheme/lts_rules.h"

struct ItalianLts {
    std::vector<LtsRuleset>  rulesets;         // every (lts.ruleset ...) of the forms, in their order
    std::vector<std::size_t> chain;            // italian_lts's, as indexes into rulesets: letters, stress
                                               // rules, graphemes, syllables
    std::vector<int>         stress_step;      // 1 for the chain's stress rules, skipped for a word ending in '
    std::vector<std::string> letter_alphabet;  // what the letter rules' matches hold (lts.in.alphabet)
};

// From the text of italian_lts.scm (other forms may be in it): its rule sets and the function
// italian_lts, which names the chain, read a form at a time, as the forms of all the rules at once
// would double the analysis' memory. Missing or malformed ones are a FatalError -1
// "FATAL: damaged front-end data\n".
void italian_lts_open(ItalianLts* lts, const char* text, std::size_t length);
// The rule set of that name among the forms', nullptr where there is none.
const LtsRuleset* italian_lts_ruleset(const ItalianLts* lts, const std::string& name);
// The word's syllables as italian_lts makes them (italian_tosyl_brackets). Returns 0 where a rule
// set has no rule for a letter, where Festival's analysis stops with an error.
int italian_lts_apply(const ItalianLts* lts, const std::string& word, std::vector<ItalianSyllable>* syllables);
