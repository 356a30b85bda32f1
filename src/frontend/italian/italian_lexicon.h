// Festival's compiled Italian lexicon (dicts/ifd/lex.out) in a compact form: written at build time
// by tools/schemepack/lexicon_pack, read in place from the library's read-only data.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Sexp;

struct ItalianSyllable {
    std::vector<std::string> phones;
    int                      stress;  // 1 stressed, 0 not
};

struct ItalianLexiconEntry {
    std::string                  name;
    std::string                  pos;
    std::vector<ItalianSyllable> syllables;
};

// An entry as a lexicon form holds it, ("word" POS (((phones) stress) ...)); a list in the place of
// the part of speech is "nil". A malformed form is a FatalError -1 "FATAL: damaged front-end data\n".
ItalianLexiconEntry italian_lexicon_entry(const Sexp& form);
// The syllables of such a form's third item; none for a symbol.
std::vector<ItalianSyllable> italian_lexicon_syllables(const Sexp& list);

constexpr int ITALIAN_LEXICON_PHONES = 64;  // a phone's index takes 6 bits
constexpr int ITALIAN_LEXICON_PARTS = 256;  // a part of speech's index takes a byte

// The packed form opened: pointers into it and into its tables of names; nothing is copied.
struct ItalianLexicon {
    const unsigned char* blocks;       // block_count offsets of 4 bytes (little-endian) into `entries`
    std::size_t          block_count;
    const unsigned char* entries;
    const unsigned char* end;
    const char*          phones[ITALIAN_LEXICON_PHONES];
    const char*          parts[ITALIAN_LEXICON_PARTS];
};

// Says whether the letter-to-sound rules give the entry's syllables as the entry has them.
using ItalianLexiconRuled = bool (*)(const void* context, const ItalianLexiconEntry& entry);

// The packed form of the entries, given in the order of the lexicon's file. Only the first entry of
// each word is kept, as the lookup answers (no part of speech is asked for), and the syllables of
// those that `ruled` accepts are left out. An entry the form cannot hold (an empty word, a NUL in
// it, more phones or parts of speech than the tables take, a stress other than 0 or 1, a syllable
// without phones) is a FatalError -1 naming it.
std::string italian_lexicon_pack(const std::vector<ItalianLexiconEntry>& entries, ItalianLexiconRuled ruled,
                                 const void* context);

// Opens the packed bytes, which must outlive the record. Returns 0 where they are not a packed form.
int italian_lexicon_open(ItalianLexicon* lexicon, const unsigned char* data, std::size_t size);

enum ItalianLexiconFound : int {
    ITALIAN_LEXICON_ABSENT = 0,
    ITALIAN_LEXICON_FOUND  = 1,  // the entry is filled
    ITALIAN_LEXICON_RULED  = 2,  // its name and part of speech are: the rules give its syllables
};

// The word's entry (the empty word has none).
ItalianLexiconFound italian_lexicon_find(const ItalianLexicon* lexicon, const std::string& word,
                                         ItalianLexiconEntry* entry);
