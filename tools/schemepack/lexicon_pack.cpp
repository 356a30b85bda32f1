// lexicon_pack: Festival's compiled Italian lexicon (dicts/ifd/lex.out) in the front end's compact
// form (frontend/italian/italian_lexicon.cpp), as a C++ string constant. The entries whose syllables
// the letter-to-sound rules of italian_lts.scm give exactly keep only their word and part of speech:
// the front end runs the same rules from the same file on the same word.
//   lexicon_pack OUTPUT.inc NAME LEX.OUT ITALIAN_LTS.SCM
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/italian/italian_lexicon.h"
#include "frontend/italian/italian_lts.h"
#include "frontend/scheme/sexp.h"
#include "pack_io.h"

namespace {

bool given_by_rules(const void* context, const ItalianLexiconEntry& entry) {
    std::vector<ItalianSyllable> syllables;
    if (!italian_lts_apply(static_cast<const ItalianLts*>(context), entry.name, &syllables) ||
        syllables.size() != entry.syllables.size())
        return false;
    for (std::size_t i = 0; i < syllables.size(); ++i)
        if (syllables[i].phones != entry.syllables[i].phones || syllables[i].stress != entry.syllables[i].stress)
            return false;
    return true;
}

int run(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: lexicon_pack OUTPUT.inc NAME LEX.OUT ITALIAN_LTS.SCM\n", stderr);
        return 2;
    }
    std::string lexicon, rules;
    if (pack_read("lexicon_pack", argv[3], &lexicon) || pack_read("lexicon_pack", argv[4], &rules)) return 1;
    ItalianLts lts;
    italian_lts_open(&lts, rules.data(), rules.size());
    // An entry a line, after the file's kind (the symbol MNCL): read a line at a time, as the whole
    // file's forms would take gigabytes.
    std::vector<ItalianLexiconEntry> entries;
    for (std::size_t at = 0; at < lexicon.size();) {
        std::size_t end = lexicon.find('\n', at);
        if (end == std::string::npos) end = lexicon.size();
        for (const Sexp& form : sexp_parse(lexicon.data() + at, end - at))
            if (form.kind == SEXP_LIST) entries.push_back(italian_lexicon_entry(form));
        at = end + 1;
    }
    return pack_write("lexicon_pack", argv[1], argv[2], {argv[3], argv[4]},
                      italian_lexicon_pack(entries, given_by_rules, &lts));
}

}  // namespace

int main(int argc, char** argv) { return pack_main("lexicon_pack", run, argc, argv); }
