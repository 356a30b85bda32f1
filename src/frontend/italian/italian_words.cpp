// Tokens to words for Italian, as Festival's Italian front end makes them: the token splitting of
// Festival's tokenizer, italian_token_to_words and its helpers (italian_token.scm), the number, time
// and date rules (italian_oredatetel.scm), the lexicon (italian_lexicon.scm's additions and
// dicts/ifd/lex.out) behind pre_lex_function, and the letter-to-sound chain of italian_lts.scm.
#include "frontend/italian/italian_words.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/diagnostics.h"

namespace {

#include "frontend/ITALIAN_ADDENDA.inc"
#include "frontend/ITALIAN_LEXICON.inc"
#include "frontend/ITALIAN_NUMBERS.inc"
#include "frontend/ITALIAN_RULES.inc"

// Meant for packed data that lacks the expected shape, as opposed to text the rules cannot read,
// which throws Unreadable. fatal_error does not come back, so italian_words_read has nothing to
// catch, and [[noreturn]] lets number_word end on this call without returning a value.
[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

// Where Festival's analysis of a token stops with an error; caught by italian_words_read.
struct Unreadable {};

// The value that stands for "nothing there": no punctuation, or a phone or feature that is not
// known. It is a named object with static lifetime because italian_phone_feature returns a
// reference to it; a temporary in its place would leave the caller with a dangling reference.
const std::string ZERO = "0";

// Festival's token.whitespace, token.prepunctuation and token.punctuation as the voices set them
// (voice_lp_diphone, voice_pc_diphone).
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The test for NUL is needed because strchr also finds the terminator of the string it searches,
// so a NUL byte in the text would otherwise count as a mark.
bool is_prepunctuation(char c) { return c != '\0' && std::strchr("\"'`({[", c) != nullptr; }
bool is_punctuation(char c) { return c != '\0' && std::strchr("\".,:;!?(){}[]", c) != nullptr; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool has_digit(const std::string& s) { return std::any_of(s.begin(), s.end(), is_digit); }
// The vowels of italian_token.scm's ".*[aeiouàèìòùéó].*", in ISO-8859-1.
bool has_vowel(const std::string& s) {
    // Only lower-case vowels are listed, so the callers pass text that has already been through
    // downcase; a word in capitals would otherwise seem to have no vowel and be spelled out.
    return s.find_first_of("aeiou\xe0\xe8\xec\xf2\xf9\xe9\xf3") != std::string::npos;
}
// Gives the part up to the first occurrence, and the empty string, not the whole text, where
// `what` does not occur. With after it takes a "name -T transcription" word apart.
std::string before(const std::string& s, const std::string& what) {
    const std::size_t at = s.find(what);
    return at == std::string::npos ? "" : s.substr(0, at);
}
std::string after(const std::string& s, const std::string& what) {
    const std::size_t at = s.find(what);
    return at == std::string::npos ? "" : s.substr(at + what.size());
}

std::string join(const std::vector<std::string>& symbols) {
    std::string text;
    for (const std::string& s : symbols) text += s;
    return text;
}

// Turns the 0 of lts_ruleset_apply, a symbol that no rule covers, into the exception, so that the
// functions that build words need not pass a failure up through each return value.
std::vector<std::string> run_rules(const LtsRuleset& rules, const std::vector<std::string>& input) {
    std::vector<std::string> output;
    if (!lts_ruleset_apply(rules, input, &output)) throw Unreadable{};
    return output;
}

// Lower case comes from the rule set italian_downcase and not from tolower, so a character the set
// has no rule for throws Unreadable here, before the token is classified.
std::string downcase(const ItalianWords* words, const std::string& text) {
    return join(run_rules(*words->downcase, lts_letters(text)));
}

// Feature 0 is the first value after the phone's name in the phone set, "+" for a vowel. A phone
// the set does not list gives "0" and so counts as no vowel.
int has_vowel_phone(const ItalianWords* words, const ItalianSyllable& syllable) {
    for (const std::string& phone : syllable.phones)
        if (italian_phone_feature(words, phone, 0) == "+") return 1;
    return 0;
}

// Where the rules stop, so does Festival's analysis of the token.
ItalianLexiconEntry letter_to_sound(const ItalianWords* words, const std::string& word) {
    ItalianLexiconEntry entry{word, "nil", {}};
    if (!italian_lts_apply(&words->lts, word, &entry.syllables)) throw Unreadable{};
    return entry;
}

// The "italian" lexicon: its additions, its compiled entries (of which the packer left out the
// syllables that the letter-to-sound rules give), its letter-to-sound rules.
ItalianLexiconEntry lexicon_lookup(const ItalianWords* words, const std::string& word) {
    // The additions come first, so an added word hides the compiled entry of the same name. The
    // list under a word has at least one entry, as italian_words_open creates it only to insert
    // into it, and its front is the addition read last.
    const auto added = words->addenda.find(word);
    if (added != words->addenda.end()) return italian_lexicon_entry(added->second.front());
    ItalianLexiconEntry entry;
    const ItalianLexiconFound found = italian_lexicon_find(&words->lexicon, word, &entry);
    if (found == ITALIAN_LEXICON_FOUND) return entry;
    // The packer dropped these syllables because the rules give the same ones, but the part of
    // speech is stored and must be kept: returning letter_to_sound's whole entry would replace it
    // with "nil".
    if (found == ITALIAN_LEXICON_RULED) {
        entry.syllables = letter_to_sound(words, word).syllables;
        return entry;
    }
    return letter_to_sound(words, word);
}

// pre_lex_function (italian_lexicon.scm): a number word brings its transcription ("tre -T ((t r E1)
// 1)"); a word with an apostrophe inside is looked up in its two parts, a part without a vowel joined
// to the syllable after it.
ItalianLexiconEntry pre_lexicon(const ItalianWords* words, const std::string& word) {
    // This must come before the downcasing: the transcription holds phones whose case matters,
    // such as "E1", and lowering them would name other phones.
    if (word.find(" -T") != std::string::npos) {
        // The transcription is a run of syllables without a list around it; the added parentheses
        // make it one form, which is what italian_lexicon_syllables takes.
        const std::string transcription = "(" + after(word, " -T ") + ")";
        const std::vector<Sexp> forms = sexp_parse(transcription.data(), transcription.size());
        if (forms.size() != 1) damaged();
        return ItalianLexiconEntry{before(word, " -T"), "N", italian_lexicon_syllables(forms[0])};
    }
    const std::string down = downcase(words, word);
    const std::size_t apostrophe = down.find('\'');
    // An apostrophe at either end does not split the word, as one of the parts would be empty or
    // the apostrophe alone. Only the first apostrophe counts.
    if (apostrophe != std::string::npos && apostrophe > 0 && apostrophe + 1 < down.size()) {
        // The first part keeps its apostrophe: "dell'arte" is looked up as "dell'" and "arte". If
        // the letter rules have to read "dell'", the closing apostrophe makes italian_lts_apply
        // skip the stress rules, so the part gets no stress from them.
        const ItalianLexiconEntry first = lexicon_lookup(words, down.substr(0, apostrophe + 1));
        const ItalianLexiconEntry second = lexicon_lookup(words, down.substr(apostrophe + 1));
        std::vector<ItalianSyllable> all = first.syllables;
        all.insert(all.end(), second.syllables.begin(), second.syllables.end());
        std::vector<ItalianSyllable> joined;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // For "l'arte" the first part may yield a syllable with only a consonant. It is put in
            // front of the next syllable's phones and takes that syllable's stress, and the extra
            // ++i steps over the syllable used up. A last syllable without a vowel has nothing
            // after it and stays as it is.
            if (!has_vowel_phone(words, all[i]) && i + 1 < all.size()) {
                ItalianSyllable merged{all[i].phones, all[i + 1].stress};
                merged.phones.insert(merged.phones.end(), all[i + 1].phones.begin(), all[i + 1].phones.end());
                joined.push_back(merged);
                ++i;
            } else {
                joined.push_back(all[i]);
            }
        }
        // The part of speech is that of the word after the apostrophe, while italian_words_read
        // takes the function-word class from the part before it.
        return ItalianLexiconEntry{down, second.pos, joined};
    }
    return lexicon_lookup(words, down);
}

// ---- numbers (italian_token.scm) ----

using Digits = std::vector<std::string>;

// The transcribed word of a spelling function: the `occurrence`-th time the function names it.
std::string number_word(const ItalianWords* words, const char* function, const std::string& word, int occurrence = 0) {
    // The keys are "N", "O", "L" and "T", filled by italian_words_open from the four spelling
    // functions. The result has the form "name -T transcription", which pre_lexicon later takes
    // apart.
    const auto found = words->numbers.find(function);
    if (found == words->numbers.end()) damaged();
    // The count goes down only on a matching name, since && stops before it otherwise. A function
    // may name a word more than once with different transcriptions: occurrence 0 of "venti" serves
    // 20 in cardinal, occurrence 1 the "venti" inside 23.
    for (const auto& [name, transcription] : found->second)
        if (name == word && occurrence-- == 0) return name + " -T " + transcription;
    damaged();
}

// un_str_num: two transcribed words as one ("venti" and "tre" as "ventitre").
std::string joined_number(const std::string& first, const std::string& second) {
    // With "venti -T A" and "tre -T B" this gives "ventitre -T A B": the names run together and
    // the syllables of both follow one after the other under a single marker.
    return before(first, " -T") + before(second, " -T") + " -T " + after(first, " -T ") + " " + after(second, " -T ");
}

std::string concatenated(const std::vector<std::string>& list) { return join(list); }

// `from` must not exceed the size of the list, nor `count` in head; the callers check the length
// first.
Digits tail(const Digits& d, std::size_t from) { return Digits(d.begin() + static_cast<long>(from), d.end()); }
Digits head(const Digits& d, std::size_t count) { return Digits(d.begin(), d.begin() + static_cast<long>(count)); }
// True for an empty list as well. The ordinals use it to see whether the rest after the thousands
// or millions adds any words.
bool all_zero(const Digits& d) {
    return std::all_of(d.begin(), d.end(), [](const std::string& s) { return s == "0"; });
}
void append(std::vector<std::string>* to, const std::vector<std::string>& from) { to->insert(to->end(), from.begin(), from.end()); }

// The words italian_token.scm's spelling functions choose for each digit, by their branches; what
// each sounds like is taken from the packed functions (number_word), never written here.
const char* const UNITS[] = {"zero", "uno", "due", "tre", "quattro", "cinque", "sei", "sette", "otto", "nove"};
// Indexed by the second digit of a number whose first digit is 1: 17 takes TEENS[7],
// "diciassette".
const char* const TEENS[] = {"dieci", "undici", "dodici", "tredici", "quattordici",
                             "quindici", "sedici", "diciassette", "diciotto", "diciannove"};
// The first two places are empty because they are not reached: a leading 0 is stripped and a
// leading 1 goes to the teens before any of the tables of tens is read.
const char* const TENS[] = {"", "", "venti", "trenta", "quaranta", "cinquanta", "sessanta", "settanta", "ottanta", "novanta"};
// Before "uno" and "otto" the ten loses its last vowel ("ventuno", not "ventiuno"), so
// joined_number cannot build these words. They are whole words here and in the tables for eight
// below.
const char* const TENS_ONE[] = {"", "", "ventuno", "trentuno", "quarantuno", "cinquantuno",
                                "sessantuno", "settantuno", "ottantuno", "novantuno"};
const char* const TENS_EIGHT[] = {"", "", "ventotto", "trentotto", "quarantotto", "cinquantotto",
                                  "sessantotto", "settantotto", "ottantotto", "novantotto"};
const char* const ORDINAL_UNITS[] = {"zeresimo", "primo", "secondo", "terzo", "quarto",
                                     "quinto", "sesto", "settimo", "ottavo", "nono"};
const char* const ORDINAL_TEENS[] = {"decimo", "undicesimo", "dodicesimo", "tredicesimo", "quattordicesimo",
                                     "quindicesimo", "sedicesimo", "diciassettesimo", "diciottesimo", "diciannovesimo"};
const char* const ORDINAL_TENS[] = {"", "", "ventesimo", "trentesimo", "quarantesimo", "cinquantesimo",
                                    "sessantesimo", "settantesimo", "ottantesimo", "novantesimo"};
const char* const ORDINAL_TENS_ONE[] = {"", "", "ventunesimo", "trentunesimo", "quarantunesimo", "cinquantunesimo",
                                        "sessantunesimo", "settantunesimo", "ottantunesimo", "novantunesimo"};
const char* const ORDINAL_TENS_EIGHT[] = {"", "", "ventottesimo", "trentottesimo", "quarantottesimo",
                                          "cinquantottesimo", "sessantottesimo", "settantottesimo",
                                          "ottantottesimo", "novantottesimo"};
// The endings as they are joined to a ten: 23 with an ordinal mark is "venti" and "treesimo",
// "ventitreesimo". A third alone is "terzo", from ORDINAL_UNITS.
const char* const LAST_ORDINALS[] = {"zeresimo", "unesimo", "duesimo", "treesimo", "quattresimo",
                                     "cinquesimo", "seiesimo", "settesimo", "ottesimo", "novesimo"};

// Gives -1 for whatever is not one ASCII digit, including the marker "oRd" and symbols of several
// letters. The value must be checked before it is used as an index into the tables.
int digit(const std::string& s) { return s.size() == 1 && is_digit(s[0]) ? s[0] - '0' : -1; }

std::vector<std::string> cardinal(const ItalianWords* words, const Digits& d);

// last_ordinal: the ordinal ending of a last digit ("tre" in "ventitreesimo").
std::vector<std::string> last_ordinal(const ItalianWords* words, const Digits& d) {
    if (d.empty()) return {};
    if (d[0] == "0") return last_ordinal(words, tail(d, 1));
    if (d.size() == 1) return {digit(d[0]) < 0 ? "equis" : number_word(words, "L", LAST_ORDINALS[digit(d[0])])};
    return {};
}

// italian_num_token_normal.
std::vector<std::string> cardinal(const ItalianWords* words, const Digits& d) {
    const std::size_t l = d.size();
    if (l == 0) return {};
    // Leading zeros are dropped one at a time, so 007 is read as 7 and a list of zeros ends as no
    // words. The larger branches rely on this: 2000 is "due", "mila" and nothing for the "000"
    // that is left.
    if (d[0] == "0") return cardinal(words, tail(d, 1));
    const int first = digit(d[0]);
    if (first < 0) return {"equis"};
    if (l == 1) return {number_word(words, "N", UNITS[first])};
    if (l == 2) {
        const int second = digit(d[1]);
        if (second < 0) return {};
        // The order of these tests matters: the teens, the round tens and the endings in 1 and 8
        // have words of their own, and only what remains, such as 23 or 47, can be joined from
        // two.
        if (first == 1) return {number_word(words, "N", TEENS[second])};
        if (second == 0) return {number_word(words, "N", TENS[first], 0)};
        if (second == 1) return {number_word(words, "N", TENS_ONE[first])};
        if (second == 8) return {number_word(words, "N", TENS_EIGHT[first])};
        // The second digit is 2 to 7 or 9 here, so the inner call returns exactly one word and
        // there is a single transcription to join.
        return {joined_number(number_word(words, "N", TENS[first], 1), concatenated(cardinal(words, tail(d, 1))))};
    }
    std::vector<std::string> out;
    if (l == 3) {
        // A hundred is "cento" without "uno" before it, while 250 gives "due", "cento",
        // "cinquanta".
        if (first != 1) append(&out, cardinal(words, head(d, 1)));
        out.push_back(number_word(words, "N", "cento"));
        append(&out, cardinal(words, tail(d, 1)));
        return out;
    }
    if (l < 7) {
        const Digits thousands = head(d, l - 3);
        // Only the numbers 1000 to 1999 take "mille". The length test keeps 21000 out of this
        // branch although its thousands also end in 1: it is "ventuno", "mila".
        if (l == 4 && thousands.back() == "1") {
            out.push_back(number_word(words, "N", "mille"));
        } else {
            append(&out, cardinal(words, thousands));
            out.push_back(number_word(words, "N", "mila"));
        }
        append(&out, cardinal(words, tail(d, l - 3)));
        return out;
    }
    if (l < 10) {
        const Digits millions = head(d, l - 6);
        // Here the singular needs "un" before it, unlike "mille": 1000000 is "un", "milione", and
        // 2500000 is "due", "milioni", "cinque", "cento", "mila".
        if (l == 7 && millions.back() == "1") {
            out.push_back(number_word(words, "N", "un"));
            out.push_back(number_word(words, "N", "milione"));
        } else {
            append(&out, cardinal(words, millions));
            out.push_back(number_word(words, "N", "milioni"));
        }
        append(&out, cardinal(words, tail(d, l - 6)));
        return out;
    }
    // Festival reads 10 to 12 digits as thousands of millions ("tremilatrecento milioni"); Italian
    // counts them in miliardi, which its lexicon knows.
    if (l < 13) {
        const Digits billions = head(d, l - 9);
        if (l == 10 && billions.back() == "1") {
            out.push_back(number_word(words, "N", "un"));
            // Pushed without a transcription, as are "miliardi" and the words for numbers that are
            // too long. pre_lexicon then looks them up like ordinary words of the text.
            out.push_back("miliardo");
        } else {
            append(&out, cardinal(words, billions));
            out.push_back("miliardi");
        }
        append(&out, cardinal(words, tail(d, l - 9)));
        return out;
    }
    // Reached with 13 digits or more once the leading zeros are gone; the digits themselves are
    // not spelled.
    return {"un", "numero", "davvero", "esagerato"};
}

// italian_num_token_ordinal.
std::vector<std::string> ordinal(const ItalianWords* words, const Digits& d) {
    const std::size_t l = d.size();
    if (l == 0) return {};
    // As in cardinal, zeros at the front add nothing, so the part after the hundreds or thousands
    // can be passed on as it stands: 105 as an ordinal is "cento" and then the ordinal of "05",
    // "quinto".
    if (d[0] == "0") return ordinal(words, tail(d, 1));
    const int first = digit(d[0]);
    if (first < 0) return {"equis"};
    if (l == 1) return {number_word(words, "O", ORDINAL_UNITS[first])};
    if (l == 2) {
        const int second = digit(d[1]);
        if (second < 0) return {};
        if (first == 1) return {number_word(words, "O", ORDINAL_TEENS[second])};
        if (second == 0) return {number_word(words, "O", ORDINAL_TENS[first])};
        if (second == 1) return {number_word(words, "O", ORDINAL_TENS_ONE[first])};
        if (second == 8) return {number_word(words, "O", ORDINAL_TENS_EIGHT[first])};
        // Only the second half takes the ordinal ending; the ten keeps its cardinal form, though
        // its transcription is the one the ordinal function gives.
        return {joined_number(number_word(words, "O", TENS[first]), concatenated(last_ordinal(words, tail(d, 1))))};
    }
    std::vector<std::string> out;
    if (l == 3) {
        // Round hundreds carry the ordinal ending on the hundred itself: 100 is "centesimo" and
        // 200 "due", "centesimo". Otherwise "cento" stays cardinal and the ending falls on the
        // rest: 123 is "cento", "ventitreesimo".
        if (first == 1 && d[1] == "0" && d[2] == "0") {
            out.push_back(number_word(words, "O", "centesimo"));
        } else if (first == 1) {
            out.push_back(number_word(words, "O", "cento"));
        } else if (d[1] == "0" && d[2] == "0") {
            append(&out, cardinal(words, head(d, 1)));
            out.push_back(number_word(words, "O", "centesimo"));
            return out;
        } else {
            append(&out, cardinal(words, head(d, 1)));
            out.push_back(number_word(words, "O", "cento"));
        }
        append(&out, ordinal(words, tail(d, 1)));
        return out;
    }
    if (l < 7) {
        const Digits thousands = head(d, l - 3);
        const Digits rest = tail(d, l - 3);
        // The ending goes on the thousands only when nothing follows them: 1000 is "millesimo" and
        // 3000 "tre", "millesimo", but 1002 is "mille", "secondo". For a round number the ordinal
        // of the rest, added below, is empty.
        if (l == 4 && thousands.back() == "1" && all_zero(rest)) {
            out.push_back(number_word(words, "O", "millesimo"));
        } else if (l == 4 && thousands.back() == "1") {
            out.push_back(number_word(words, "O", "mille"));
        } else if (all_zero(rest)) {
            append(&out, cardinal(words, thousands));
            out.push_back(number_word(words, "O", "millesimo"));
        } else {
            append(&out, cardinal(words, thousands));
            out.push_back(number_word(words, "O", "mila"));
        }
        append(&out, ordinal(words, rest));
        return out;
    }
    if (l < 13) {
        const Digits millions = head(d, l - 6);
        const Digits rest = tail(d, l - 6);
        // The millions follow the same pattern with "un" kept in the singular: 1000000 is "un",
        // "milionesimo" and 1000003 "un", "milione", "terzo".
        if (l == 7 && millions.back() == "1" && all_zero(rest)) {
            out.push_back(number_word(words, "O", "un"));
            out.push_back(number_word(words, "O", "milionesimo"));
        } else if (l == 7 && all_zero(rest)) {
            append(&out, cardinal(words, millions));
            out.push_back(number_word(words, "O", "milionesimo"));
        } else if (l == 7 && millions.back() == "1") {
            out.push_back(number_word(words, "O", "un"));
            out.push_back(number_word(words, "O", "milione"));
        } else {
            append(&out, cardinal(words, millions));
            out.push_back(number_word(words, "O", "milioni"));
        }
        append(&out, ordinal(words, rest));
        return out;
    }
    return {"un", "numero", "davvero", "esageratesimo"};
}

// italian_number_from_digits_token: digits, with "oRd" after them for an ordinal.
std::vector<std::string> number_words(const ItalianWords* words, const Digits& d) {
    if (!d.empty() && d.back() == "oRd") {
        // A zero has to be caught here because ordinal strips it and would return no words; the
        // same goes for the lone "0" and cardinal below.
        if (d.size() == 2 && d[0] == "0") return {number_word(words, "T", "zeresimo")};
        return ordinal(words, head(d, d.size() - 1));
    }
    if (d.size() == 1 && d[0] == "0") return {number_word(words, "T", "zero")};
    return cardinal(words, d);
}

// mangia_numeri_token: the time, date and telephone rules, then each run of digits spelled.
std::vector<std::string> read_numbers(const ItalianWords* words, const std::string& text) {
    std::vector<std::string> symbols = lts_letters(text);
    // The three sets run in turn, each on the symbols the one before produced, so their order in
    // words->times is part of the result.
    for (const LtsRuleset* rules : words->times) symbols = run_rules(*rules, symbols);
    std::vector<std::string> out;
    Digits number;
    for (const std::string& symbol : symbols) {
        // The marker "oRd" is gathered with the digits so that number_words finds it at the end of
        // the run and chooses the ordinal. Any other symbol closes the run and becomes a word of
        // its own.
        if (digit(symbol) >= 0 || symbol == "oRd") {
            number.push_back(symbol);
            continue;
        }
        if (!number.empty()) append(&out, number_words(words, number));
        number.clear();
        out.push_back(symbol);
    }
    // A number at the end of the text has no symbol after it to close it, so its run is spelled
    // here.
    if (!number.empty()) append(&out, number_words(words, number));
    return out;
}

// Festival reads "1.250" as "uno punto duecentocinquanta" and "1.000.000" as "uno punto punto": the
// Italian thousands separator is read as one, the groups of three digits joined.
std::string without_thousands_dots(const std::string& name) {
    std::size_t i = 0;
    while (i < name.size() && is_digit(name[i])) ++i;
    // A number grouped in thousands starts with one to three digits, so "1234.567" is left alone,
    // as is a name that does not begin with a digit.
    if (i == 0 || i > 3) return name;
    int groups = 0;
    std::string joined = name.substr(0, i);
    // A group is a dot and exactly three digits: in "1.250" the loop takes ".250" and the result
    // is "1250", while "3.14" and "1.2345" do not match and keep their dot.
    while (i + 3 < name.size() && name[i] == '.' && is_digit(name[i + 1]) && is_digit(name[i + 2]) &&
           is_digit(name[i + 3]) && (i + 4 == name.size() || !is_digit(name[i + 4]))) {
        joined += name.substr(i + 1, 3);
        i += 4;
        ++groups;
    }
    // Past the groups only the end or a decimal comma is accepted: "1.000.000,5" becomes
    // "1000000,5". Anything else gives back the name untouched, not half joined.
    if (groups == 0 || (i < name.size() && name[i] != ',')) return name;
    return joined + name.substr(i);
}

// mangia_www.
std::vector<std::string> read_address(const ItalianWords* words, std::string text) {
    std::vector<std::string> out;
    auto piece = [&](const std::string& atom) {
        // A piece that can be pronounced stays one word. One with digits or without a vowel goes
        // through the number rules, which leave its letters as separate symbols. "www" is
        // excepted, having no vowel but being looked up as a word.
        if (has_digit(atom) || (!has_vowel(atom) && atom != "www")) append(&out, read_numbers(words, atom));
        else out.push_back(atom);
    };
    for (std::size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.')) {
        piece(text.substr(0, dot));
        out.push_back(".");
        text = text.substr(dot + 1);
    }
    piece(text);
    return out;
}

// mangia_acronimi: an abbreviation the lexicon knows (a.C., d.C.), or its letters one by one.
std::vector<std::string> read_acronym(const ItalianWords* words, std::string text) {
    std::string letters;
    for (const char c : text)
        if (c != '.') letters += c;
    // The letters without their dots are tried as one word first: "a.c" is looked up as "ac". If
    // its entry has the part of speech "ACR", that single word is returned, and italian_words_read
    // finds the same entry again for its syllables.
    if (pre_lexicon(words, letters).pos == "ACR") return {letters};
    std::vector<std::string> out;
    auto piece = [&](const std::string& atom) {
        if (has_digit(atom)) append(&out, read_numbers(words, atom));
        else out.push_back(atom);
    };
    for (std::size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.')) {
        piece(text.substr(0, dot));
        text = text.substr(dot + 1);
    }
    piece(text);
    return out;
}

// "\([a-z]\(\.\)\)+[a-z]": letters with one dot between each two.
bool is_acronym(const std::string& s) {
    // Letters and single dots in turn, starting and ending with a letter, make an odd length of at
    // least 3. Capitals do not match, so the name has to be in lower case already.
    if (s.size() < 3 || s.size() % 2 == 0) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i % 2 == 0 ? !(s[i] >= 'a' && s[i] <= 'z') : s[i] != '.') return false;
    return true;
}

// The ranges of "[!-&]", "[(-/]", "[:-@]", "[[-_]", "[{-~]" and "[°ø]".
bool has_symbol(const std::string& s) {
    for (const char ch : s) {
        // The cast is needed for the last two tests, since a char may be signed and 0xb0 would
        // then be negative. The apostrophe falls between the first two ranges and is not a symbol,
        // but the hyphen and the dot are.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '!' && c <= '&') || (c >= '(' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '_') ||
            (c >= '{' && c <= '~') || c == 0xb0 || c == 0xf8)
            return true;
    }
    return false;
}

// Festival's "°" and "^" mark an ordinal; "º" (masculine) and "ª" (feminine), which stop its analysis,
// are read as they are meant.
std::string ordinal_marks(const std::string& name, bool* feminine) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Only a sign right after a digit is changed, so "2ª" and "2º" both become "2°" and the
        // rules see one mark. The flag keeps the gender that this loses; it is set here but not
        // cleared, so the caller starts it at false.
        if ((c == 0xaa || c == 0xba) && i > 0 && is_digit(name[i - 1])) {
            out += '\xb0';
            if (c == 0xaa) *feminine = true;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The feminine of a transcribed ordinal: its last vowel "o" as "a" ("seconda").
std::string feminine_of(const std::string& word) {
    const std::size_t o = word.rfind(" o)");
    const std::size_t name_end = word.find(" -T");
    // Both halves must end in "o" for a change to be made, the name and its transcription, so they
    // cannot disagree. A word without " -T", or one with another ending, comes back as it was.
    if (o == std::string::npos || name_end == std::string::npos || name_end == 0 || word[name_end - 1] != 'o')
        return word;
    std::string out = word;
    // One character replaces another, so no position shifts and the spelling and the sound can be
    // changed one after the other.
    out[name_end - 1] = 'a';
    out[out.rfind(" o)") + 1] = 'a';
    return out;
}

// italian_token_to_words.
std::vector<std::string> token_words(const ItalianWords* words, const std::string& given) {
    bool feminine = false;
    const std::string name = ordinal_marks(given, &feminine);
    // The tests that follow go from the special to the general, and the first that fits decides.
    // An address comes first, as its dots and digits would otherwise send it to the later
    // branches.
    if (name.size() >= 4 && name.compare(0, 4, "www.") == 0) return read_address(words, downcase(words, name));
    const std::string down = downcase(words, name);
    if (is_acronym(down)) return read_acronym(words, down);
    if (has_digit(name)) {
        std::vector<std::string> out;
        // Festival's number rules stop on "50%", and its reading drops the sign: it is said, as its
        // lexicon says "%".
        if (name.size() > 1 && name.back() == '%' && is_digit(name[name.size() - 2])) {
            out = read_numbers(words, downcase(words, without_thousands_dots(name.substr(0, name.size() - 1))));
            out.push_back("%");
            return out;
        }
        const std::size_t dash = name.find('-');
        const std::size_t apostrophe = name.find('\'');
        // A hyphen at the start or end does not split the number. Each side is cleaned and read by
        // itself, so the runs of digits of "1990-95" cannot meet and become one number.
        if (dash != std::string::npos && dash > 0 && dash + 1 < name.size()) {
            out = read_numbers(words, downcase(words, without_thousands_dots(name.substr(0, dash))));
            append(&out, read_numbers(words, downcase(words, without_thousands_dots(name.substr(dash + 1)))));
        } else if (apostrophe != std::string::npos && apostrophe > 0 && apostrophe + 1 < name.size()) {
            // The part before the apostrophe stays a word with its apostrophe: "l'8" gives "l'"
            // and the words for 8.
            out.push_back(name.substr(0, apostrophe + 1));
            append(&out, read_numbers(words, downcase(words, without_thousands_dots(name.substr(apostrophe + 1)))));
        } else {
            out = read_numbers(words, downcase(words, without_thousands_dots(name)));
        }
        // The ordinal ending is on the last word, so only that one changes: "21ª" ends in
        // "ventunesima".
        if (feminine && !out.empty()) out.back() = feminine_of(out.back());
        return out;
    }
    // What cannot be pronounced is spelled: each symbol the downcase rules give becomes a word, so
    // "tv" is read as "t" and "v".
    if (!has_vowel(down)) return run_rules(*words->downcase, lts_letters(name));
    const std::size_t dash = name.find('-');
    if (dash != std::string::npos && dash > 0 && dash + 1 < name.size())
        return {downcase(words, name.substr(0, dash)), downcase(words, name.substr(dash + 1))};
    // This has to stay after the hyphen test, as has_symbol also matches a hyphen: a compound of
    // two words would otherwise be spelled out letter by letter.
    if (has_symbol(name)) return run_rules(*words->downcase, lts_letters(name));
    return {down};
}

// The text is compared with a token's name after the tokenizer has taken the closing punctuation
// off, so a dot inside, as in "sig.ra", stays in it and a final one is looked for in the
// punctuation.
struct Abbreviation {
    const char* text;   // in lower case, without its closing dot
    const char* words;  // what it stands for
    int         dotted; // 1: only with its dot ("sig."), 0: as it is ("km", "sig.ra")
};

// Titles, references and units that Festival's analysis reads as a word of their letters ("sig",
// "dott") or letter by letter ("sig.ra", "km"): read as what they stand for.
const Abbreviation ABBREVIATIONS[] = {
    {"sig", "signor", 1},          {"sigg", "signori", 1},         {"sig.ra", "signora", 0},
    {"dott", "dottor", 1},         {"dott.ssa", "dottoressa", 0},  {"prof", "professor", 1},
    {"prof.ssa", "professoressa", 0}, {"ing", "ingegner", 1},      {"avv", "avvocato", 1},
    {"on", "onorevole", 1},        {"pag", "pagina", 1},           {"tel", "telefono", 1},
    {"art", "articolo", 1},        {"cap", "capitolo", 1},         {"vol", "volume", 1},
    {"cfr", "confronta", 1},       {"p.es", "per esempio", 0},     {"km", "chilometri", 0},
    {"kg", "chilogrammi", 0},      {"cm", "centimetri", 0},        {"mm", "millimetri", 0},
};

// A dotted entry needs the dot to come first in the punctuation: "Sig" with "." is "signor", while
// "art" followed by a comma stays an ordinary word. Case is ignored for ASCII letters only, which
// is all the table holds.
const Abbreviation* abbreviation_of(const std::string& name, const std::string& punc) {
    std::string lower;
    for (const char c : name) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (const Abbreviation& a : ABBREVIATIONS)
        if (lower == a.text && (!a.dotted || punc[0] == '.')) return &a;
    return nullptr;
}

// italian_fw_gpos: the class of a function word, "content" for the others.
std::string function_word(const ItalianWords* words, const std::string& name) {
    // The comparison is exact, capitals included, and the first class that lists the word wins, so
    // the order of the classes counts.
    for (const auto& [cls, members] : words->function_words)
        if (std::find(members.begin(), members.end(), name) != members.end()) return cls;
    return "content";
}

// The name has at least one character. Where a run has no closing marks punc is "0", while prepunc
// is then the empty string.
struct Token {
    std::string name, punc, prepunc;
};

// Festival's tokenizer with the voices' settings: runs between spaces, their leading
// prepunctuation and trailing punctuation taken off (a run keeps at least one character).
std::vector<Token> tokens_of(const std::string& text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        const std::string run = text.substr(start, i - start);
        // Both loops stop short of the last character left, so a run of marks still gives a name:
        // "..." becomes "." with the punctuation "..". For "(ciao)," the name is "ciao", prepunc
        // "(" and punc "),".
        std::size_t pre = 0;
        while (pre + 1 < run.size() && is_prepunctuation(run[pre])) ++pre;
        std::size_t last = run.size() - 1;
        while (last > pre && is_punctuation(run[last])) --last;
        const std::string punc = run.substr(last + 1);
        tokens.push_back(Token{run.substr(pre, last + 1 - pre), punc.empty() ? ZERO : punc, run.substr(0, pre)});
    }
    return tokens;
}

// Walks the function's body depth first and keeps the strings with a transcription in the order
// they stand, repeats included. number_word counts on both when it asks for a later occurrence of
// a name.
void collect_numbers(const Sexp& sexp, std::vector<std::pair<std::string, std::string>>* out) {
    if (sexp.kind == SEXP_STRING) {
        const std::size_t at = sexp.text.find(" -T ");
        if (at != std::string::npos) out->emplace_back(sexp.text.substr(0, at), sexp.text.substr(at + 4));
        return;
    }
    for (const Sexp& item : sexp.items) collect_numbers(item, out);
}

}  // namespace

// The dot that belongs to an abbreviation is not the end of a sentence: "sig." leaves "0", and
// "sig.," leaves ",". For other names the punctuation is unchanged.
std::string italian_punctuation_after(const std::string& name, const std::string& punc) {
    if (abbreviation_of(name, punc) == nullptr || punc[0] != '.') return punc;
    return punc.size() > 1 ? punc.substr(1) : ZERO;
}

// The reference points into words->phones or to ZERO, so it holds as long as the record lives and
// its phones are not changed. An index out of range, negative ones included, gives "0".
const std::string& italian_phone_feature(const ItalianWords* words, const std::string& phone, int feature) {
    for (const ItalianPhone& p : words->phones)
        if (p.name == phone)
            return feature >= 0 && static_cast<std::size_t>(feature) < p.features.size() ? p.features[static_cast<std::size_t>(feature)] : ZERO;
    return ZERO;
}

void italian_words_open(ItalianWords* words, const std::vector<Sexp>& prosody) {
    // The rule sets must be loaded first and not added to afterwards: downcase and times point at
    // elements of the vector lts.rulesets, which move if it grows.
    italian_lts_open(&words->lts, ITALIAN_RULES, sizeof ITALIAN_RULES - 1);
    const LtsRuleset* down = italian_lts_ruleset(&words->lts, "italian_downcase");
    const char* const time_names[] = {"ora_data_tel_token", "ora_data_tel2_token", "ora_data_tel3_token"};
    if (down == nullptr) damaged();
    words->downcase = down;
    for (int i = 0; i < 3; ++i) {
        words->times[i] = italian_lts_ruleset(&words->lts, time_names[i]);
        if (words->times[i] == nullptr) damaged();
    }

    for (const Sexp& form : sexp_parse(ITALIAN_ADDENDA, sizeof ITALIAN_ADDENDA - 1)) {
        if (form.kind != SEXP_LIST || form.items.size() != 2) damaged();
        const Sexp* entry = &form.items[1];
        // The entry may be written with or without its quote; either way `entry` ends on the list
        // that starts with the word.
        if (entry->kind == SEXP_LIST && entry->items.size() == 2 && sexp_is(entry->items[0], "quote")) entry = &entry->items[1];
        if (entry->kind != SEXP_LIST || entry->items.empty()) damaged();
        auto& list = words->addenda[entry->items[0].text];
        // Put in front, so that of several additions for one word the last in the data is the one
        // lexicon_lookup takes.
        list.insert(list.begin(), *entry);
    }
    // The size comes from the array and not from a search for its end, as the packed bytes hold
    // binary offsets and may have NUL among them.
    if (!italian_lexicon_open(&words->lexicon, reinterpret_cast<const unsigned char*>(ITALIAN_LEXICON),
                              sizeof ITALIAN_LEXICON - 1))
        damaged();

    const std::vector<Sexp> number_forms = sexp_parse(ITALIAN_NUMBERS, sizeof ITALIAN_NUMBERS - 1);
    // The short keys keep the functions apart, since the same word can be transcribed differently
    // in each: "cento" is asked for under "N" in a cardinal and under "O" in an ordinal.
    const std::pair<const char*, const char*> functions[] = {{"N", "italian_num_token_normal"},
                                                             {"O", "italian_num_token_ordinal"},
                                                             {"L", "last_ordinal"},
                                                             {"T", "italian_number_from_digits_token"}};
    for (const auto& [key, name] : functions) {
        const Sexp* form = sexp_find(number_forms, "define", name);
        if (form == nullptr) damaged();
        collect_numbers(*form, &words->numbers[key]);
    }

    const Sexp* guess = sexp_value(prosody, "italian_guess_pos");
    if (guess == nullptr || guess->kind != SEXP_LIST) damaged();
    // Each class is a list of its name followed by its words. They are kept in their order, as
    // function_word stops at the first match.
    for (const Sexp& cls : guess->items) {
        if (cls.kind != SEXP_LIST || cls.items.empty()) damaged();
        std::vector<std::string> members;
        for (std::size_t i = 1; i < cls.items.size(); ++i) members.push_back(cls.items[i].text);
        words->function_words.emplace_back(cls.items[0].text, members);
    }
    const Sexp* phoneset = sexp_find(prosody, "defPhoneSet", "italian");
    // The fourth item of the phone set is the list of phones, each a name followed by its feature
    // values. The values are kept by position only, which is what the index in
    // italian_phone_feature refers to.
    if (phoneset == nullptr || phoneset->items.size() < 4 || phoneset->items[3].kind != SEXP_LIST) damaged();
    for (const Sexp& phone : phoneset->items[3].items) {
        if (phone.kind != SEXP_LIST || phone.items.empty()) damaged();
        ItalianPhone made{phone.items[0].text, {}};
        for (std::size_t i = 1; i < phone.items.size(); ++i) made.features.push_back(phone.items[i].text);
        words->phones.push_back(made);
    }
}

// Reads token by token and looks up each word as it is made. Returns 1 with the words in `out`, or
// 0 at the first token the rules cannot read, with its name in `failed`; `out` then still holds
// the words made before the stop. `failed` is not touched on success.
int italian_words_read(const ItalianWords* words, const std::string& text, std::vector<ItalianWord>* out,
                       std::string* failed) {
    out->clear();
    const std::vector<Token> tokens = tokens_of(text);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const Token& token = tokens[t];
        try {
            std::vector<std::string> names;
            std::string punc = token.punc;
            if (const Abbreviation* abbreviation = abbreviation_of(token.name, token.punc)) {
                // An abbreviation can stand for several words: "p.es" gives "per" and "esempio",
                // each looked up and added separately.
                for (std::string rest = abbreviation->words; !rest.empty();) {
                    const std::size_t space = rest.find(' ');
                    names.push_back(rest.substr(0, space));
                    rest = space == std::string::npos ? "" : rest.substr(space + 1);
                }
                punc = italian_punctuation_after(token.name, token.punc);
            } else {
                names = token_words(words, token.name);
                // Token_punct: an acronym's first dot is its own, not the sentence's.
                bool feminine = false;
                // The name is put through the same two steps as in token_words, so both agree on
                // what an acronym is; "a.C" is one only after the downcasing.
                if (is_acronym(downcase(words, ordinal_marks(token.name, &feminine)))) punc = after(punc, ".");
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string& raw = names[i];
                ItalianWord word;
                word.raw = raw;
                const bool last = i + 1 == names.size();
                // The marks belong to the token as a whole and go with its last word; the words
                // before it get "0", so no break is seen inside a number or an abbreviation.
                word.punc = last ? punc : ZERO;
                word.prepunc = last ? token.prepunc : ZERO;
                // The index counts from 0, and the words of one token share it, which tells them
                // from words of separate tokens.
                word.token = static_cast<int>(t);
                const std::size_t apostrophe = raw.find('\'');
                // A number word is left out because what follows its " -T" is transcription, not
                // spelling. For the others the test is the one pre_lexicon splits by.
                word.apostrophe = raw.find(" -T") == std::string::npos && apostrophe != std::string::npos &&
                                  apostrophe > 0 && apostrophe + 1 < raw.size();
                // With an apostrophe inside, the class is that of the first part, apostrophe
                // included: "l'amico" is looked up as "l'".
                word.fw = function_word(words, word.apostrophe ? raw.substr(0, apostrophe + 1) : raw);
                // The lookup needs the raw form, as a number word carries its syllables in it; the
                // name set below has lost them.
                const ItalianLexiconEntry entry = pre_lexicon(words, raw);
                word.name = raw.find(" -T") != std::string::npos ? before(raw, " -T") : raw;
                word.pos = entry.pos;
                word.syllables = entry.syllables;
                out->push_back(word);
            }
        } catch (const Unreadable&) {
            *failed = token.name;
            return 0;
        }
    }
    return 1;
}
