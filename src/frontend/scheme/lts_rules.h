// Festival's letter-to-sound rule sets, (lts.ruleset NAME (SETS) (RULES)), applied as Festival's
// lts.apply applies them: at each position of the input the first rule whose letters match there
// and whose contexts match around them writes its output, and the input moves on past its letters.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

struct Sexp;

enum LtsRepeat : int { LTS_ONCE = 0, LTS_ANY = 1, LTS_SOME = 2 };

// A letter of a rule, or a set's name (`set` its index, -1 for a letter), with its repeat: "*" after
// it in the rule for any number of them (none included), "+" for at least one.
struct LtsItem {
    std::string text;
    int         set;
    int         repeat;  // an LtsRepeat
};

// One rule: ( LEFT [ MATCH ] RIGHT = OUTPUT ); "#" in a context is the word's edge. The left context
// is kept in the order it is matched: from the letter before the match outwards.
struct LtsRule {
    std::vector<LtsItem>     left;
    std::vector<LtsItem>     match;
    std::vector<LtsItem>     right;
    std::vector<std::string> output;
};

struct LtsSet {
    std::string              name;
    std::vector<std::string> members;
};

struct LtsRuleset {
    std::string          name;
    std::vector<LtsSet>  sets;
    std::vector<LtsRule> rules;
    // For each symbol that some rule's first letter matches, the indexes of those rules in order:
    // the only rules that can match where the symbol stands.
    std::unordered_map<std::string, std::vector<std::size_t>> by_first;
};

// From the form (lts.ruleset NAME SETS RULES); a malformed form is a FatalError -1
// "FATAL: damaged front-end data\n".
LtsRuleset lts_ruleset_load(const Sexp& form);
// Applies the rules to the input symbols, appending what they write to `output`. Returns 0 when at
// some position no rule matches (where Festival stops with an error), with `output` holding what
// was written before it.
int lts_ruleset_apply(const LtsRuleset& ruleset, const std::vector<std::string>& input, std::vector<std::string>* output);
// A word's bytes as one symbol each, as lts.apply splits a string.
std::vector<std::string> lts_letters(const std::string& word);
