// italian_lts (italian_lts.scm): the letter rules, the stress rules unless the word ends in an
// apostrophe, then the grapheme and syllable rules; letters the rules do not know make "equis".
#include "frontend/italian/italian_lts.h"

#include <algorithm>
#include <utility>

#include "base/diagnostics.h"
#include "frontend/scheme/sexp.h"

namespace {

[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

// The ruleset names of italian_lts's (lts.apply X 'NAME) calls, in the order it makes them.
void collect_chain(const Sexp& sexp, std::vector<std::string>* out) {
    if (sexp.kind != SEXP_LIST) return;
    if (sexp.items.size() == 3 && sexp_is(sexp.items[0], "lts.apply") && sexp.items[2].kind == SEXP_LIST &&
        sexp.items[2].items.size() == 2 && sexp_is(sexp.items[2].items[0], "quote"))
        out->push_back(sexp.items[2].items[1].text);
    for (const Sexp& item : sexp.items) collect_chain(item, out);
}

// italian_tosyl_brackets: phones with "-" between syllables, a stress digit on the stressed vowel.
std::vector<ItalianSyllable> syllables_from_phones(const std::vector<std::string>& phones) {
    std::vector<ItalianSyllable> syllables;
    std::size_t i = 0;
    while (i < phones.size()) {
        ItalianSyllable syllable{{}, 0};
        for (; i < phones.size() && phones[i] != "-"; ++i) {
            syllable.phones.push_back(phones[i]);
            if (!phones[i].empty() && phones[i].back() == '1') syllable.stress = 1;
        }
        ++i;
        syllables.push_back(syllable);
    }
    return syllables;
}

}  // namespace

const LtsRuleset* italian_lts_ruleset(const ItalianLts* lts, const std::string& name) {
    for (const LtsRuleset& rules : lts->rulesets)
        if (rules.name == name) return &rules;
    return nullptr;
}

void italian_lts_open(ItalianLts* lts, const char* text, std::size_t length) {
    std::vector<Sexp> others;
    Sexp form;
    for (const char* at = text; sexp_parse_next(&at, text + length, &form);) {
        if (form.kind == SEXP_LIST && !form.items.empty() && sexp_is(form.items[0], "lts.ruleset"))
            lts->rulesets.push_back(lts_ruleset_load(form));
        else
            others.push_back(std::move(form));
    }
    const Sexp* function = sexp_find(others, "define", "italian_lts");
    if (function == nullptr) damaged();
    std::vector<std::string> names;
    collect_chain(*function, &names);
    // The letter rules are named twice, once for the word and once for "equis" in its place.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        const LtsRuleset* rules = italian_lts_ruleset(lts, name);
        if (rules == nullptr) damaged();
        lts->chain.push_back(static_cast<std::size_t>(rules - lts->rulesets.data()));
        lts->stress_step.push_back(name.compare(0, 14, "italian_stress") == 0);
    }
    if (lts->chain.empty() || lts->rulesets[lts->chain[0]].name != "italian") damaged();
    // lts.in.alphabet: the symbols that the letter rules' matches hold.
    const LtsRuleset& letters = lts->rulesets[lts->chain[0]];
    for (const LtsRule& rule : letters.rules)
        for (const LtsItem& item : rule.match) {
            std::vector<std::string> members;
            if (item.set >= 0) members = letters.sets[static_cast<std::size_t>(item.set)].members;
            else members.push_back(item.text);
            for (const std::string& m : members)
                if (std::find(lts->letter_alphabet.begin(), lts->letter_alphabet.end(), m) == lts->letter_alphabet.end())
                    lts->letter_alphabet.push_back(m);
        }
}

int italian_lts_apply(const ItalianLts* lts, const std::string& word, std::vector<ItalianSyllable>* syllables) {
    std::vector<std::string> letters = lts_letters(word);
    bool known = true;
    for (const std::string& letter : letters)
        if (std::find(lts->letter_alphabet.begin(), lts->letter_alphabet.end(), letter) == lts->letter_alphabet.end())
            known = false;
    if (!known) letters = lts_letters("equis");
    const bool apostrophe_last = !word.empty() && word.back() == '\'';
    std::vector<std::string> symbols = letters;
    for (std::size_t i = 0; i < lts->chain.size(); ++i) {
        if (lts->stress_step[i] && apostrophe_last) continue;
        std::vector<std::string> output;
        if (!lts_ruleset_apply(lts->rulesets[lts->chain[i]], symbols, &output)) return 0;
        symbols.swap(output);
    }
    *syllables = syllables_from_phones(symbols);
    return 1;
}
