// The Czech analysis, step by step as Festival's Czech voices run it (czech.scm: tokens to words,
// part of speech, phrase breaks, stress units, pauses, assimilation, contours, durations, targets),
// over data parsed once from Festival's files; the lines are written by FrontendLines.
#include "frontend/czech/czech.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "frontend/scheme/cart_tree.h"
#include "frontend/scheme/lts_rules.h"
#include "frontend/scheme/sexp.h"

#include "frontend/czech_lexicon.inc"
#include "frontend/czech_rules.inc"
#include "frontend/czech_utterances.inc"
#include "frontend/czech_voices.inc"

namespace {

using Words = std::vector<std::string>;

// Being noreturn, this lets a caller use a looked-up value straight after its test; it is the
// common end for rule or voice data that lacks a required form or has one of the wrong shape.
[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

// Looks up a form that must exist, so callers need no null test. The result is a reference and not
// a copy: the list of forms has to outlive its use.
const Sexp& value_of(const std::vector<Sexp>& forms, const char* name) {
    const Sexp* value = sexp_value(forms, name);
    if (value == nullptr) damaged();
    return *value;
}

// Accepts an atom and stops on a list, since the settings read this way are plain strings such as
// character sets and single words.
std::string text_of(const std::vector<Sexp>& forms, const char* name) {
    const Sexp& value = value_of(forms, name);
    if (value.kind == SEXP_LIST) damaged();
    return value.text;
}

// The phone features of defPhoneSet czech (czech.scm).
struct PhoneFeatures {
    // Flags hold the first character of the phone set's columns. The code tests '+' and '-', and
    // for cvox also 'u', a third class that spreads a kernel like '+' but is treated apart in
    // assimilation. A partner of "0" means the phone has no counterpart to switch to.
    char        vc, cvox, syl, postnas;
    std::string partner;
};

// One reading of a word. The outer list has one entry per syllable and the inner one its phone
// names; several entries can share a key and are then told apart by pos.
struct LexiconEntry {
    std::string pos;  // "nil" where the entry has none
    std::vector<Words> syllables;
};

// glibc's random() from the default seed: Festival's (rand) is random() / RAND_MAX, and each of
// its processes starts from the same seed, so the Czech voices' random choices are reproducible.
struct Random {
    // A ring of the last 34 values. The recurrence reaches back 31 places, so the value it needs
    // is still there when the next one overwrites the oldest: value 344 goes to slot 4, which held
    // value 310.
    int32_t  state[34];  // value k of the sequence at k % 34
    uint32_t next;       // the index of the value to make
    // Set once and kept for the life of the front end, so the 100 discarded draws happen before
    // the first random choice and not before each sentence.
    int      primed;     // czech-rand's first call draws 100 numbers for its range
};

// Builds the starting state from seed 1: 31 values of a multiplicative generator, 3 copies, then
// the additive recurrence up to value 343. The constants and the order of steps fix the whole
// sequence, so a change here alters the later random choices.
void random_init(Random* r) {
    int32_t values[344];
    values[0] = 1;
    for (int i = 1; i < 31; ++i) {
        // The product with 16807 modulo 2147483647 is taken by splitting the value, since 127773 *
        // 16807 + 2836 = 2147483647. A negative result is brought back into range by adding the
        // modulus once. The first step gives 16807 from 1.
        const int64_t hi = values[i - 1] / 127773, lo = values[i - 1] % 127773;
        int64_t word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        values[i] = static_cast<int32_t>(word);
    }
    for (int i = 31; i < 34; ++i) values[i] = values[i - 31];
    // The sum is made in unsigned arithmetic because it is meant to wrap at 32 bits; signed
    // overflow would be undefined. These steps only mix the state, and their values are not handed
    // out as random numbers.
    for (int i = 34; i < 344; ++i)
        values[i] = static_cast<int32_t>(static_cast<uint32_t>(values[i - 31]) + static_cast<uint32_t>(values[i - 3]));
    // Keeps the last 34 of the 344 values, each at its index modulo 34, which is the layout
    // random_next expects when it goes on with index 344.
    for (int i = 310; i < 344; ++i) r->state[i % 34] = values[i];
    r->next = 344;
    r->primed = 0;
}

// Adds the values 31 and 3 places back, stores the full 32-bit sum in the ring and returns it
// without its lowest bit, so the result lies in 0 to 2147483647. The dropped bit has to stay in
// the state, as later sums depend on it. The first number drawn is 1804289383, the familiar first
// result of rand() in glibc.
int32_t random_next(Random* r) {
    const uint32_t i = r->next++;
    const uint32_t value = static_cast<uint32_t>(r->state[(i - 31) % 34]) + static_cast<uint32_t>(r->state[(i - 3) % 34]);
    r->state[i % 34] = static_cast<int32_t>(value);
    return static_cast<int32_t>(value >> 1);
}

// Gives a number from 0 to 1, both ends possible. Each call moves the sequence shared by the whole
// front end, so an added, dropped or reordered call changes the stress units, contours and pauses
// chosen after it.
double czech_rand(Random* r) {
    if (!r->primed) {
        for (int i = 0; i < 100; ++i) random_next(r);
        r->primed = 1;
    }
    return static_cast<double>(random_next(r)) / 2147483647.0;
}

// (nth (* (czech-rand) n) list): nth counts down while the index is at least 1.
int random_index(Random* r, int count) {
    // The index is the whole part of the product: with 2 choices, a draw of 0.75 gives 1.5 and so
    // index 1, and 0.3 gives 0.6 and index 0. A draw of exactly 1 gives an index equal to count,
    // so a caller that indexes a list must compare first. With a count of 0 the result is 0, but a
    // number is still drawn.
    const double x = czech_rand(r) * count;
    int index = 0;
    for (double n = x; n >= 1; n -= 1) ++index;
    return index;
}

// Key of the contour table: the type chosen by the contour tree and a syllable count, compared in
// that order so that the map sees two keys as equal exactly when both parts agree.
struct ContourKey {
    std::string type;
    int         syllables;
    bool operator<(const ContourKey& other) const {
        return type != other.type ? type < other.type : syllables < other.syllables;
    }
};

// A contour's values; `marker` is the one in a sublist, where long units repeat the value.
struct ContourValue {
    double value;
    bool   marker;
};
using Contour = std::vector<ContourValue>;

// Everything the analysis reads, parsed once by czech_open and owned by the front end until
// czech_close. The analysis passes treat it as constant except for the random state, which moves
// on with each draw and therefore links one sentence to the next.
struct Czech {
    std::vector<Sexp>                          rules, lexicon_forms, voice_forms;
    LtsRuleset                                 normalize, orthography;
    std::map<std::string, PhoneFeatures>       phones;
    // A multimap keeps entries of equal key in the order they were inserted, and lookup falls back
    // on the first of them, so the order of insertion decides which reading is the default.
    std::multimap<std::string, LexiconEntry>   lexicon;  // by lexicon_key, in the compiled file's order
    std::vector<std::pair<std::string, Words>> multiword;
    // Word classes with their members. It is a list of pairs rather than a map because the classes
    // are searched in the order of the data and the first one that holds the word wins.
    std::vector<std::pair<std::string, Words>> guess_pos;
    std::vector<Sexp>                          utterance_forms;
    Sexp                                       phrase_tree, contour_tree, utterance_tree;
    std::map<ContourKey, std::vector<Contour>> contours;
    std::map<std::string, double>              durations;
    std::map<std::string, std::pair<double, double>> silences;
    // Indexed by a number of phones from 1 to 12, with slot 0 unused by the table; counts without
    // an entry keep the neutral factor 1.
    double                                     stress_factors[13];
    Words                                      prepositions, final_words;
    std::string                                letters;  // czech-chars, its ranges expanded
    std::string                                whitespace, punctuation, prepunctuation;
    std::string                                unknown_word, separator_word, garbage_word;
    Random                                     random;
};

// ---------------------------------------------------------------------------------------------
// The utterance: Festival's relations as indices.

struct Token {
    // The token keeps its text in parts: leading punctuation, name and trailing punctuation.
    // numprefix carries the digits of earlier tokens that belong to the same spaced number, and
    // punctype the word class for the symbols the token yields.
    std::string name, prepunctuation, punc, whitespace, numprefix, punctype;
    // These tell a value that is absent, read as "0" by the feature code, from one that is present
    // but empty. Punctuation removed by the number and abbreviation rules keeps has_punc set with
    // an empty text, which is why later tests accept both forms.
    bool        has_punc, has_numprefix, has_punctype;
    int         index;  // the run of the text it came from, for marks
    // Indices into Utterance::words in reading order. The list can be empty, for instance for the
    // first part of a spaced number, so code that takes its front or back must test it first.
    std::vector<int> words;
};

struct Word {
    // pbreak starts as the leaf of the phrase tree, may be one of the provisional XB1 and XB2, and
    // is settled by adjust_phrase_breaks before pauses and durations read it.
    std::string name, pos, pbreak;
    bool        has_pos;
    bool        in_word;  // still in the Word relation (punctuation words leave it)
    int         token;
    std::vector<int> syllables;
};

// A syllable as the lexicon gives it. A word read by the letter-to-sound rules gets one of these
// for its whole length, so spoken syllables are counted with kernels and not by the number of
// these records. Its segments may be empty when its phones are not in the phone set.
struct Syllable {
    int              word;
    std::vector<int> segments;
    bool             sentence_break;
};

struct Segment {
    // Assimilation renames the phone in place, so the durations looked up later are those of the
    // assimilated sound.
    std::string name;
    int         syllable;  // -1: a pause or a stroke
    float       dur_factor;
    bool        has_dur_factor;
    // End time in seconds from the start of the utterance, filled by durations as a running sum
    // along Utterance::order.
    float       end;
    int         contour_kind;  // 0 none, 1 one value, 2 a pair at 10 % and 90 %
    float       contour[2];
};

// A group of syllables spoken under one stress, with the melody chosen for it. With preelement
// set, the first syllable stands before the stressed part and gets a contour value of its own.
struct StressUnit {
    std::vector<int> syllables;
    bool             preelement;
    std::string      position, contourtype;
    Contour          contour;
};

// The work space of one utterance. Records refer to each other by index and the vectors grow at
// their ends, so indices stay valid while references into a vector may not survive an append.
// Spoken order is kept apart in order, because pauses and strokes are added to segments last but
// belong in the middle of the speech.
struct Utterance {
    const Czech*            czech;
    std::vector<Token>      tokens;
    std::vector<Word>       words;
    std::vector<Syllable>   syllables;
    std::vector<Segment>    segments;
    std::vector<int>        order;  // the Segment relation
    std::vector<StressUnit> units;
    std::vector<std::vector<int>> int_units;  // syllables of each intonation unit
};

bool is_letter(const Czech* c, char ch) { return ch != '\0' && c->letters.find(ch) != std::string::npos; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// True for an empty string, unlike the digit and symbol tests beside it, so a caller that needs a
// letter has to check the length.
bool all_letters(const Czech* c, const std::string& s) {
    for (const char ch : s)
        if (!is_letter(c, ch)) return false;
    return true;
}
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (const char ch : s)
        if (!is_digit(ch)) return false;
    return true;
}
// ^[^czech-chars0-9]+$
bool all_symbols(const Czech* c, const std::string& s) {
    if (s.empty()) return false;
    for (const char ch : s)
        if (is_letter(c, ch) || is_digit(ch)) return false;
    return true;
}
// True for an empty string; the callers ask for a minimum length beside it.
bool all_same(const std::string& s) {
    for (const char ch : s)
        if (ch != s[0]) return false;
    return true;
}
// The null test is needed because strchr counts the closing null of the set as a match.
bool in_set(const char* set, char ch) { return ch != '\0' && std::strchr(set, ch) != nullptr; }

// The capitals of czech.scm's acronym rule, in latin2.
const std::string& capitals() {
    static const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + czech_latin2("ÁÄČĎÉĚÍŇÓÖŘŠŤÚŮÜÝŽ");
    return text;
}

// czech-downcase: the normalized letters, where every letter has a rule.
std::string downcase(const Czech* c, const std::string& word) {
    // The rule set rewrites letters and may give several characters for one, so the pieces are
    // joined again. If some letter has no rule, the word is returned unchanged and not half
    // converted.
    std::vector<std::string> out;
    if (word.empty() || !lts_ruleset_apply(c->normalize, lts_letters(word), &out)) return word;
    std::string result;
    for (const std::string& s : out) result += s;
    return result;
}

// Uses the normalizing rules as a definition of the alphabet: a word belongs when the rules can
// handle it to the end. The converted letters are thrown away.
bool in_alphabet(const Czech* c, const std::string& word) {
    std::vector<std::string> out;
    return lts_ruleset_apply(c->normalize, lts_letters(word), &out) != 0;
}

// Festival's compiled lexicons compare their words with the ASCII letters folded ("V" finds "v",
// "CCA" finds "cca"); the latin2 letters keep their case.
std::string lexicon_key(const std::string& word) {
    std::string key = word;
    for (char& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return key;
}

// Asks with the folded key, the same one the lexicon was filled with; a lookup with the raw word
// would miss entries that differ in ASCII capitals.
bool in_lexicon(const Czech* c, const std::string& word) { return c->lexicon.count(lexicon_key(word)) > 0; }

const Words* multiword(const Czech* c, const std::string& key) {
    for (const auto& entry : c->multiword)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

bool member(const Words& words, const std::string& word) {
    for (const std::string& w : words)
        if (w == word) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Tokens: Festival's tokenizer with the Czech whitespace and punctuation.

void tokenize(Utterance* u, const char* text) {
    // Cuts the text at whitespace and splits each run into leading punctuation, name and trailing
    // punctuation. Space at the end of the text makes no token, and the first token's whitespace
    // is recorded as empty even if the text begins with blanks.
    const Czech* c = u->czech;
    const std::size_t length = std::strlen(text);
    std::size_t at = 0;
    while (at < length) {
        std::string space;
        while (at < length && in_set(c->whitespace.c_str(), text[at])) space += text[at++];
        if (at >= length) break;
        std::size_t end = at;
        while (end < length && !in_set(c->whitespace.c_str(), text[end])) ++end;
        std::string word(text + at, end - at);
        at = end;
        Token t{};
        t.whitespace = u->tokens.empty() ? "" : space;
        t.index = static_cast<int>(u->tokens.size());  // each token is one run of the text without a space
        // Trailing punctuation first, then leading, each leaving at least one character.
        std::size_t last = word.size();
        while (last > 1 && in_set(c->punctuation.c_str(), word[last - 1])) --last;
        // At least one character stays in the name, so a run made of punctuation still gives a
        // token. If the dash is in the set, "----" becomes the name "-" with the punctuation
        // "---", the form the separator rule of token_to_words looks for.
        t.punc = word.substr(last);
        t.has_punc = !t.punc.empty();
        word = word.substr(0, last);
        std::size_t first = 0;
        while (first + 1 < word.size() && in_set(c->prepunctuation.c_str(), word[first])) ++first;
        t.prepunctuation = word.substr(0, first);
        t.name = word.substr(first);
        u->tokens.push_back(t);
    }
}

// ---------------------------------------------------------------------------------------------
// Token to words (czech-token-to-words).

struct NewWord {
    // A word not yet attached to its token. Without has_pos the class is left to part_of_speech;
    // with it the class given here is kept as it stands.
    std::string name, pos;
    bool        has_pos;
};
using NewWords = std::vector<NewWord>;

NewWords plain(const Words& words) {
    NewWords result;
    for (const std::string& w : words) result.push_back(NewWord{w, "", false});
    return result;
}
void append(NewWords* to, const NewWords& from) { to->insert(to->end(), from.begin(), from.end()); }

// Glues on the digits carried over from the tokens before. They are joined without the space, so
// "12" and "345" give "12345", and a sign at the front of the first part is kept.
std::string prepend_numprefix(const Token& t, const std::string& name) {
    return t.has_numprefix ? t.numprefix + name : name;
}

// Reads an optional sign and at least one digit, then demands that the string ends there or goes
// on with a decimal part of at least one digit. "-12" and "3,14" pass, "+" and "3." do not.
bool matches_number(const std::string& s, bool decimals, bool dash) {
    // ^[-+]?[0-9]+$, ^[-+]?[0-9]+[.,][0-9]+$ or ^[-+]?[0-9]+,-$
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == start) return false;
    if (i == s.size()) return true;
    if (decimals && (s[i] == '.' || s[i] == ',')) {
        const std::size_t fraction = ++i;
        while (i < s.size() && is_digit(s[i])) ++i;
        return i > fraction && i == s.size();
    }
    return dash && s.substr(i) == ",-";
}

// ^[-+]?[0-9]+,[-0-9]+$
bool matches_money(const std::string& s) {
    // The comma is required here, which sets an amount with a fraction apart from a plain number:
    // "12,50" passes and "12" does not. At least one character must follow the comma, each a digit
    // or a dash.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == start || i == s.size() || s[i] != ',') return false;
    if (++i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!is_digit(s[i]) && s[i] != '-') return false;
    return true;
}

// [-+]?[0-9]+[.,]?[0-9]*
bool matches_quantity(const std::string& s) {
    // Looser than matches_number: the fraction may be missing after its sign, so "5", "2,5" and
    // "2," pass. Digits must still come first, which keeps a lone sign or comma out.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == start) return false;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i == s.size();
}

// A case-blind prefix test for the ASCII letters of czech.scm's ratio words, latin2 ones given both ways.
bool starts_with_folded(const std::string& s, const std::string& lower, const std::string& upper) {
    // Compares position by position against both spellings, so mixed case passes too. The two
    // patterns must have the same number of bytes, since both are indexed with the length of the
    // first.
    if (s.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (s[i] != lower[i] && s[i] != upper[i]) return false;
    return true;
}

NewWords token_to_words(Utterance* u, int ti, const std::string& name, int depth);

// czech-tokenize-on-nonalphas: runs of letters, single digits and single other characters.
Words split_nonalphas(const Czech* c, const std::string& s) {
    // Walks the string in steps of one run and the character that ends it. "a.b" gives "a", "."
    // and "b". The character after a run goes out alone whatever it is, and the walk goes on
    // behind it; a rest made of one kind of character is taken in one go.
    Words parts;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::string rest = s.substr(at);
        if (all_letters(c, rest)) {
            parts.push_back(rest);
            break;
        }
        if (all_digits(rest)) {
            for (const char ch : rest) parts.push_back(std::string(1, ch));
            break;
        }
        std::size_t i = at;
        while (i < s.size() && is_letter(c, s[i])) ++i;
        if (i == at)
            while (i < s.size() && is_digit(s[i])) ++i;
        if (i > at) {
            const std::string head = s.substr(at, i - at);
            if (all_digits(head)) {
                for (const char ch : head) parts.push_back(std::string(1, ch));
            } else {
                parts.push_back(head);
            }
        }
        if (i < s.size()) parts.push_back(s.substr(i, 1));
        at = i + 1;
    }
    return parts;
}

// Spells a word: its normalized letters become separate words marked "sym", so part_of_speech
// leaves their class alone.
NewWords symbols_of(const Czech* c, const std::string& name) {
    NewWords result;
    std::vector<std::string> letters;
    lts_ruleset_apply(c->normalize, lts_letters(name), &letters);
    for (const std::string& l : letters) result.push_back(NewWord{l, "sym", true});
    return result;
}

NewWords token_to_words(Utterance* u, int ti, const std::string& name, int depth) {
    const Czech* c = u->czech;
    // The rules below are tried in order and the first that fits decides, so their order is part
    // of the behaviour. Compound names are cut up and sent through the same function with the same
    // token, which means the token's punctuation and number prefix are visible to, and may be
    // changed by, the calls for the parts.
    Token& token = u->tokens[static_cast<std::size_t>(ti)];
    const bool has_next = ti + 1 < static_cast<int>(u->tokens.size());
    const bool has_prev = ti > 0;
    // The name "0" stands for a missing neighbour, as Festival's features have it; the tests below
    // treat it as text and need no separate branch for the ends of the utterance.
    const std::string next_name = has_next ? u->tokens[static_cast<std::size_t>(ti) + 1].name : "0";
    const std::string prev_name = has_prev ? u->tokens[static_cast<std::size_t>(ti) - 1].name : "0";
    const std::string next_space = has_next ? u->tokens[static_cast<std::size_t>(ti) + 1].whitespace : "0";
    NewWords words;
    // The empty case ends the recursion for names cut at their edge. The depth limit stops an
    // expansion that leads back to its own key, which would otherwise recurse without end; words
    // from deeper levels are dropped.
    if (name.empty() || depth > 64) return words;
    const std::string lower = downcase(c, name);

    // Common abbreviations with their full stop, which Festival reads as words or spells; the full
    // stop ends no phrase inside the sentence. This table is the front end's own: Festival has none.
    if (depth == 0 && token.has_punc && token.punc[0] == '.') {
        static const char* const ABBREVIATIONS[][2] = {
            {"např", "například"}, {"atd", "a tak dále"},   {"apod", "a podobně"}, {"tj", "to jest"},
            {"tzn", "to znamená"}, {"tzv", "takzvaně"},     {"mj", "mimo jiné"},   {"resp", "respektive"},
            {"č", "číslo"},        {"str", "strana"},       {"ul", "ulice"},       {"sv", "svatý"},
            {"tis", "tisíc"},      {"mil", "milionů"},      {"mld", "miliard"}};
        for (const auto& abbreviation : ABBREVIATIONS) {
            if (name != czech_latin2(abbreviation[0])) continue;
            // Inside the sentence the full stop is taken off so that it is not read as the end of
            // a phrase. On the last token it stays, because there it also closes the sentence and
            // the stress units and pauses need it.
            if (has_next) token.punc = token.punc.substr(1);
            Words expansion;
            std::string rest = czech_latin2(abbreviation[1]);
            // Splits the expansion at its blanks into separate words: "a tak dále" gives three.
            // The loop leaves the last word in rest, which is added after it.
            for (std::size_t space; (space = rest.find(' ')) != std::string::npos; rest = rest.substr(space + 1))
                expansion.push_back(rest.substr(0, space));
            expansion.push_back(rest);
            return plain(expansion);
        }
    }
    // Special terms
    if (const Words* expansion = multiword(c, lower); expansion != nullptr) {
        // The words of the expansion are read like names of their own, so they may in turn be
        // numbers, symbols or further terms.
        for (const std::string& w : *expansion) append(&words, token_to_words(u, ti, w, depth + 1));
        return words;
    }
    // The unit is written out when a quantity stands before it, so "5 km" is read with the full
    // word, while "km" elsewhere goes on to the rules below.
    if ((name == "cm" || name == "km" || name == "mm") && has_prev && matches_quantity(prev_name)) {
        const char* unit = name == "cm" ? "centimetrů" : name == "km" ? "kilometrů" : "milimetrů";
        return plain({czech_latin2(unit)});
    }
    // Spaced numbers: "12 345" is one number
    {
        bool small = false;
        std::size_t i = (!name.empty() && (name[0] == '-' || name[0] == '+')) ? 1 : 0;
        const std::string digits = name.substr(i);
        // The first group of a spaced number has one to three digits and no leading zero, after an
        // optional sign. Later groups are recognized by the prefix they carry, so "000" can go on
        // a number but not begin one.
        small = !digits.empty() && digits.size() <= 3 && digits[0] != '0' && all_digits(digits);
        if ((small || token.has_numprefix) && !token.has_punc && next_name.size() == 3 && all_digits(next_name)) {
            Token& next = u->tokens[static_cast<std::size_t>(ti) + 1];
            // The digits move to the next token and this one yields no words. For "12 345 678" the
            // second token gets the prefix "12", the third "12345", and the third reads 12345678.
            // The tokens must therefore be handled from left to right. Punctuation after a group
            // ends the number there.
            next.numprefix = prepend_numprefix(token, name);
            next.has_numprefix = true;
            return words;
        }
    }
    // Ordinal numbers
    if (all_digits(name) && token.has_punc && token.punc == "." && has_next &&
        !(next_space.size() >= 2 && next_space.find_first_not_of(' ') == std::string::npos)) {
        // The dot belongs to the ordinal and is removed, so that the phrase rules do not see a
        // full stop in the middle of a date.
        token.punc = "";
        if (!token.has_punctype) {
            token.punctype = "num";
            token.has_punctype = true;
        }
        // Festival reads "28. října" as the number and the word for the dot; an ordinal is read
        // here instead: in the genitive before a month or a number (a date), else in the nominative.
        const std::string& next = u->tokens[static_cast<std::size_t>(ti) + 1].name;
        // For "28. října" the next name is a month, and for "1. 5." it is a number; both ask for
        // the genitive. Month names are compared with their ASCII letters folded.
        bool genitive = all_digits(next);
        for (const char* month : {"ledna", "února", "března", "dubna", "května", "června", "července", "srpna", "září",
                                  "října", "listopadu", "prosince"})
            if (lexicon_key(next) == czech_latin2(month)) genitive = true;
        // An empty answer means the ordinal could not be formed; the number is then read as a
        // cardinal followed by a word for the dot.
        words = plain(czech_ordinal_words(prepend_numprefix(token, name), genitive));
        if (!words.empty()) return words;
        words = plain(czech_number_words(prepend_numprefix(token, name)));
        words.push_back(NewWord{".", "", false});
        return words;
    }
    // Numbers beginning with the zero digit
    if (!name.empty() && name[0] == '0' && all_digits(name) && !token.has_numprefix)
        return plain(czech_digit_words(name));
    // Any other numbers
    {
        // From here on the carried digits and this name count as one number. Names that carry no
        // prefix and begin with zero, such as "007", were already read digit by digit above.
        const std::string number = prepend_numprefix(token, name);
        if (matches_number(number, true, true)) {
            if (!token.has_punctype) {
                token.punctype = "num";
                token.has_punctype = true;
            }
            if (next_name == czech_latin2("Kč") && matches_money(number)) {
                // An amount before the currency sign is split at its comma: "12,50 Kč" gives the
                // words of 12, "korun", the words of 50 and "haléřů". The sign's own token is then
                // silent, through the rule right below, so the two rules must use the same test
                // for an amount.
                const std::size_t comma = number.find(',');
                words = plain(czech_number_words(number.substr(0, comma)));
                words.push_back(NewWord{"korun", "", false});
                const std::string hellers = number.substr(comma + 1);
                if (hellers != "-") {
                    append(&words, plain(czech_number_words(hellers)));
                    words.push_back(NewWord{czech_latin2("haléřů"), "", false});
                }
                return words;
            }
            return plain(czech_number_words(number));
        }
    }
    // Monetary sign
    if (name == czech_latin2("Kč") && matches_money(prev_name)) return words;
    // Acronyms
    {
        // A short name in capitals is spelled when the lexicon does not know it and the token
        // before is not in capitals as well. The last condition keeps headlines in capitals from
        // being spelled word by word.
        bool capital = !name.empty();
        for (const char ch : name)
            if (capitals().find(ch) == std::string::npos) capital = false;
        bool prev_capital = !prev_name.empty() && prev_name != "0";
        for (const char ch : prev_name)
            if (capitals().find(ch) == std::string::npos) prev_capital = false;
        if (capital && !in_lexicon(c, name) && !prev_capital && name.size() <= 3 && name != czech_latin2("Ř")) {
            std::vector<std::string> letters;
            lts_ruleset_apply(c->normalize, lts_letters(name), &letters);
            for (const std::string& l : letters) {
                // A letter that has an entry among the special terms is replaced by the words of
                // that entry; otherwise the letter itself becomes the word. Both are marked "sym".
                if (const Words* expansion = multiword(c, downcase(c, l)); expansion != nullptr) {
                    for (const std::string& w : *expansion) words.push_back(NewWord{w, "sym", true});
                } else {
                    words.push_back(NewWord{l, "sym", true});
                }
            }
            return words;
        }
    }
    // Abbreviations and other unpronounceable words: consonants only
    {
        // The two sets differ on purpose in their use: the first is for the first character, the
        // second for the others and lacks l and r, which can carry a syllable. So "hdp" is
        // spelled, while "vlk" stays a word because of its l. Words the lexicon knows are not
        // spelled.
        static const std::string first = "bcdfghjklmnpqrstvwxzBCDFGHJKLMNPQSTVWXZ" + czech_latin2("čďňřšßťžČĎŇŘŠŤŽ");
        static const std::string rest = "bcdfghjkmnpqstvwxzBCDFGHJKMNPQSTVWXZ" + czech_latin2("čďňřšßťžČĎŇŘŠŤŽ");
        bool consonants = name.size() >= 2 && first.find(name[0]) != std::string::npos;
        for (std::size_t i = 1; consonants && i < name.size(); ++i)
            if (rest.find(name[i]) == std::string::npos) consonants = false;
        if (consonants && !in_lexicon(c, name)) return symbols_of(c, name);
    }
    // Separators
    if (all_symbols(c, name) && name.size() >= 4 && all_same(name)) return plain({c->separator_word});
    // The same separator after tokenize has moved its tail into the punctuation: one character in
    // the name and at least three equal ones after it, again four in all. The punctuation is set
    // to "0" so that the line is not taken for a phrase end as well.
    if (all_symbols(c, name) && name.size() == 1 && token.words.empty() && token.has_punc && token.punc.size() >= 3 &&
        token.punc[0] == name[0] && all_same(token.punc)) {
        token.punc = "0";
        return plain({c->separator_word});
    }
    // Time, and ratios where the word before says so
    {
        const std::size_t colon = name.find(':');
        if (colon != std::string::npos && colon > 0 && all_digits(name.substr(0, colon))) {
            const std::string after = name.substr(colon + 1);
            const bool ratio_word = starts_with_folded(prev_name, "pom" + czech_latin2("ě"), "POM" + czech_latin2("Ě")) ||
                                    starts_with_folded(prev_name, "pravd" + czech_latin2("ě") + "podo",
                                                       "PRAVD" + czech_latin2("Ě") + "PODO") ||
                                    starts_with_folded(prev_name, czech_latin2("š") + "anc", czech_latin2("Š") + "ANC");
            // Two digits after the colon mean a time, "12:30", unless the word before announces a
            // ratio. With that word the case falls through to the last branch here, where "3:10"
            // is read with "ku" between the numbers.
            if (after.size() == 2 && all_digits(after) && !ratio_word) {
                words = plain(czech_clock_words(name.substr(0, colon)));
                append(&words, plain(czech_clock_words(after)));
                return words;
            }
            // Hours, minutes and seconds: for "10:15:30" the part after the first colon is
            // "15:30", five characters with a colon at index 2. The minutes and seconds are cut
            // out by these fixed positions.
            const std::size_t second = after.find(':');
            if (second == 2 && after.size() == 5 && all_digits(after.substr(0, 2)) && all_digits(after.substr(3))) {
                words = plain(czech_clock_words(name.substr(0, colon)));
                append(&words, plain(czech_clock_words(after.substr(0, 2))));
                append(&words, plain(czech_clock_words(after.substr(3))));
                return words;
            }
            if (all_digits(after)) {
                words = plain(czech_number_words(name.substr(0, colon)));
                words.push_back(NewWord{"ku", "", false});
                append(&words, plain(czech_number_words(after)));
                return words;
            }
        }
    }
    // Numeric ranges: [0-9]+[.,]*[0-9]*-[0-9]+[.,]*[0-9]*$ anywhere in the token
    {
        bool range = false;
        // The match is tried from the first character and has to reach the end of the name, so the
        // name must begin with a digit and have digits again right after the dash.
        for (std::size_t start = 0; start < 1 && start < name.size() && !range; ++start) {
            std::size_t i = start;
            const std::size_t d = i;
            while (i < name.size() && is_digit(name[i])) ++i;
            if (i == d) continue;
            while (i < name.size() && (name[i] == '.' || name[i] == ',')) ++i;
            while (i < name.size() && is_digit(name[i])) ++i;
            if (i >= name.size() || name[i] != '-') continue;
            ++i;
            const std::size_t e = i;
            while (i < name.size() && is_digit(name[i])) ++i;
            if (i == e) continue;
            while (i < name.size() && (name[i] == '.' || name[i] == ',')) ++i;
            while (i < name.size() && is_digit(name[i])) ++i;
            range = i == name.size();
        }
        if (range) {
            // The dash is searched from the second character on. For "10-15" the tail is "0-15",
            // the left part becomes "1" + "0" and the right part "15". Both are read by the rules
            // above, with a word of class "range" between them.
            const std::string tail = name.substr(1);
            const std::size_t dash = tail.find('-');
            words = token_to_words(u, ti, name.substr(0, 1) + tail.substr(0, dash), depth + 1);
            words.push_back(NewWord{"-", "range", true});
            append(&words, token_to_words(u, ti, tail.substr(dash + 1), depth + 1));
            return words;
        }
    }
    // Homogenous tokens
    if (all_letters(c, name)) {
        // A lone ř cannot be spoken as a word and gets a vowel before it. Other names made of
        // letters are taken as they are, and their sound is left to pronounce.
        if (lower == czech_latin2("ř")) return plain({czech_latin2("eř")});
        return plain({name});
    }
    if (all_symbols(c, name)) {
        // Symbols in a row are read one by one up to ten; a longer run is replaced by a single
        // word, so that a line of mixed signs does not turn into a long list.
        if (name.size() > 10) return plain({c->garbage_word});
        // A symbol that is the whole token after opening punctuation is marked "punc", which makes
        // pauses take it out of the Word relation later.
        if (name.size() == 1 && name == token.name && !token.prepunctuation.empty()) return {NewWord{name, "punc", true}};
        if (const Words* expansion = multiword(c, name); expansion != nullptr) return plain(*expansion);
        for (const char ch : name) words.push_back(NewWord{std::string(1, ch), "", false});
        return words;
    }
    // Hyphens
    if (name.size() >= 2 && name.back() == '-' && all_letters(c, name.substr(0, name.size() - 1)))
        return token_to_words(u, ti, name.substr(0, name.find('-')), depth + 1);
    {
        const std::size_t dash = name.find('-');
        if (dash != std::string::npos && dash > 0 && dash + 1 < name.size()) {
            bool fits = true;
            for (std::size_t i = 0; i < dash; ++i)
                if (!is_letter(c, name[i]) && !is_digit(name[i])) fits = false;
            for (std::size_t i = dash + 1; i < name.size(); ++i)
                if (!is_letter(c, name[i]) && !is_digit(name[i]) && name[i] != '-') fits = false;
            if (fits) {
                // Cuts at the first hyphen; the right part may hold more and is cut again by the
                // recursive call. The hyphen itself stays as a "punc" word, which the phrase tree
                // can see before pauses removes it.
                words = token_to_words(u, ti, name.substr(0, dash), depth + 1);
                words.push_back(NewWord{"-", "punc", true});
                append(&words, token_to_words(u, ti, name.substr(dash + 1), depth + 1));
                return words;
            }
        }
    }
    // Starting with digits
    if (is_digit(name[0])) {
        std::size_t i = 0;
        while (i < name.size() && is_digit(name[i])) ++i;
        // Leading digits are split from what follows and read with czech_digit_words, not as one
        // number: "15kg" gives the digits of 15, and then "kg" goes through the rules again.
        words = plain(czech_digit_words(name.substr(0, i)));
        append(&words, token_to_words(u, ti, name.substr(i), depth + 1));
        return words;
    }
    // Digits inside
    {
        std::size_t i = 0;
        while (i < name.size() && !is_digit(name[i])) ++i;
        if (i < name.size()) {
            // Takes out the first run of digits and reads the text on both sides by itself:
            // "ab12cd" becomes "ab", the digits 1 and 2, and "cd". Further runs are found in the
            // call for the right part.
            std::size_t j = i + 1;
            while (j < name.size() && is_digit(name[j])) ++j;
            words = token_to_words(u, ti, name.substr(0, i), depth + 1);
            append(&words, plain(czech_digit_words(name.substr(i, j - i))));
            append(&words, token_to_words(u, ti, name.substr(j), depth + 1));
            return words;
        }
    }
    if (in_lexicon(c, name)) return plain({name});
    // Heterogenous tokens
    bool letters_or_dash = true;
    // A name that gets here mixes letters with symbols, since pure names and names with digits
    // were handled above. It therefore splits into at least two parts, each shorter than the name,
    // and the recursion comes to an end.
    for (const char ch : name)
        if (!is_letter(c, ch) && ch != '-') letters_or_dash = false;
    if (!letters_or_dash) {
        // The class "nil" replaces what an earlier rule may have set for the token, and
        // part_of_speech gives it to the symbol words that come without a class.
        token.punctype = "nil";
        token.has_punctype = true;
    }
    for (const std::string& part : split_nonalphas(c, name)) append(&words, token_to_words(u, ti, part, depth + 1));
    return words;
}

// ---------------------------------------------------------------------------------------------
// Part of speech (czech-pos), and the commas it adds before conjunctions.

const Words* pos_list(const Czech* c, const char* pos) {
    // Null when the data has no such class; word_pos relies on that to pass over it.
    for (const auto& entry : c->guess_pos)
        if (entry.first == pos) return &entry.second;
    return nullptr;
}

std::string gpos(const Czech* c, const std::string& name) {
    // The class of a word by list alone, with "content" for a word in none of them. It compares
    // the name as given, without folding capitals.
    for (const auto& entry : c->guess_pos)
        if (member(entry.second, name)) return entry.first;
    return "content";
}

bool word_pos(const Czech* c, const std::string& name, std::initializer_list<const char*> kinds) {
    for (const char* kind : kinds)
        if (const Words* list = pos_list(c, kind); list != nullptr && member(*list, name)) return true;
    return false;
}

bool is_token_start(const Utterance* u, int w) {
    const Token& t = u->tokens[static_cast<std::size_t>(u->words[static_cast<std::size_t>(w)].token)];
    // The word must already be entered in its token's list, which speak_utterance does for both at
    // once; that also guarantees the list is not empty here.
    return t.words.front() == w;
}
bool is_token_end(const Utterance* u, int w) {
    const Token& t = u->tokens[static_cast<std::size_t>(u->words[static_cast<std::size_t>(w)].token)];
    return t.words.back() == w;
}
const Token& token_of(const Utterance* u, int w) {
    return u->tokens[static_cast<std::size_t>(u->words[static_cast<std::size_t>(w)].token)];
}
// Both spellings of no punctuation: "0" for a token that had none or was marked so, and the empty
// string for one whose punctuation was taken away.
bool zero_or_empty(const std::string& s) { return s.empty() || s == "0"; }
std::string punc_of(const Token& t) { return t.has_punc ? t.punc : "0"; }

// czech-pos-in-phrase-from <= 1: nothing of its phrase before the word.
bool first_in_phrase(const Utterance* u, int w) {
    const Czech* c = u->czech;
    if (w == 0) return true;
    // Inside a token no phrase can begin. At a token's start one does when the token before has
    // punctuation, this one has opening punctuation, or the word before is itself made of symbols.
    if (!is_token_start(u, w)) return false;
    const std::string& previous = u->words[static_cast<std::size_t>(w) - 1].name;
    return !(zero_or_empty(punc_of(token_of(u, w - 1))) && token_of(u, w).prepunctuation.empty() &&
             !all_symbols(c, previous));
}

bool last_in_phrase(const Utterance* u, int w) {
    const Czech* c = u->czech;
    if (w + 1 >= static_cast<int>(u->words.size())) return true;
    // Mirror of first_in_phrase: a phrase can end only at the end of a token, by its own
    // punctuation, by opening punctuation of the next token, or before a word made of symbols.
    if (!is_token_end(u, w)) return false;
    const std::string& next = u->words[static_cast<std::size_t>(w) + 1].name;
    return !(zero_or_empty(punc_of(token_of(u, w))) && token_of(u, w + 1).prepunctuation.empty() &&
             !all_symbols(c, next));
}

void part_of_speech(Utterance* u) {
    const Czech* c = u->czech;
    for (int w = 0; w < static_cast<int>(u->words.size()); ++w) {
        Word& word = u->words[static_cast<std::size_t>(w)];
        const Token& token = token_of(u, w);
        const std::string name = downcase(c, word.name);
        // A class set by token_to_words is final, so spelled letters and range dashes are not
        // classified again.
        if (word.has_pos) continue;
        auto set = [&word](const std::string& pos) {
            word.pos = pos;
            word.has_pos = true;
        };
        static const Words PUNCTUATION = {"\"", "'", "`", "-", ".", ",", ":", ";", "!", "?", "(", ")"};
        // The branches go from special to general and the first hit decides; the word lists come
        // last. A word in none of them keeps has_pos false, and lookup then takes the first
        // lexicon entry.
        if (token.has_punctype && all_symbols(c, name)) {
            set(token.punctype);
        } else if (member(PUNCTUATION, name)) {
            set(token.words.size() == 1 ? "nil" : "punc");
        } else if (name == czech_latin2("á") || name == czech_latin2("ó")) {
            set(first_in_phrase(u, w) ? "int" : "sym");
        } else if (name.size() == 1 && last_in_phrase(u, w)) {
            set("sym");
        } else if (name == "se" && w > 0 &&
                   (last_in_phrase(u, w) || (w + 1 < static_cast<int>(u->words.size()) &&
                                             word_pos(c, u->words[static_cast<std::size_t>(w) + 1].name, {"prep0", "prep"})))) {
            set("se");
        } else if (name.size() >= 3 && name.compare(name.size() - 3, 3, "pak") == 0 &&
                   member(*pos_list(c, "question"), name.substr(0, name.size() - 3))) {
            set("question");
        } else {
            for (const auto& entry : c->guess_pos) {
                if (member(entry.second, name)) {
                    set(entry.first);
                    break;
                }
            }
        }
    }
    // A token without punctuation before a conjunction gets a comma, which the phrase tree and the
    // stress units then read like a written one. This runs after the loop above, because the tests
    // for the edges of a phrase must see the punctuation of the text itself.
    for (Token& token : u->tokens) {
        if (token.words.empty() || !zero_or_empty(punc_of(token))) continue;
        const int last = token.words.back();
        if (last + 1 < static_cast<int>(u->words.size()) && gpos(c, u->words[static_cast<std::size_t>(last) + 1].name) == "conj") {
            token.punc = ",";
            token.has_punc = true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Phrase breaks: czech-phrase-cart-tree over the words.

struct PhraseContext {
    // What the tree walker hands back to phrase_feature: the word being judged and its utterance.
    // It lives on the stack for one prediction.
    const Utterance* u;
    int              w;
};

std::string phrase_feature(const void* context, const std::string& name) {
    // Answers the questions of the phrase tree for one word. Missing neighbours read as "0", and a
    // feature name that is not handled stops the run, because a guess would silently lead the tree
    // to another leaf.
    const auto* p = static_cast<const PhraseContext*>(context);
    const Utterance* u = p->u;
    const int w = p->w;
    const int count = static_cast<int>(u->words.size());
    const Word& word = u->words[static_cast<std::size_t>(w)];
    const int ti = word.token;
    const bool next_token = ti + 1 < static_cast<int>(u->tokens.size());
    if (name == "n.name") return w + 1 < count ? u->words[static_cast<std::size_t>(w) + 1].name : "0";
    if (name == "name") return word.name;
    if (name == "R:Token.parent.n.prepunctuation")
        return next_token ? u->tokens[static_cast<std::size_t>(ti) + 1].prepunctuation : "0";
    if (name == "R:Token.n.name") {
        const Token& t = token_of(u, w);
        // The next word within the same token; for the token's last word the answer is "0", even
        // if another token follows.
        for (std::size_t i = 0; i + 1 < t.words.size(); ++i)
            if (t.words[i] == w) return u->words[static_cast<std::size_t>(t.words[i + 1])].name;
        return "0";
    }
    if (name == "lisp_token_end_punc") return is_token_end(u, w) ? punc_of(token_of(u, w)) : "0";
    // Always "0": it asks for the next word of the token after finding there is none.
    if (name == "lisp_czech-next-token-punc") return "0";
    if (name == "R:Token.parent.n.daughter1.name") {
        if (!next_token) return "0";
        const Token& t = u->tokens[static_cast<std::size_t>(ti) + 1];
        return t.words.empty() ? "0" : u->words[static_cast<std::size_t>(t.words.front())].name;
    }
    damaged();
}

void phrase_breaks(Utterance* u) {
    // Needs the names, the tokens and the punctuation as part_of_speech left them, added commas
    // included.
    for (int w = 0; w < static_cast<int>(u->words.size()); ++w) {
        PhraseContext context{u, w};
        u->words[static_cast<std::size_t>(w)].pbreak = cart_tree_predict(u->czech->phrase_tree, phrase_feature, &context).text;
    }
}

// ---------------------------------------------------------------------------------------------
// Words to segments: the lexicon, else the letter-to-sound rules (czech-lts).

const LexiconEntry* lookup(const Czech* c, const std::string& name, const std::string& pos, bool has_pos) {
    // Prefers the entry of the word's class and otherwise takes the first one, so a word of
    // unknown or unmatched class still gets its listed sound. The pointer leads into the lexicon,
    // which is not changed after loading.
    const auto range = c->lexicon.equal_range(lexicon_key(name));
    if (range.first == range.second) return nullptr;
    if (has_pos)
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.pos == pos) return &it->second;
    return &range.first->second;
}

std::vector<Words> pronounce(const Czech* c, const Word& word) {
    // Tries the lexicon, then the rules. A word with a letter outside the alphabet is replaced by
    // the unknown-symbol word, which is looked up in turn and, if not listed, spoken by the rules.
    if (const LexiconEntry* entry = lookup(c, word.name, word.pos, word.has_pos); entry != nullptr) return entry->syllables;
    std::string name = word.name;
    if (name.empty()) return {};
    if (!in_alphabet(c, name)) {
        name = c->unknown_word;
        if (const LexiconEntry* entry = lookup(c, name, "", false); entry != nullptr) return entry->syllables;
    }
    std::vector<std::string> letters, phones;
    lts_ruleset_apply(c->normalize, lts_letters(name), &letters);
    // Festival stops the sentence where no rule matches; the phones before it are kept instead.
    lts_ruleset_apply(c->orthography, letters, &phones);
    if (phones.empty()) return {};
    // The rules give no syllable borders, so the phones of the word form a single record; kernels
    // finds the spoken syllables in it later.
    return {phones};
}

const PhoneFeatures& phone(const Czech* c, const std::string& name) {
    // For a name outside the phone set the flags are '0', so tests for '+', '-' or 'u' fail alike
    // and the partner counts as missing.
    static const PhoneFeatures NONE{'0', '0', '0', '0', "0"};
    const auto it = c->phones.find(name);
    return it == c->phones.end() ? NONE : it->second;
}

void build_segments(Utterance* u) {
    const Czech* c = u->czech;
    for (int w = 0; w < static_cast<int>(u->words.size()); ++w) {
        Word& word = u->words[static_cast<std::size_t>(w)];
        for (const Words& phones : pronounce(c, word)) {
            // The syllable is appended after its phones, so the phones refer to it by the size the
            // list has before the append. An index taken after it would point one too far.
            Syllable syllable{w, {}, false};
            for (const std::string& p : phones) {
                // A phone outside the phone set would stop Festival; it is left out.
                if (c->phones.count(p) == 0) continue;
                syllable.segments.push_back(static_cast<int>(u->segments.size()));
                u->order.push_back(static_cast<int>(u->segments.size()));
                u->segments.push_back(Segment{p, static_cast<int>(u->syllables.size()), 0.0f, false, 0.0f, 0, {0, 0}});
            }
            word.syllables.push_back(static_cast<int>(u->syllables.size()));
            u->syllables.push_back(syllable);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Syllable kernels, intonation and stress units (czech-syllable-kernels, czech-intonation-units,
// czech-identify-stress-units, czech-stress-units).

bool feature_is(const Czech* c, const Utterance* u, int s, char PhoneFeatures::*field, char value) {
    // A negative index is accepted and gives false, so the result of syllable_neighbour can be
    // passed on without a test.
    return s >= 0 && phone(c, u->segments[static_cast<std::size_t>(s)].name).*field == value;
}

// Within its syllable, as item.prev and item.next walk the SylStructure relation.
int syllable_neighbour(const Utterance* u, int s, int step) {
    // The segment must belong to a syllable; a pause or stroke, with its index of -1, must not be
    // passed in. The answer is -1 past either end, so callers do not cross into the next syllable.
    const Syllable& syl = u->syllables[static_cast<std::size_t>(u->segments[static_cast<std::size_t>(s)].syllable)];
    for (std::size_t i = 0; i < syl.segments.size(); ++i) {
        if (syl.segments[i] != s) continue;
        const long j = static_cast<long>(i) + step;
        return j < 0 || j >= static_cast<long>(syl.segments.size()) ? -1 : syl.segments[static_cast<std::size_t>(j)];
    }
    return -1;
}

// Finds the voiced cores of the spoken syllables, and its number of results is the syllable count
// used throughout. A core is a run of vowels, or of syllabic consonants if no vowel follows,
// widened to the left over voiced phones of the same syllable. With d and m voiced and vowels not
// flagged so, d-o-m-a gives the cores d-o and m-a.
std::vector<std::vector<int>> kernels(const Utterance* u, const std::vector<int>& phonemes) {
    const Czech* c = u->czech;
    std::vector<std::vector<int>> result;
    std::size_t i = 0;
    const std::size_t n = phonemes.size();
    auto is = [&](std::size_t k, char PhoneFeatures::*field, char value) {
        return feature_is(c, u, phonemes[k], field, value);
    };
    while (i < n) {
        // Moves to the next syllabic phone: one syllabic consonant at the current place is passed
        // over, then the run of non-syllabic phones. If the list ends here there is no further
        // core.
        if (is(i, &PhoneFeatures::vc, '-') && is(i, &PhoneFeatures::syl, '+')) ++i;
        while (i < n && is(i, &PhoneFeatures::syl, '-')) ++i;
        if (i >= n) break;
        std::vector<int> kc, kv;
        if (is(i, &PhoneFeatures::vc, '-'))
            while (i < n && is(i, &PhoneFeatures::vc, '-') && is(i, &PhoneFeatures::syl, '+')) kc.push_back(phonemes[i++]);
        while (i < n && is(i, &PhoneFeatures::vc, '+') && is(i, &PhoneFeatures::syl, '+')) kv.push_back(phonemes[i++]);
        // Vowels win over syllabic consonants found right before them; those can come back only
        // through the widening below, if they are voiced.
        std::vector<int> k = kv.empty() ? kc : kv;
        if (!k.empty()) {
            int seg = syllable_neighbour(u, k.front(), -1);
            while (seg >= 0 && (feature_is(c, u, seg, &PhoneFeatures::cvox, '+') || feature_is(c, u, seg, &PhoneFeatures::cvox, 'u'))) {
                k.insert(k.begin(), seg);
                seg = syllable_neighbour(u, seg, -1);
            }
        }
        result.push_back(k);
        // A phone that is neither syllabic nor not (the stroke) would stop the walk: step past it.
        if (kc.empty() && kv.empty()) ++i;
    }
    return result;
}

// A marker that stands in a list of syllables between the preelement and the rest of the unit. It
// is not an index, so code that walks such a list has to skip it.
constexpr int PREELEMENT = -1;

std::vector<int> unit_phonemes(const Utterance* u, const std::vector<int>& unit) {
    std::vector<int> phonemes;
    for (const int syl : unit)
        if (syl != PREELEMENT)
            for (const int s : u->syllables[static_cast<std::size_t>(syl)].segments) phonemes.push_back(s);
    return phonemes;
}

int unit_syllables(const Utterance* u, const std::vector<int>& unit) {
    // Counts cores and not records, because a word from the letter-to-sound rules has one record
    // for several spoken syllables, and a preposition without a vowel has a record but no core.
    return static_cast<int>(kernels(u, unit_phonemes(u, unit)).size());
}

void intonation_units(Utterance* u) {
    // [SBX]?B[12]?
    auto is_break = [](const std::string& b) {
        std::size_t i = 0;
        // The optional first letter is consumed only if a B follows. Otherwise a plain "B" or "B1"
        // would lose its only B to the prefix and fail; "SB", "BB" and "XB1" pass with it.
        if (i < b.size() && (b[i] == 'S' || b[i] == 'B' || b[i] == 'X') && i + 1 < b.size() && b[i + 1] == 'B') ++i;
        if (i >= b.size() || b[i] != 'B') return false;
        ++i;
        if (i < b.size() && (b[i] == '1' || b[i] == '2')) ++i;
        return i == b.size();
    };
    for (const Token& t : u->tokens) {
        if (t.words.empty()) continue;
        const int last = t.words.back();
        // The word before the last is looked at too, since the last word of a token may be a
        // punctuation word while the break was predicted on the word before it.
        const bool before = t.words.size() >= 2 && is_break(u->words[static_cast<std::size_t>(t.words[t.words.size() - 2])].pbreak);
        if (!is_break(u->words[static_cast<std::size_t>(last)].pbreak) && !before) continue;
        // Back through the token's own words only, as item.prev walks the Token relation.
        for (auto it = t.words.rbegin(); it != t.words.rend(); ++it) {
            const Word& word = u->words[static_cast<std::size_t>(*it)];
            if (!word.syllables.empty()) {
                // The break is put on the last syllable of the nearest word of the token that has
                // any, as punctuation may have no sound. If no word of the token has syllables,
                // the break leaves no mark.
                u->syllables[static_cast<std::size_t>(word.syllables.back())].sentence_break = true;
                break;
            }
        }
    }
    std::vector<int> current;
    for (int s = 0; s < static_cast<int>(u->syllables.size()); ++s) {
        current.push_back(s);
        // The last syllable closes a unit even without a break, so the units cover the syllables
        // without gaps and none is empty.
        if (u->syllables[static_cast<std::size_t>(s)].sentence_break || s + 1 == static_cast<int>(u->syllables.size())) {
            u->int_units.push_back(current);
            current.clear();
        }
    }
}

// The name of the word of a unit of one syllable, else "" (nil).
std::string unit_word_name(const Utterance* u, const std::vector<int>& unit) {
    if (unit.size() != 1 || unit[0] == PREELEMENT) return "";
    return u->words[static_cast<std::size_t>(u->syllables[static_cast<std::size_t>(unit[0])].word)].name;
}

using Units = std::list<std::vector<int>>;

// Joins a unit with the one after it; at the end of the list it does nothing. The list type
// matters: erasing the neighbour leaves the iterators to other units valid, which
// identify_stress_units relies on.
void merge(Units* units, Units::iterator at) {
    if (at == units->end()) return;
    auto next = std::next(at);
    if (next == units->end()) return;
    at->insert(at->end(), next->begin(), next->end());
    units->erase(next);
}
void merge_n(Units* units, Units::iterator at, int n) {
    // The neighbour is a new one after each join, so n joins take in the next n units, or fewer if
    // the list ends.
    for (; n > 0; --n) merge(units, at);
}

// Groups the syllables of one intonation unit into stress units: prepositions are joined to what
// follows, a weak last syllable is set aside, weak syllables at the start are gathered, and the
// remaining weak ones are shared out among their neighbours. It draws random numbers, so the calls
// have to come in the order of speech.
std::vector<std::vector<int>> identify_stress_units(Utterance* u, const std::vector<int>& syllables) {
    Czech* c = const_cast<Czech*>(u->czech);
    Units units;
    for (const int s : syllables) units.push_back({s});
    if (units.size() <= 1) return {units.begin(), units.end()};
    // Prepositions join the word after them.
    for (auto it = units.begin(); std::next(it) != units.end();) {
        const int last = it->back();
        const Word& w = u->words[static_cast<std::size_t>(u->syllables[static_cast<std::size_t>(last)].word)];
        // The iterator stays on a joined unit, whose last syllable is now that of the following
        // word, so several prepositions in a row are taken in together. The class "se" set by
        // part_of_speech keeps the reflexive word from being joined as a preposition.
        const bool join = (w.has_pos && w.pos == "prep0") ||
                          (member(c->prepositions, downcase(c, w.name)) && !(w.has_pos && w.pos == "se"));
        if (join)
            merge(&units, it);
        else
            ++it;
    }
    if (units.size() <= 1) return {units.begin(), units.end()};
    std::vector<int> last_unit = units.back();
    bool keep_last = false;
    // A final unit of at most one syllable is taken off so that the sharing below cannot join it
    // to the unit before, and is put back at the end. Words listed in final_words are left in and
    // take part.
    if (unit_syllables(u, last_unit) <= 1 && !member(c->final_words, unit_word_name(u, last_unit))) {
        units.pop_back();
        keep_last = true;
    }
    auto at = units.begin();
    std::vector<std::vector<int>> singles;
    while (at != units.end() && unit_syllables(u, *at) <= 1) {
        singles.push_back(*at);
        ++at;
    }
    const std::size_t count = singles.size();
    // A single weak syllable at the start becomes a preelement: it is joined to the next unit with
    // the marker between them. The pointer then goes back to the start, so that this unit can
    // still take weak syllables after it.
    if (count == 1) {
        std::vector<int> first = singles[0];
        first.push_back(PREELEMENT);
        if (at != units.end()) {
            first.insert(first.end(), at->begin(), at->end());
            ++at;
        }
        Units rebuilt{first};
        rebuilt.insert(rebuilt.end(), at, units.end());
        // After the swap the old iterator would refer to the list that ends with this block, so it
        // has to be set anew from the rebuilt one.
        units.swap(rebuilt);
        at = units.begin();
    } else if (count >= 2 && count <= 4) {
        // Two to four weak syllables at the start carry a stress of their own as one unit, and the
        // sharing begins with the unit after it.
        std::vector<int> joined;
        for (const auto& s : singles) joined.insert(joined.end(), s.begin(), s.end());
        Units rebuilt{joined};
        rebuilt.insert(rebuilt.end(), at, units.end());
        units.swap(rebuilt);
        at = std::next(units.begin());
    } else if (count > 4) {
        // (/ len 2) is a fraction in Festival's Scheme: the first unit takes the larger half,
        // its syllables reversed as the code builds them.
        const double half = static_cast<double>(count) / 2.0;
        std::vector<int> first;
        std::size_t i = 0;
        // With 5 units half is 2.5, so the indices 0, 1 and 2 go to the first part and 3 and 4 to
        // the rest.
        for (; static_cast<double>(i) < half; ++i) first.insert(first.begin(), singles[i].begin(), singles[i].end());
        std::vector<int> reversed(first.rbegin(), first.rend());
        std::vector<int> rest;
        for (; i < count; ++i) rest.insert(rest.end(), singles[i].begin(), singles[i].end());
        Units rebuilt{reversed, rest};
        rebuilt.insert(rebuilt.end(), at, units.end());
        units.swap(rebuilt);
        at = std::next(units.begin(), 2);
    }
    while (at != units.end()) {
        const std::vector<int> unit = *at;
        if (unit_word_name(u, unit) == "a") merge(&units, at);
        const int length = unit_syllables(u, unit);
        int single_count = 0;
        auto next = std::next(at);
        // Counts the weak units up to the next strong one or the word "a", which begins a group of
        // its own. next marks that place; the joins below touch only units before it, so it stays
        // valid for the step at the end of the loop.
        while (next != units.end() && unit_syllables(u, *next) <= 1 && unit_word_name(u, *next) != "a") {
            ++single_count;
            ++next;
        }
        auto after = std::next(at);
        switch (single_count) {
        case 0: break;
        case 1: merge(&units, at); break;
        case 2:
            // The random number is drawn only when the length test holds, because of the short
            // circuit. Swapping the two conditions would draw more often and shift the later
            // random choices; the same goes for the case of 4.
            if (length <= 4 && random_index(&c->random, 2) == 0)
                merge_n(&units, at, 2);
            else
                merge(&units, after);
            break;
        case 3:
            if (length <= 3)
                merge_n(&units, at, 3);
            else
                merge_n(&units, after, 2);
            break;
        case 4:
            if (length >= 5) {
                merge_n(&units, after, 3);
            } else if (length <= 2 && random_index(&c->random, 2) == 0) {
                merge_n(&units, at, 4);
            } else {
                // Of four weak syllables the main unit takes two, and the other two, now right
                // behind it, form a pair.
                merge_n(&units, at, 2);
                merge_n(&units, std::next(at), 1);
            }
            break;
        case 5:
            // Five weak syllables are split by the length of the main unit: a short one takes two
            // and leaves a group of three, one of four syllables is followed by groups of two and
            // three, and a longer one by groups of three and two.
            if (length <= 3) {
                merge_n(&units, at, 2);
                merge_n(&units, std::next(at), 2);
            } else if (length <= 4) {
                merge_n(&units, after, 1);
                merge_n(&units, std::next(at, 2), 2);
            } else {
                merge_n(&units, after, 2);
                merge_n(&units, std::next(at, 2), 1);
            }
            break;
        case 6:
            // Six weak syllables make two groups of three after a main unit of four or more
            // syllables. A shorter one takes two, and the toss decides whether the other four stay
            // together or form two pairs.
            if (length >= 4) {
                merge_n(&units, after, 2);
                merge_n(&units, std::next(at, 2), 2);
            } else if (random_index(&c->random, 2) == 0) {
                merge_n(&units, at, 2);
                merge_n(&units, std::next(at), 3);
            } else {
                merge_n(&units, at, 2);
                merge_n(&units, std::next(at), 1);
                merge_n(&units, std::next(at, 2), 1);
            }
            break;
        default: {
            auto walk = at;
            int left = single_count;
            // More than six are cut into pairs until two or three are left, which form the last
            // group: 7 gives 2, 2 and 3, and 8 gives four pairs. The main unit takes none of them.
            while (left >= 4) {
                merge_n(&units, std::next(walk), 1);
                ++walk;
                left -= 2;
            }
            merge_n(&units, std::next(walk), left - 1);
            break;
        }
        }
        at = next;
    }
    std::vector<std::vector<int>> result(units.begin(), units.end());
    if (keep_last) result.push_back(last_unit);
    return result;
}

std::string unit_punc(const Utterance* u, int unit) {
    // Neighbour positions outside the list are accepted and read as no punctuation, so callers may
    // ask for unit - 1 and unit + 1 without a test. The punctuation is that of the token that
    // holds the unit's last syllable.
    if (unit < 0 || unit >= static_cast<int>(u->units.size())) return "0";
    const StressUnit& su = u->units[static_cast<std::size_t>(unit)];
    if (su.syllables.empty()) return "0";
    return punc_of(token_of(u, u->syllables[static_cast<std::size_t>(su.syllables.back())].word));
}

bool yes_no_question(const Utterance* u, const std::vector<int>& unit) {
    const std::string punc = punc_of(token_of(u, u->syllables[static_cast<std::size_t>(unit.back())].word));
    if (punc.empty() || punc.back() != '?') return false;
    // A question word among the first two syllables makes it a question asking for more than yes
    // or no, which gets the falling form in stress_units. The list passed in is an intonation
    // unit, so it holds plain indices and no marker.
    for (std::size_t i = 0; i < 2 && i < unit.size(); ++i) {
        const Word& w = u->words[static_cast<std::size_t>(u->syllables[static_cast<std::size_t>(unit[i])].word)];
        if (w.has_pos && w.pos == "question") return false;
    }
    return true;
}

bool contains_any(const std::string& s, const char* set) { return s.find_first_of(set) != std::string::npos; }

void stress_units(Utterance* u) {
    for (const std::vector<int>& int_unit : u->int_units) {
        const std::size_t first = u->units.size();
        for (const std::vector<int>& syls : identify_stress_units(u, int_unit)) {
            StressUnit su{};
            su.position = "M";
            for (const int s : syls) {
                // The marker becomes a flag here, and from now on the list of syllables holds
                // plain indices. The preelement itself stays in it as the first one.
                if (s == PREELEMENT)
                    su.preelement = true;
                else
                    su.syllables.push_back(s);
            }
            u->units.push_back(su);
        }
        const std::size_t last = u->units.size() - 1;
        // Later assignments overwrite earlier ones: the last unit gets its final form, then the
        // one before it that form with "-1". So "I" remains only with three or more units; with
        // two, closed by a comma, the positions are "F-1" and "F", and a single unit is "F".
        u->units[first].position = "I";
        const std::string punc = punc_of(token_of(u, u->syllables[static_cast<std::size_t>(int_unit.back())].word));
        u->units[last].position = contains_any(punc, ".!?;:") ? (yes_no_question(u, int_unit) ? "FF-IT" : "FF-KKL") : "F";
        if (last != first) u->units[last - 1].position = u->units[last].position + "-1";
    }
}

int word_unit(const Utterance* u, int w) {
    const Word& word = u->words[static_cast<std::size_t>(w)];
    if (word.syllables.empty()) return -1;
    // Searches by the first syllable of the word; -1 for a word without syllables, such as silent
    // punctuation, so callers have to be ready for it.
    for (int i = 0; i < static_cast<int>(u->units.size()); ++i)
        for (const int s : u->units[static_cast<std::size_t>(i)].syllables)
            if (s == word.syllables.front()) return i;
    return -1;
}

// .*[SET]"? as czech-adjust-phrase-breaks asks
bool punc_matches(const std::string& s, const char* set) {
    // Looks at the last character, or at the one before a closing quotation mark, so both "." and
    // ".\"" count as a full stop.
    if (!s.empty() && std::strchr(set, s.back()) != nullptr && s.back() != '\0') return true;
    return s.size() >= 2 && s.back() == '"' && std::strchr(set, s[s.size() - 2]) != nullptr;
}

std::string next_punc(const Utterance* u, int w) {
    for (int t = u->words[static_cast<std::size_t>(w)].token + 1; t < static_cast<int>(u->tokens.size()); ++t) {
        const std::string p = punc_of(u->tokens[static_cast<std::size_t>(t)]);
        // Skips tokens whose punctuation is missing, emptied or marked "0", and returns the first
        // real one after the word's own token.
        if (!p.empty() && p.find('0') == std::string::npos) return p;
    }
    return "0";
}

std::string next_simple_punc(const Utterance* u, int w) {
    const int unit = word_unit(u, w);
    if (unit < 0 || unit + 1 >= static_cast<int>(u->units.size())) return "0";
    const std::string p = unit_punc(u, unit + 1);
    // The next unit counts if it ends in punctuation. If not, but the unit begins with a
    // preelement, the search goes on through the following tokens; otherwise there is nothing near
    // enough and the answer is "0".
    if (!p.empty() && std::strchr(".?!;:,-", p.back()) != nullptr) return p;
    if (u->units[static_cast<std::size_t>(unit) + 1].preelement) return next_punc(u, w);
    return "0";
}

std::string prev_simple_punc(const Utterance* u, int w) {
    const int unit = word_unit(u, w);
    if (unit <= 0) return "0";
    const std::string p = unit_punc(u, unit - 1);
    if (!p.empty() && std::strchr(".?!;:,-", p.back()) != nullptr) return p;
    // The walk back passes tokens whose punctuation was emptied; a token that never had any reads
    // "0" and ends it. The result counts only if the token after it begins a unit with a
    // preelement.
    int t = u->words[static_cast<std::size_t>(w)].token - 1;
    while (t >= 0 && punc_of(u->tokens[static_cast<std::size_t>(t)]).empty()) --t;
    if (t < 0 || t + 1 >= static_cast<int>(u->tokens.size())) return "0";
    const Token& following = u->tokens[static_cast<std::size_t>(t) + 1];
    if (following.words.empty()) return "0";
    const int pu = word_unit(u, following.words.front());
    if (pu >= 0 && u->units[static_cast<std::size_t>(pu)].preelement) return punc_of(u->tokens[static_cast<std::size_t>(t)]);
    return "0";
}

// Turns the provisional breaks into final ones by the punctuation of the neighbouring stress
// units, so it must run after stress_units. intonation_units reads the provisional names before
// that, and pauses needs the final B, BB and SB after it.
void adjust_phrase_breaks(Utterance* u) {
    for (int w = 0; w < static_cast<int>(u->words.size()); ++w) {
        Word& word = u->words[static_cast<std::size_t>(w)];
        const int unit = word_unit(u, w);
        if (word.pbreak == "XB1") {
            if (word.name == "0") {
                word.pbreak = "BB";
            } else if (unit >= 0 && (punc_matches(unit_punc(u, unit + 1), ".?!;") ||
                                     (unit > 0 && punc_matches(unit_punc(u, unit - 1), ".?!;")))) {
                word.pbreak = "B";
            } else {
                word.pbreak = "BB";
            }
        } else if (word.pbreak == "XB2") {
            const std::string next = next_simple_punc(u, w), prev = prev_simple_punc(u, w);
            // The first condition that holds decides. A comma ahead gives the weaker SB, and a
            // comma behind gives B; the comma tests come before the general ones because the sets
            // below do not contain it.
            if (word.name == "0")
                word.pbreak = "B";
            else if (!next.empty() && next.back() == ',')
                word.pbreak = "SB";
            else if (!prev.empty() && prev.back() == ',')
                word.pbreak = "B";
            else if (punc_matches(prev, "-.?!;:"))
                word.pbreak = "SB";
            else if (unit >= 0 && punc_matches(unit_punc(u, unit + 1), "-.?!;:"))
                word.pbreak = "SB";
            else
                word.pbreak = "B";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Pauses, strokes and assimilation (Classic_Pauses in pauses.scm, czech-pause).

int last_segment(const Utterance* u, int w) {
    // Goes back to the nearest word that is still in the Word relation and has syllables, and
    // gives its last phone. The result is -1 when there is no such word or its last syllable has
    // no phones.
    for (; w >= 0; --w) {
        const Word& word = u->words[static_cast<std::size_t>(w)];
        if (!word.in_word) continue;
        if (!word.syllables.empty()) {
            const Syllable& syl = u->syllables[static_cast<std::size_t>(word.syllables.back())];
            return syl.segments.empty() ? -1 : syl.segments.back();
        }
    }
    return -1;
}

int new_segment(Utterance* u, const char* name) {
    // The append can move the list, so a reference to a segment taken before this call must not be
    // used after it. The new segment is not spoken until its index is put into order.
    u->segments.push_back(Segment{name, -1, 0.0f, false, 0.0f, 0, {0, 0}});
    return static_cast<int>(u->segments.size()) - 1;
}

void insert_after(Utterance* u, int segment, int inserted) {
    for (std::size_t i = 0; i < u->order.size(); ++i)
        if (u->order[i] == segment) {
            // Nothing happens when the segment is not in the spoken order.
            u->order.insert(u->order.begin() + static_cast<long>(i) + 1, inserted);
            return;
        }
}

void insert_pause(Utterance* u, int w) {
    const int last = last_segment(u, w);
    if (last >= 0) insert_after(u, last, new_segment(u, "#"));
}

int word_of_segment(const Utterance* u, int s) {
    const int syl = u->segments[static_cast<std::size_t>(s)].syllable;
    return syl < 0 ? -1 : u->syllables[static_cast<std::size_t>(syl)].word;
}

void pauses(Utterance* u) {
    const Czech* c = u->czech;
    if (u->words.empty()) return;
    // The speech begins with a pause, unless there are no phones at all.
    if (!u->order.empty()) u->order.insert(u->order.begin(), new_segment(u, "#"));
    const int lastword = static_cast<int>(u->words.size()) - 1;
    for (int w = 0; w <= lastword; ++w) {
        const std::string& pbreak = u->words[static_cast<std::size_t>(w)].pbreak;
        // This runs while punctuation words are still in the relation, so a break predicted on one
        // of them also makes a pause, placed after the last phone found going back from it. The
        // last word gets one whatever its break.
        if (pbreak == "B" || pbreak == "BB" || w == lastword) insert_pause(u, w);
    }
    for (int w = 0; w <= lastword; ++w) {
        Word& word = u->words[static_cast<std::size_t>(w)];
        if (word.pos != "punc" && word.pos != "fpunc") continue;
        if ((word.pbreak == "B" || word.pbreak == "BB")) {
            for (int p = w - 1; p >= 0; --p)
                if (u->words[static_cast<std::size_t>(p)].in_word) {
                    // The break moves to the nearest word before that stays in the relation,
                    // because durations looks up the length of the pause by the break of such a
                    // word.
                    u->words[static_cast<std::size_t>(p)].pbreak = word.pbreak;
                    break;
                }
        }
        word.in_word = false;
    }
    // Weak breaks are handled after the punctuation words have left, and count only for words that
    // remain.
    for (int w = 0; w <= lastword; ++w)
        if (u->words[static_cast<std::size_t>(w)].in_word && u->words[static_cast<std::size_t>(w)].pbreak == "SB") insert_pause(u, w);
    // Strokes before the vowels that start words, unless a pause is there.
    for (int w = 0; w <= lastword; ++w) {
        const Word& word = u->words[static_cast<std::size_t>(w)];
        if (w == 0 || word.syllables.empty()) continue;
        const Syllable& syl = u->syllables[static_cast<std::size_t>(word.syllables.front())];
        if (syl.segments.empty()) continue;
        const int first = syl.segments.front();
        if (phone(c, u->segments[static_cast<std::size_t>(first)].name).vc != '+') continue;
        for (std::size_t i = 0; i < u->order.size(); ++i) {
            if (u->order[i] != first) continue;
            // The phone before the vowel is looked up in the spoken order, so the pauses must be
            // in place by now. The first word is skipped above, as the opening pause stands before
            // it.
            if (i > 0 && u->segments[static_cast<std::size_t>(u->order[i - 1])].name == "#") break;
            u->order.insert(u->order.begin() + static_cast<long>(i), new_segment(u, "_"));
            break;
        }
    }
    // Assimilation (czech-adjust-segments), repeated until nothing changes.
    const auto& prepositions = c->prepositions;
    // A change can affect the phone before it, which the pass has already left. With the partners
    // d and t, z and s, the end z-d before a pause becomes z-t in the first round and s-t in the
    // second; the third finds nothing to do. The limit ends rules that would undo each other for
    // ever.
    for (int round = 0; round < 64; ++round) {
        bool changed = false;
        for (std::size_t i = 0; i < u->order.size(); ++i) {
            Segment& s1 = u->segments[static_cast<std::size_t>(u->order[i])];
            Segment* s2 = i + 1 < u->order.size() ? &u->segments[static_cast<std::size_t>(u->order[i + 1])] : nullptr;
            // Pauses and strokes have word -1 and a missing neighbour -2, so a phone of a word is
            // not in the same word as either. The references stay valid because this loop renames
            // segments but adds none.
            const int w1 = word_of_segment(u, u->order[i]);
            const int w2 = s2 != nullptr ? word_of_segment(u, u->order[i + 1]) : -2;
            const bool same_word = s2 != nullptr && w1 == w2;
            auto rename = [&changed](Segment* s, const std::string& name) {
                if (s->name != name) changed = true;
                s->name = name;
            };
            if (s1.name == "n" && s2 != nullptr && phone(c, s2->name).postnas == '+' && same_word) rename(&s1, "n*");
            if (s1.name == "s" && s2 != nullptr && s2->name == "h" && same_word) rename(&s1, "z");
            if (s2 != nullptr && s2->name == "r~" && phone(c, s1.name).cvox == '-' && same_word) rename(s2, "r~*");
            const PhoneFeatures& f1 = phone(c, s1.name);
            // A voiced phone turns into its partner before a pause, a stroke or a voiceless phone.
            // Before a phone of class 'u' it does so across a word border only, and not in v, z or
            // the listed prepositions, which are spoken together with the next word.
            if (s2 != nullptr && f1.cvox == '+' && f1.partner != "0") {
                const PhoneFeatures& f2 = phone(c, s2->name);
                bool devoice = s2->name == "#" || s2->name == "_" || f2.cvox == '-';
                if (!devoice && f2.cvox == 'u' && !same_word) {
                    const std::string& wname = w1 >= 0 ? u->words[static_cast<std::size_t>(w1)].name : std::string();
                    devoice = !(wname == "v" || wname == "z" || member(prepositions, wname));
                }
                if (devoice) rename(&s1, f1.partner);
            }
            // Looked up again because the devoicing above may just have renamed the phone. The
            // opposite change follows: a voiceless phone becomes voiced before a voiced one,
            // except before v and r~.
            const PhoneFeatures& g1 = phone(c, s1.name);
            if (s2 != nullptr && g1.cvox == '-' && g1.partner != "0" && phone(c, s2->name).cvox == '+' && s2->name != "v" &&
                s2->name != "r~")
                rename(&s1, g1.partner);
        }
        if (!changed) break;
    }
}

// ---------------------------------------------------------------------------------------------
// Contours (czech-int-select-contours).

struct ContourContext {
    const Utterance* u;
    int              unit;
};

std::string contour_feature(const void* context, const std::string& name) {
    const auto* p = static_cast<const ContourContext*>(context);
    const StressUnit& su = p->u->units[static_cast<std::size_t>(p->unit)];
    if (name == "position") return su.position;
    if (name == "preelement") return su.preelement ? "1" : "0";
    // The type of the unit before, which contours has already set because it goes from left to
    // right; "0" for the first unit.
    if (name == "p.contourtype") return p->unit > 0 ? p->u->units[static_cast<std::size_t>(p->unit) - 1].contourtype : "0";
    damaged();
}

void set_contour(Segment* s, double value) {
    // Gives the phone one pitch value, which targets places at its middle.
    s->contour_kind = 1;
    s->contour[0] = static_cast<float>(value);
}

void contours(Utterance* u) {
    // Picks a melody for each stress unit and then lays its values on the phones. The first loop
    // fixes the values, one for each spoken syllable, and the second assigns them, since a unit of
    // one syllable has to carry two values on one core.
    Czech* c = const_cast<Czech*>(u->czech);
    const Contour* last_contour = nullptr;
    for (int i = 0; i < static_cast<int>(u->units.size()); ++i) {
        StressUnit& su = u->units[static_cast<std::size_t>(i)];
        ContourContext context{u, i};
        su.contourtype = cart_tree_predict(c->contour_tree, contour_feature, &context).text;
        const int nsyls = unit_syllables(u, su.syllables);
        // The table is asked for 1 to 6 syllables; longer units use the melody for 6, which is
        // stretched below.
        const auto found = c->contours.find(ContourKey{su.contourtype, nsyls < 1 ? 1 : nsyls > 6 ? 6 : nsyls});
        const int choices = found == c->contours.end() ? 0 : static_cast<int>(found->second.size());
        // A number is drawn even when no melody was found, so missing data does not shift the
        // later choices. The test after it also covers an index equal to the number of choices.
        const int chosen = random_index(&c->random, choices);
        Contour contour;
        if (chosen < choices) contour = found->second[static_cast<std::size_t>(chosen)];
        if ((su.position == "F" || su.position == "FF-KKL" || su.position == "FF-IT") && last_contour != nullptr &&
            !last_contour->empty() && !contour.empty()) {
            // A closing unit starts from where the unit before ended: after a last value of 0.10
            // it begins at 0.12 for "FF-KKL" and at 0.08 for "F" and "FF-IT".
            const double adjust = su.position == "FF-KKL" ? 0.02 : -0.02;
            contour[0] = ContourValue{last_contour->back().value + adjust, false};
        }
        // The preelement gets a value of its own in front, 0.02 below the one that follows. This
        // comes after the tie to the unit before, so that the new value is taken from the adjusted
        // one.
        if (su.preelement && !contour.empty()) contour.insert(contour.begin(), ContourValue{contour[0].value - 0.02, false});
        if (nsyls >= 6) {
            // The marked value is written once for each syllable beyond six: not at all for 6
            // syllables, twice for 8. The values before and after it keep their places, and a
            // melody without a marker stays as it is.
            int n = nsyls - 6;
            Contour finished;
            std::size_t k = 0;
            while (k < contour.size() && !contour[k].marker) finished.push_back(contour[k++]);
            if (k < contour.size()) {
                const double value = contour[k++].value;
                for (; n > 0; --n) finished.push_back(ContourValue{value, false});
                for (; k < contour.size(); ++k) finished.push_back(contour[k]);
                contour = finished;
            }
        }
        su.contour = contour;
        // Points into the list of units, which does not grow in this loop; the values seen by the
        // next unit are those after the changes above.
        last_contour = &su.contour;
    }
    for (StressUnit& su : u->units) {
        const std::vector<std::vector<int>> ks = kernels(u, unit_phonemes(u, su.syllables));
        if (ks.size() == 1 && !ks[0].empty()) {
            const std::vector<int>& k = ks[0];
            const double c1 = su.contour.size() > 0 ? su.contour[0].value : 0.0;
            const double c2 = su.contour.size() > 1 ? su.contour[1].value : 0.0;
            const int last_k = k.back();
            // Finds the start of the vowels at the end of the core. For d-o, at stops on o, which
            // is the last phone and takes both values; for d-o-u it stops on o, so o gets the
            // first value and u the second. The phones before at, here d, get the first value.
            std::size_t at = k.size() - 1;  // k*: from the end backwards
            auto pair = [&](int s) {
                Segment& seg = u->segments[static_cast<std::size_t>(s)];
                seg.contour_kind = 2;
                seg.contour[0] = static_cast<float>(c1);
                seg.contour[1] = static_cast<float>(c2);
            };
            if (k.size() == 1) {
                pair(k[0]);
            } else {
                while (at >= 1 && phone(c, u->segments[static_cast<std::size_t>(k[at - 1])].name).vc == '+') --at;
                if (k[at] == last_k) {
                    pair(last_k);
                } else {
                    set_contour(&u->segments[static_cast<std::size_t>(k[at])], c1);
                    set_contour(&u->segments[static_cast<std::size_t>(last_k)], c2);
                }
            }
            for (std::size_t j = 0; j < at; ++j) set_contour(&u->segments[static_cast<std::size_t>(k[j])], c1);
            // Voiced phones after the core in the same syllable go on with the second value; the
            // first voiceless one ends this.
            for (int next = syllable_neighbour(u, last_k, 1);
                 next >= 0 && (feature_is(c, u, next, &PhoneFeatures::cvox, '+') || feature_is(c, u, next, &PhoneFeatures::cvox, 'u'));
                 next = syllable_neighbour(u, next, 1))
                set_contour(&u->segments[static_cast<std::size_t>(next)], c2);
        } else {
            std::size_t index = 0;
            for (const std::vector<int>& k : ks) {
                // One value for each core, given to its phones. Cores beyond the end of the melody
                // keep no value and so make no pitch targets.
                if (index < su.contour.size())
                    for (const int s : k) set_contour(&u->segments[static_cast<std::size_t>(s)], su.contour[index].value);
                ++index;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Durations (czech-duration) and targets (czech-int-targets).

void durations(Utterance* u, const FrontendSettings* settings) {
    // Sets the length factors in three steps, where a later step overwrites an earlier one, and
    // then adds up the end times. Names must be final by now, since the base length is looked up
    // by phone name.
    Czech* c = const_cast<Czech*>(u->czech);
    for (int w = 0; w < static_cast<int>(u->words.size()); ++w) {
        const Word& word = u->words[static_cast<std::size_t>(w)];
        if (!word.in_word) continue;
        const auto silence = c->silences.find(word.pbreak);
        if (silence == c->silences.end()) continue;
        const int last = last_segment(u, w);
        if (last < 0) continue;
        const double min = silence->second.first, max = silence->second.second;
        // A random point between the two bounds for this break, times ten: bounds of 0.1 and 0.3
        // with a draw of 0.5 give a factor of 2. The number is drawn only for words whose break is
        // in the table and that have a phone before the pause.
        const double factor = 10.0 * (min + (max - min) * czech_rand(&c->random));
        // The pause is found as the segment spoken right after the word's last phone. The bound
        // stops one short of the end so that there is a next one.
        for (std::size_t i = 0; i + 1 < u->order.size(); ++i)
            if (u->order[i] == last) {
                Segment& next = u->segments[static_cast<std::size_t>(u->order[i + 1])];
                next.dur_factor = static_cast<float>(factor);
                next.has_dur_factor = true;
                break;
            }
    }
    for (const StressUnit& su : u->units) {
        int nphones = static_cast<int>(unit_phonemes(u, su.syllables).size());
        // The factor depends on the number of phones in the whole stress unit, held between 1 and
        // 12 to fit the table: 15 phones use the entry for 12.
        nphones = nphones > 12 ? 12 : nphones < 1 ? 1 : nphones;
        for (const int s : unit_phonemes(u, su.syllables)) {
            u->segments[static_cast<std::size_t>(s)].dur_factor = static_cast<float>(c->stress_factors[nphones]);
            u->segments[static_cast<std::size_t>(s)].has_dur_factor = true;
        }
    }
    for (int w = 0; w < static_cast<int>(u->words.size()); ++w) {
        const Word& word = u->words[static_cast<std::size_t>(w)];
        if (!word.in_word) continue;
        std::vector<int> phonemes;
        for (const int syl : word.syllables)
            for (const int s : u->syllables[static_cast<std::size_t>(syl)].segments) phonemes.push_back(s);
        // The first word that is still in the relation is treated apart: if it has a single core,
        // its factor comes from its own number of phones and replaces that of its stress unit. The
        // loop ends after this one word.
        if (kernels(u, phonemes).size() == 1) {
            const double factor = c->stress_factors[phonemes.size() > 12 ? 12 : phonemes.size()];
            for (const int s : phonemes) u->segments[static_cast<std::size_t>(s)].dur_factor = static_cast<float>(factor);
        }
        break;
    }
    float start = 0.0f;
    for (const int s : u->order) {
        Segment& seg = u->segments[static_cast<std::size_t>(s)];
        const double factor = static_cast<double>(seg.dur_factor) * settings->stretch;
        const auto d = c->durations.find(seg.name);
        // A phone without a factor has 0 here and is given 1, so its table length stands whatever
        // the stretch setting. A phone missing from the table lasts no time. The pause setting
        // then scales pauses on top of the stretch.
        double duration = (factor <= 0 ? 1.0 : factor) * (d == c->durations.end() ? 0.0 : d->second);
        if (seg.name == "#") duration *= settings->pause;
        // The running time is rounded to float at each phone, and the next phone starts from the
        // rounded value; summing in double would give slightly different ends.
        seg.end = static_cast<float>(static_cast<double>(start) + duration);
        start = seg.end;
    }
}

// A pitch point: a time in seconds from the start of the utterance and the pitch there.
struct Target {
    double pos, f0;
};

void targets(const Utterance* u, const FrontendSettings* settings, std::vector<std::vector<Target>>* by_segment) {
    // Turns contour values into pitch: with a pitch of 100 and a range of 10 the spread is 1, and
    // a value of 0.12 gives 112. The result goes into by_segment, which must have a slot for every
    // segment.
    const double base = settings->pitch, spread = settings->range / 10.0;
    // Start times are taken from the spoken order and not from the list of segments, because
    // pauses and strokes sit at the end of that list.
    std::vector<float> starts(u->segments.size(), 0.0f);
    float previous = 0.0f;
    for (const int s : u->order) {
        starts[static_cast<std::size_t>(s)] = previous;
        previous = u->segments[static_cast<std::size_t>(s)].end;
    }
    auto f0 = [&](double value) { return base * (1 + spread * value); };
    for (const Syllable& syl : u->syllables) {
        if (syl.segments.empty()) continue;
        std::vector<Target> times;
        double last_end = starts[static_cast<std::size_t>(syl.segments.front())];
        for (const int s : syl.segments) {
            const Segment& seg = u->segments[static_cast<std::size_t>(s)];
            const double end = seg.end;
            if (seg.contour_kind == 2) {
                // A phone with two values gets them at one tenth and nine tenths of its length, so
                // the pitch moves across nearly the whole phone.
                const double length = end - last_end;
                times.push_back(Target{last_end + 0.1 * length, f0(seg.contour[0])});
                times.push_back(Target{last_end + 0.9 * length, f0(seg.contour[1])});
            } else if (seg.contour_kind == 1) {
                times.push_back(Target{(last_end + end) / 2.0, f0(seg.contour[0])});
            }
            last_end = end;
        }
        if (times.empty()) continue;
        const double last_seg_end = u->segments[static_cast<std::size_t>(syl.segments.back())].end;
        // A closing point holds the last pitch until 0.01 s before the end of the syllable, but it
        // comes at least 0.001 s after the last point so that times keep rising. With the last
        // point at 0.50, an end of 0.60 gives 0.59 and an end of 0.505 gives 0.501.
        const double a = last_seg_end - 0.01, b = times.back().pos + 0.001;
        times.push_back(Target{a >= b ? a : b, times.back().f0});
        for (const Target& t : times) {
            // The segment of the syllable the target falls in.
            int chosen = syl.segments.back();
            for (const int s : syl.segments)
                if (static_cast<double>(static_cast<float>(t.pos)) <= static_cast<double>(u->segments[static_cast<std::size_t>(s)].end)) {
                    chosen = s;
                    break;
                }
            (*by_segment)[static_cast<std::size_t>(chosen)].push_back(
                Target{static_cast<double>(static_cast<float>(t.pos)), static_cast<double>(static_cast<float>(t.f0))});
        }
    }
}

// ---------------------------------------------------------------------------------------------

struct UtteranceEnd {
    // A token and the start of the utterance being collected, for the tree that decides whether
    // the utterance ends after this token.
    const std::vector<Token>* tokens;
    std::size_t              first, at;
};

// The features of eou_tree (tts.scm) for a token as the text chunker reads it.
std::string utterance_feature(const void* context, const std::string& name) {
    const auto* p = static_cast<const UtteranceEnd*>(context);
    const std::vector<Token>& tokens = *p->tokens;
    const Token& t = tokens[p->at];
    const bool next = p->at + 1 < tokens.size();
    // The count starts at 2 for the first token of an utterance and grows by one with each further
    // token.
    if (name == "lisp_max_num_tokens") return std::to_string(p->at - p->first + 2);
    if (name == "n.whitespace") return next ? tokens[p->at + 1].whitespace : "0";
    if (name == "name") return t.name;
    if (name == "punc") return punc_of(t);
    if (name == "n.name") return next ? tokens[p->at + 1].name : "0";
    damaged();
}

// One of Festival's utterances: its tokens' words through the analysis, its lines written after
// `offset_ms` of the sentence.
long speak_utterance(Frontend* frontend, FrontendLines* lines, std::vector<Token> tokens, long offset_ms) {
    auto* c = static_cast<Czech*>(frontend->analysis);
    Utterance u{};
    u.czech = c;
    u.tokens = std::move(tokens);
    for (int t = 0; t < static_cast<int>(u.tokens.size()); ++t) {
        // The words are appended once the call for the token is done, so during it the token's own
        // list is empty. Going from left to right matters, since a token may hand its digits to
        // the next one.
        const std::string name = u.tokens[static_cast<std::size_t>(t)].name;
        for (const NewWord& nw : token_to_words(&u, t, name, 0)) {
            u.tokens[static_cast<std::size_t>(t)].words.push_back(static_cast<int>(u.words.size()));
            u.words.push_back(Word{nw.name, nw.pos, "", nw.has_pos, true, t, {}});
        }
    }
    // Without words there is nothing to analyse and no time passes; the later steps take at least
    // one word for granted or would do nothing.
    if (u.words.empty()) return offset_ms;
    // The order is fixed by what each step reads: classes add commas for the phrase tree, breaks
    // bound the intonation units, stress units settle the provisional breaks, these place the
    // pauses, and contours, lengths and targets need the final phones in turn.
    part_of_speech(&u);
    phrase_breaks(&u);
    build_segments(&u);
    intonation_units(&u);
    stress_units(&u);
    adjust_phrase_breaks(&u);
    pauses(&u);
    contours(&u);
    durations(&u, &frontend->settings);
    std::vector<std::vector<Target>> by_segment(u.segments.size());
    targets(&u, &frontend->settings, &by_segment);
    const double offset = static_cast<double>(offset_ms) / 1000.0;
    double end = 0.0;
    for (const int s : u.order) {
        const Segment& seg = u.segments[static_cast<std::size_t>(s)];
        std::vector<double> positions, values;
        for (const Target& t : by_segment[static_cast<std::size_t>(s)]) {
            positions.push_back(offset + t.pos);
            values.push_back(t.f0);
        }
        const int word = word_of_segment(&u, s);
        // Pauses and strokes belong to no token and get -1. The number is the token's place in the
        // whole text and not in this utterance, so marks stay right after the first utterance.
        const int token = word < 0 ? -1 : u.tokens[static_cast<std::size_t>(u.words[static_cast<std::size_t>(word)].token)].index;
        end = static_cast<double>(seg.end);
        frontend_lines_segment(lines, seg.name == "#" ? "pau" : seg.name.c_str(), offset + end, positions.data(),
                               values.data(), static_cast<int>(positions.size()), token);
    }
    // The time for the next utterance is rounded to whole milliseconds: an end of 1.2346 s adds
    // 1235.
    return offset_ms + static_cast<long>(std::floor(1000.0 * end + 0.5));
}

void czech_speak(Frontend* frontend, const char* text) {
    auto* c = static_cast<Czech*>(frontend->analysis);
    // Serves as a holder for the tokens of the whole text, which are then cut into utterances and
    // analysed one after another, with each starting at the time where the one before ended.
    Utterance all{};
    all.czech = c;
    tokenize(&all, text);
    FrontendLines lines;
    frontend_lines_start(&lines, frontend);
    long offset_ms = 0;
    std::size_t first = 0;
    for (std::size_t at = 0; at < all.tokens.size(); ++at) {
        UtteranceEnd context{&all.tokens, first, at};
        // The tree is asked only while another token follows; the last token closes the utterance
        // by itself, so no tokens are left over. A text without tokens yields just the start and
        // the end of the lines.
        if (at + 1 < all.tokens.size() && !sexp_is(cart_tree_predict(c->utterance_tree, utterance_feature, &context), "1")) continue;
        std::vector<Token> tokens(all.tokens.begin() + static_cast<long>(first), all.tokens.begin() + static_cast<long>(at) + 1);
        offset_ms = speak_utterance(frontend, &lines, std::move(tokens), offset_ms);
        first = at + 1;
    }
    frontend_lines_end(&lines);
}

void czech_close(Frontend* frontend) {
    // The analysis is owned by the front end and freed here; clearing the pointer makes a second
    // call harmless, since deleting null does nothing.
    delete static_cast<Czech*>(frontend->analysis);
    frontend->analysis = nullptr;
}

// Festival's regular expressions are POSIX-like ("(" is a letter, "\\(" groups, a "]" first in
// brackets is a member); the tree walker reads ECMAScript ones, so the trees' patterns are rewritten.
std::string ecma_pattern(const std::string& festival) {
    std::string out;
    for (std::size_t i = 0; i < festival.size(); ++i) {
        const char ch = festival[i];
        // An escaped bracket, brace or bar is an operator in the source syntax and loses its
        // backslash; a bare one is a letter and gains one further below. So "\\(a\\|b\\)" becomes
        // "(a|b)", and "(a" becomes "\\(a". Other escapes are copied.
        if (ch == '\\' && i + 1 < festival.size()) {
            const char next = festival[++i];
            if (next == '(' || next == ')' || next == '|' || next == '{' || next == '}')
                out += next;
            else
                out += std::string("\\") + next;
        } else if (ch == '[') {
            out += '[';
            std::size_t j = i + 1;
            if (j < festival.size() && festival[j] == '^') out += festival[j++];
            // A "]" right after the opening, or after "^", is a member and does not close the set:
            // "[])]" becomes "[\\])]". Members with a meaning of their own in the new syntax are
            // escaped, and the outer loop goes on behind the closing bracket.
            bool first = true;
            for (; j < festival.size() && (first || festival[j] != ']'); ++j, first = false) {
                const char m = festival[j];
                if (m == ']' || m == '[' || m == '\\' || m == '^') out += '\\';
                out += m;
            }
            out += ']';
            i = j;
        } else if (ch == '(' || ch == ')' || ch == '{' || ch == '}' || ch == '|') {
            out += '\\';
            out += ch;
        } else {
            out += ch;
        }
    }
    return out;
}

void rewrite_patterns(Sexp* tree) {
    if (tree->kind != SEXP_LIST) return;
    // A question of three parts with "matches" in the middle has its pattern as the third. It must
    // be rewritten just once, since a second pass would turn the new operators back into letters.
    if (tree->items.size() == 3 && sexp_is(tree->items[1], "matches") && tree->items[2].kind != SEXP_LIST) {
        tree->items[2].text = ecma_pattern(tree->items[2].text);
        return;
    }
    for (Sexp& item : tree->items) rewrite_patterns(&item);
}

Words strings_of(const Sexp& list) {
    // Nested lists are left out, so the result may be shorter than the list.
    Words words;
    for (const Sexp& item : list.items)
        if (item.kind != SEXP_LIST) words.push_back(item.text);
    return words;
}

// czech-chars: letters and ranges, as in a regular expression's brackets.
std::string expand_ranges(const std::string& set) {
    std::string letters;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // A dash between two characters makes a range: "a-cx" gives "abcx". A dash at the start or
        // the end stands for itself. The bytes are compared as unsigned, since latin2 letters lie
        // above 127 and would be negative in a signed char.
        if (i + 2 < set.size() && set[i + 1] == '-') {
            for (int ch = static_cast<unsigned char>(set[i]); ch <= static_cast<unsigned char>(set[i + 2]); ++ch)
                letters += static_cast<char>(ch);
            i += 2;
        } else {
            letters += set[i];
        }
    }
    return letters;
}

std::vector<Words> pronunciation(const Sexp& syllables) {
    std::vector<Words> result;
    if (syllables.kind != SEXP_LIST) return result;
    // Each syllable is a list that begins with the list of its phones; what follows the phones is
    // ignored, and items of another shape are skipped.
    for (const Sexp& syl : syllables.items)
        if (syl.kind == SEXP_LIST && !syl.items.empty() && syl.items[0].kind == SEXP_LIST) result.push_back(strings_of(syl.items[0]));
    return result;
}

const Sexp& params_of(const std::vector<Sexp>& voices, const std::vector<Sexp>& rules, const char* voice) {
    // The prefix is taken off the voice's name before the variable is formed, so "czech_x" reads
    // "czech-x-int-params". A voice without parameters gets the common ones from the rules. The
    // result refers to one of the two lists, which must stay alive.
    std::string name = voice;
    if (name.compare(0, 6, "czech_") == 0) name = name.substr(6);
    const std::string variable = "czech-" + name + "-int-params";
    const Sexp* params = sexp_value(voices, variable.c_str());
    return params != nullptr ? *params : value_of(rules, "czech-int-simple-params");
}

double param(const Sexp& params, const char* name, double otherwise) {
    // The fallback is used both when the name is missing and, through sexp_number, as its default
    // for the value found.
    const Sexp* value = sexp_assoc(params, name);
    return value != nullptr ? sexp_number(*value, otherwise) : otherwise;
}

}  // namespace

void czech_defaults(const char* voice, FrontendSettings* settings) {
    // Parses the data for this call alone, as it may be asked for before a front end is open; both
    // lists have to live until the parameters are read.
    const std::vector<Sexp> voices = sexp_parse(czech_voices, sizeof czech_voices - 1);
    const std::vector<Sexp> rules = sexp_parse(czech_rules, sizeof czech_rules - 1);
    const Sexp& params = params_of(voices, rules, voice);
    settings->pitch = param(params, "f0_mean", 100.0);
    settings->range = param(params, "f0_std", 10.0);
    settings->stretch = 1.0;
    settings->pause = 1.0;
}

// The voices differ only in their pitch, which czech_defaults gives: their phone names are the
// phone set's, and none has alternates.
void czech_open(Frontend* frontend, const char* /*voice*/) {
    // Builds the whole analysis before the front end is touched. If something is thrown on the
    // way, the half-built data is freed and the front end keeps the fields it had.
    auto* c = new Czech();
    try {
        c->rules = sexp_parse(czech_rules, sizeof czech_rules - 1);
        c->lexicon_forms = sexp_parse(czech_lexicon, sizeof czech_lexicon - 1);
        c->voice_forms = sexp_parse(czech_voices, sizeof czech_voices - 1);
        const std::vector<Sexp>& r = c->rules;
        const Sexp* normalize = sexp_find(r, "lts.ruleset", "czech-normalize");
        const Sexp* orthography = sexp_find(r, "lts.ruleset", "czech-orthography");
        const Sexp* phoneset = sexp_find(r, "defPhoneSet", "czech");
        if (normalize == nullptr || orthography == nullptr || phoneset == nullptr || phoneset->items.size() < 4) damaged();
        c->normalize = lts_ruleset_load(*normalize);
        c->orthography = lts_ruleset_load(*orthography);
        // (NAME vc vlng cvox syl postnas partner)
        for (const Sexp& p : phoneset->items[3].items) {
            if (p.kind != SEXP_LIST || p.items.size() != 7) damaged();
            c->phones[p.items[0].text] = PhoneFeatures{p.items[1].text[0], p.items[3].text[0], p.items[4].text[0],
                                                       p.items[5].text[0], p.items[6].text};
        }
        for (const Sexp& e : c->lexicon_forms) {
            if (e.kind != SEXP_LIST || e.items.size() < 3 || e.items[0].kind == SEXP_LIST) continue;
            // A class written as a list, the empty one included, is stored as "nil", so that
            // lookup can compare plain strings.
            c->lexicon.emplace(lexicon_key(e.items[0].text), LexiconEntry{e.items[1].kind == SEXP_LIST ? "nil" : e.items[1].text,
                                                             pronunciation(e.items[2])});
        }
        // (lex.add.entry '("neznámé" nil ...)), added to the lexicon by czech.scm
        for (const Sexp& f : r) {
            if (f.kind != SEXP_LIST || f.items.size() != 2 || !sexp_is(f.items[0], "lex.add.entry")) continue;
            const Sexp& quoted = f.items[1];
            // The entry may be quoted, which the parser gives as a two-item list headed by quote.
            // Being added after the compiled lexicon, such an entry comes behind compiled ones
            // with the same key.
            const Sexp& e = quoted.kind == SEXP_LIST && quoted.items.size() == 2 && sexp_is(quoted.items[0], "quote") ? quoted.items[1] : quoted;
            if (e.kind == SEXP_LIST && e.items.size() >= 3)
                c->lexicon.emplace(lexicon_key(e.items[0].text), LexiconEntry{e.items[1].text, pronunciation(e.items[2])});
        }
        for (const Sexp& m : value_of(r, "czech-multiword-abbrevs").items) {
            if (m.kind != SEXP_LIST || m.items.size() != 2) damaged();
            c->multiword.emplace_back(m.items[0].text, strings_of(m.items[1]));
        }
        for (const Sexp& g : value_of(r, "czech-guess-pos").items) {
            if (g.kind != SEXP_LIST || g.items.empty()) damaged();
            Words words = strings_of(g);
            // The first item names the class and the rest are its words, so the name has to be
            // taken off or it would count as a member.
            const std::string head = words.front();
            words.erase(words.begin());
            c->guess_pos.emplace_back(head, words);
        }
        c->phrase_tree = value_of(r, "czech-phrase-cart-tree");
        // The tree is rewritten in the copy held here, after the assignment; the form in rules
        // keeps its original patterns.
        rewrite_patterns(&c->phrase_tree);
        c->contour_tree = value_of(r, "czech-int-contour-tree");
        c->utterance_forms = sexp_parse(czech_utterances, sizeof czech_utterances - 1);
        c->utterance_tree = value_of(c->utterance_forms, "eou_tree");
        rewrite_patterns(&c->utterance_tree);
        for (const Sexp& entry : value_of(r, "czech-int-contours").items) {
            if (entry.kind != SEXP_LIST || entry.items.empty() || entry.items[0].items.size() != 2) damaged();
            // An entry begins with a pair of type and syllable count, followed by the melodies to
            // choose from. Entries with the same pair add to one list, and its order matters
            // because the random choice is an index into it.
            ContourKey key{entry.items[0].items[0].text, static_cast<int>(sexp_number(entry.items[0].items[1], 0))};
            std::vector<Contour>& list = c->contours[key];
            for (std::size_t i = 1; i < entry.items.size(); ++i) {
                Contour contour;
                for (const Sexp& v : entry.items[i].items) {
                    // A value wrapped in a list is the one that contours repeats for long units;
                    // an empty wrapper counts as 0.
                    if (v.kind == SEXP_LIST)
                        contour.push_back(ContourValue{v.items.empty() ? 0.0 : sexp_number(v.items[0], 0), true});
                    else
                        contour.push_back(ContourValue{sexp_number(v, 0), false});
                }
                list.push_back(contour);
            }
        }
        for (const Sexp& d : value_of(r, "czech-phoneme-durations").items)
            if (d.kind == SEXP_LIST && d.items.size() == 2) c->durations[d.items[0].text] = sexp_number(d.items[1], 0);
        for (const Sexp& d : value_of(r, "czech-silence-durations").items)
            if (d.kind == SEXP_LIST && d.items.size() == 3)
                c->silences[d.items[0].text] = {sexp_number(d.items[1], 0), sexp_number(d.items[2], 0)};
        // The factors are set to 1 before the table is read, so counts that it leaves out change
        // nothing. Entries outside 1 to 12 are ignored, which keeps the index within the array.
        for (double& f : c->stress_factors) f = 1.0;
        for (const Sexp& d : value_of(r, "czech-stress-duration-factors").items) {
            const int n = d.items.size() == 2 ? static_cast<int>(sexp_number(d.items[0], 0)) : 0;
            if (n >= 1 && n <= 12) c->stress_factors[n] = sexp_number(d.items[1], 1);
        }
        c->prepositions = strings_of(value_of(r, "czech-proper-single-syl-prepositions"));
        c->final_words = strings_of(value_of(r, "czech-special-final-words"));
        c->letters = expand_ranges(text_of(r, "czech-chars"));
        c->whitespace = text_of(r, "czech-token.whitespace");
        c->punctuation = text_of(r, "czech-token.punctuation");
        c->prepunctuation = text_of(r, "czech-token.prepunctuation");
        c->unknown_word = text_of(r, "czech-unknown-symbol-word");
        c->separator_word = text_of(r, "czech-token.separator-word-name");
        c->garbage_word = text_of(r, "czech-token.garbage-word-name");
        random_init(&c->random);
    } catch (...) {
        delete c;
        throw;
    }
    // The front end takes over the analysis here, together with the functions that read it and
    // free it; from now on czech_close is the one to delete it.
    frontend->analysis = c;
    frontend->speak = czech_speak;
    frontend->close = czech_close;
}
