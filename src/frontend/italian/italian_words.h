// The words of an Italian sentence as Festival's Italian front end reads them: its tokens, the
// expansion of numbers, times, dates, abbreviations and symbols, and each word's syllables from its
// lexicon or its letter-to-sound rules. Used by italian.cpp, which adds the prosody.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "frontend/italian/italian_lexicon.h"
#include "frontend/italian/italian_lts.h"
#include "frontend/scheme/lts_rules.h"
#include "frontend/scheme/sexp.h"

struct ItalianWord {
    std::string                  name;       // the word's name once its numbers' transcriptions are cut off
    std::string                  raw;        // the name as the function words were told it (transcription included)
    std::string                  pos;        // the lexicon's part of speech, "nil" where the rules made the word
    std::string                  fw;         // its function-word class, or "content"
    int                          apostrophe; // 1 for a word with an apostrophe inside ("l'uomo")
    int                          token;      // the run without a space it came from (0-based)
    std::string                  punc;       // its token's punctuation if it is the token's last word, else "0"
    std::string                  prepunc;    // its token's prepunctuation if it is the token's last word, else "0"
    std::vector<ItalianSyllable> syllables;
};

// One phone of the phone set (italian_phoneset.scm): its name and features, in the order of the set's
// feature list (vc vlng vheight vfront vrnd ctype cplace cvox acc gem semi).
struct ItalianPhone {
    std::string              name;
    std::vector<std::string> features;
};

// Festival's Italian knowledge that the words need, parsed once.
struct ItalianWords {
    ItalianLts               lts;               // every rule set of the rules' files, and the chain
    const LtsRuleset*        downcase;          // italian_downcase, in lts
    const LtsRuleset*        times[3];          // ora_data_tel_token, ora_data_tel2_token, ora_data_tel3_token
    std::map<std::string, std::vector<Sexp>> addenda;  // lexicon additions, the last added first
    ItalianLexicon           lexicon;           // the compiled lexicon, in the library's data
    // The number words of each spelling function ("N" cardinal, "O" ordinal, "L" last ordinal digit,
    // "T" the digits' reader): the word, then its transcription, in the order the function holds them.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> numbers;
    std::vector<std::pair<std::string, std::vector<std::string>>> function_words;  // italian_guess_pos
    std::vector<ItalianPhone> phones;
};

// From the packed rules, lexicon and numbers, and the prosody forms (for the function words and the
// phone set).
void italian_words_open(ItalianWords* words, const std::vector<Sexp>& prosody);
// The phone's feature (an ItalianPhone feature index), "0" for a name the set lacks.
const std::string& italian_phone_feature(const ItalianWords* words, const std::string& phone, int feature);
// The token's punctuation once an abbreviation it is ("sig.", "dott.") has taken its own dot.
std::string italian_punctuation_after(const std::string& name, const std::string& punc);
// The sentence's words. Returns 0 where Festival's analysis stops with an error (a character none of
// its rules know, a number its rules cannot read); `failed` then names the token.
int italian_words_read(const ItalianWords* words, const std::string& text, std::vector<ItalianWord>* out,
                       std::string* failed);
