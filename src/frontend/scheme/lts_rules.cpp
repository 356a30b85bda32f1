// Festival's letter-to-sound rules, matched as its rule interpreter matches them: contexts on the
// input letters (not on what earlier rules wrote), sets by name, "*" and "+" repeating the item before.
#include "frontend/scheme/lts_rules.h"

#include "base/diagnostics.h"
#include "frontend/scheme/sexp.h"

namespace {

[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

bool is_symbol(const Sexp& sexp, const char* text) { return sexp.kind == SEXP_SYMBOL && sexp.text == text; }

// Symbols are a letter or a phone of a few bytes, compared in line: a call to memcmp for each would
// be a third of the Italian analysis' time.
bool same_symbol(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool item_match(const LtsRuleset& ruleset, const std::string& actual, const LtsItem& item) {
    if (same_symbol(actual, item.text)) return true;
    if (item.set < 0) return false;
    for (const std::string& member : ruleset.sets[static_cast<std::size_t>(item.set)].members)
        if (same_symbol(member, actual)) return true;
    return false;
}

// Whether the items from `next` on match the symbols from `at` on, one step of `step` (+1 right, -1
// left) at a time, `count` symbols lying that way; with `again`, the item at `next` has matched once
// already and may match any number of times more. Backtracks over the repeats, as Festival does.
bool context_match(const LtsRuleset& ruleset, const std::vector<LtsItem>& items, std::size_t next, bool again,
                   const std::vector<std::string>& symbols, long at, long step, long count) {
    if (next == items.size()) return true;
    const LtsItem& item = items[next];
    const bool here = count > 0 && item_match(ruleset, symbols[static_cast<std::size_t>(at)], item);
    const int repeat = again ? LTS_ANY : item.repeat;
    if (repeat == LTS_ONCE) return here && context_match(ruleset, items, next + 1, false, symbols, at + step, step, count - 1);
    if (repeat == LTS_ANY && context_match(ruleset, items, next + 1, false, symbols, at, step, count)) return true;
    return here && context_match(ruleset, items, next, true, symbols, at + step, step, count - 1);
}

// Items of a context or match, with their repeats folded in and their sets looked up.
std::vector<LtsItem> load_items(const LtsRuleset& ruleset, const std::vector<Sexp>& sexps, std::size_t from,
                                std::size_t to, bool repeats) {
    std::vector<LtsItem> items;
    items.reserve(to - from);  // sized once, as doubling can leave half of the rules' memory unused
    for (std::size_t i = from; i < to; ++i) {
        if (sexps[i].kind == SEXP_LIST) damaged();
        const std::string& text = sexps[i].text;
        if (repeats && (text == "*" || text == "+") && !items.empty() && items.back().repeat == LTS_ONCE) {
            items.back().repeat = text == "*" ? LTS_ANY : LTS_SOME;
            continue;
        }
        int set = -1;
        for (std::size_t s = 0; s < ruleset.sets.size() && set < 0; ++s)
            if (ruleset.sets[s].name == text) set = static_cast<int>(s);
        items.push_back(LtsItem{text, set, LTS_ONCE});
    }
    return items;
}

LtsRule load_rule(const LtsRuleset& ruleset, const Sexp& rule) {
    if (rule.kind != SEXP_LIST) damaged();
    const std::vector<Sexp>& items = rule.items;
    std::size_t open = items.size(), close = items.size(), equals = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (is_symbol(items[i], "[") && open == items.size()) open = i;
        else if (is_symbol(items[i], "]") && close == items.size()) close = i;
        else if (is_symbol(items[i], "=") && equals == items.size() && close < items.size()) equals = i;
    }
    if (!(open < close && close < equals && equals < items.size()) || close == open + 1) damaged();
    LtsRule loaded;
    loaded.left = load_items(ruleset, items, 0, open, true);
    loaded.left = std::vector<LtsItem>(loaded.left.rbegin(), loaded.left.rend());
    loaded.match = load_items(ruleset, items, open + 1, close, false);
    loaded.right = load_items(ruleset, items, close + 1, equals, true);
    for (std::size_t i = equals + 1; i < items.size(); ++i) {
        if (items[i].kind == SEXP_LIST) damaged();
        loaded.output.push_back(items[i].text);
    }
    return loaded;
}

}  // namespace

LtsRuleset lts_ruleset_load(const Sexp& form) {
    if (form.kind != SEXP_LIST || form.items.size() != 4 || !is_symbol(form.items[0], "lts.ruleset") ||
        form.items[1].kind == SEXP_LIST || form.items[2].kind != SEXP_LIST || form.items[3].kind != SEXP_LIST)
        damaged();
    LtsRuleset ruleset;
    ruleset.name = form.items[1].text;
    for (const Sexp& set : form.items[2].items) {
        if (set.kind != SEXP_LIST || set.items.empty()) damaged();
        LtsSet loaded{set.items[0].text, {}};
        for (std::size_t i = 1; i < set.items.size(); ++i) {
            if (set.items[i].kind == SEXP_LIST) damaged();
            loaded.members.push_back(set.items[i].text);
        }
        ruleset.sets.push_back(loaded);
    }
    ruleset.rules.reserve(form.items[3].items.size());
    for (const Sexp& rule : form.items[3].items) ruleset.rules.push_back(load_rule(ruleset, rule));
    for (std::size_t r = 0; r < ruleset.rules.size(); ++r) {
        const LtsItem& first = ruleset.rules[r].match[0];
        std::vector<std::string> symbols{first.text};
        if (first.set >= 0) {
            const std::vector<std::string>& members = ruleset.sets[static_cast<std::size_t>(first.set)].members;
            symbols.insert(symbols.end(), members.begin(), members.end());
        }
        for (const std::string& symbol : symbols) {
            std::vector<std::size_t>& rules = ruleset.by_first[symbol];
            if (rules.empty() || rules.back() != r) rules.push_back(r);
        }
    }
    return ruleset;
}

int lts_ruleset_apply(const LtsRuleset& ruleset, const std::vector<std::string>& input, std::vector<std::string>* output) {
    // The word between its edges, as the contexts see it.
    std::vector<std::string> word;
    word.reserve(input.size() + 2);
    word.push_back("#");
    word.insert(word.end(), input.begin(), input.end());
    word.push_back("#");
    const long last = static_cast<long>(word.size()) - 1;  // the closing edge
    long at = 1;
    while (at < last) {
        const auto candidates = ruleset.by_first.find(word[static_cast<std::size_t>(at)]);
        if (candidates == ruleset.by_first.end()) return 0;
        const LtsRule* matched = nullptr;
        for (const std::size_t r : candidates->second) {
            const LtsRule& rule = ruleset.rules[r];
            const long length = static_cast<long>(rule.match.size());
            if (at + length > last) continue;
            bool same = true;
            for (long i = 0; i < length && same; ++i)
                same = item_match(ruleset, word[static_cast<std::size_t>(at + i)], rule.match[static_cast<std::size_t>(i)]);
            if (!same) continue;
            if (!context_match(ruleset, rule.right, 0, false, word, at + length, 1, last + 1 - (at + length))) continue;
            if (!context_match(ruleset, rule.left, 0, false, word, at - 1, -1, at)) continue;
            matched = &rule;
            break;
        }
        if (matched == nullptr) return 0;
        output->insert(output->end(), matched->output.begin(), matched->output.end());
        at += static_cast<long>(matched->match.size());
    }
    return 1;
}

std::vector<std::string> lts_letters(const std::string& word) {
    std::vector<std::string> letters;
    for (const char c : word) letters.emplace_back(1, c);
    return letters;
}
