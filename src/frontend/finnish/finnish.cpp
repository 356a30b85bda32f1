// The Finnish analysis: Festival's Finnish front end (the voices' suopuhe.common files) in C++, from
// one sentence of Latin-1 text to the phones, durations and F0 targets it gives, over the data that
// the build packs from those files. The record owns its parsed data; nothing is read at run time.
#include "frontend/finnish/finnish.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "frontend/frontend.h"
#include "frontend/scheme/cart_tree.h"
#include "frontend/scheme/lts_rules.h"
#include "frontend/scheme/sexp.h"

#include "frontend/finnish_accent_data.inc"
#include "frontend/finnish_duration_data.inc"
#include "frontend/finnish_lex_data.inc"
#include "frontend/finnish_lts_data.inc"
#include "frontend/finnish_phones_data.inc"
#include "frontend/finnish_phrase_data.inc"
#include "frontend/finnish_voice_data.inc"

namespace {

// Each voice's diphone names, read from its group file by the build (sources.cmake).
struct IndexRow {
    const char* voice;
    const char* pairs;  // "left-right" names separated by single spaces
};
constexpr IndexRow INDEX_ROWS[] = {
#include "frontend/finnish_index.inc"
};

[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

struct Syllable {
    std::vector<std::string> phones;
    int                      stress;
};

// A lexical entry: the letters' entries of finnish_lex.scm, or what finnish_lts makes of a word.
struct Entry {
    std::string           pos;
    std::vector<Syllable> syllables;
};

struct PhoneFeatures {
    std::string              name;
    std::vector<std::string> values;  // in the order of FinnishData::feature_names
};

struct Duration {
    double mean;
    double deviation;
};

struct FinnishData {
    std::vector<Sexp> lts_forms, lex_forms, phone_forms, duration_forms, phrase_forms, accent_forms, voice_forms;
    LtsRuleset normalize, cv, unneeded;
    std::vector<std::string> feature_names;
    std::map<std::string, PhoneFeatures> phones;
    std::map<std::string, Entry> letters;
    std::vector<std::string> coord, cop, pron, function_words;
    std::map<std::string, Duration> durations;
    const Sexp* duration_tree;
    const Sexp* phrase_tree;
    const Sexp* accent_tree;
    std::vector<std::pair<std::string, std::string>> alternates;
    std::set<std::string> left_phones, right_phones;
    std::map<std::string, std::string> written_names;  // a segment's name to the name the voice knows
    double alpha, beta, f_min, f_max;
    double first_phrase;  // amplitude of the first phrase command
};

// ---------------------------------------------------------------- the packed data

const Sexp& unquoted(const Sexp& sexp) {
    if (sexp.kind == SEXP_LIST && sexp.items.size() == 2 && sexp_is(sexp.items[0], "quote")) return sexp.items[1];
    return sexp;
}

const Sexp& value_of(const std::vector<Sexp>& forms, const char* name) {
    const Sexp* value = sexp_value(forms, name);
    if (value == nullptr) damaged();
    return unquoted(*value);
}

// The words of a word list of finnish_lex.scm: ((CLASS word ...) ...), every class's words.
std::vector<std::string> word_list(const std::vector<Sexp>& forms, const char* name) {
    std::vector<std::string> words;
    const Sexp& lists = value_of(forms, name);
    if (lists.kind != SEXP_LIST) damaged();
    for (const Sexp& list : lists.items) {
        if (list.kind != SEXP_LIST) damaged();
        for (std::size_t i = 1; i < list.items.size(); ++i) words.push_back(list.items[i].text);
    }
    return words;
}

bool listed(const std::vector<std::string>& words, const std::string& word) {
    for (const std::string& w : words)
        if (w == word) return true;
    return false;
}

// ((PHONES) STRESS) ... as finnish_lex.scm's entries write their syllables.
std::vector<Syllable> entry_syllables(const Sexp& list) {
    std::vector<Syllable> syllables;
    if (list.kind != SEXP_LIST) damaged();
    for (const Sexp& syllable : list.items) {
        if (syllable.kind != SEXP_LIST || syllable.items.size() != 2 || syllable.items[0].kind != SEXP_LIST) damaged();
        Syllable s{{}, static_cast<int>(sexp_number(syllable.items[1], 0))};
        for (const Sexp& phone : syllable.items[0].items) s.phones.push_back(phone.text);
        syllables.push_back(s);
    }
    return syllables;
}

// The form (define (NAME) ...) anywhere in the form (the voices' definitions sit inside an if).
const Sexp* find_define(const Sexp& form, const char* name) {
    if (form.kind != SEXP_LIST) return nullptr;
    if (form.items.size() >= 2 && sexp_is(form.items[0], "define") && form.items[1].kind == SEXP_LIST &&
        !form.items[1].items.empty() && sexp_is(form.items[1].items[0], name))
        return &form;
    for (const Sexp& item : form.items)
        if (const Sexp* found = find_define(item, name); found != nullptr) return found;
    return nullptr;
}

double set_in(const Sexp& body, const char* name) {
    const Sexp* value = sexp_setting(body, name);
    if (value == nullptr) damaged();
    return sexp_number(*value, NAN);
}

void load_voice(FinnishData* d, const char* voice) {
    const std::string define = std::string("voice_") + voice;
    const Sexp* body = nullptr;
    for (const Sexp& form : d->voice_forms)
        if ((body = find_define(form, define.c_str())) != nullptr) break;
    if (body == nullptr) fatal_error(1, "text2pho: no Finnish voice %s\n", voice);
    // hy_fi_mv_diphone.scm: the voice's own Fujisaki parameters, set when it is selected.
    d->alpha = set_in(*body, "*alpha*");
    d->beta = set_in(*body, "*beta*");
    d->f_min = set_in(*body, "*f_min*");
    d->f_max = set_in(*body, "*f_max*");
    if (!std::isfinite(d->alpha) || !std::isfinite(d->beta) || !std::isfinite(d->f_min) || !std::isfinite(d->f_max) ||
        d->beta == 0)
        damaged();
    // finnish_mv_int.scm, get_phrase_list: the female voice's first phrase command is the lower one.
    d->first_phrase = std::strcmp(voice, "suo_fi_lj_diphone") == 0 ? 0.4 : 0.6;
    // hy_fi_mv_diphone.scm: suopuhe_alternatives, the phone played where the index lacks one.
    const Sexp& alternates = value_of(d->voice_forms, "suopuhe_alternatives");
    if (alternates.kind != SEXP_LIST) damaged();
    for (const Sexp& pair : alternates.items) {
        if (pair.kind != SEXP_LIST || pair.items.size() < 2) damaged();
        d->alternates.emplace_back(pair.items[0].text, pair.items[1].text);
    }
    const IndexRow* row = nullptr;
    for (const IndexRow& r : INDEX_ROWS)
        if (std::strcmp(r.voice, voice) == 0) row = &r;
    if (row == nullptr) fatal_error(1, "text2pho: no Finnish voice %s\n", voice);
    for (const char* at = row->pairs; *at != '\0';) {
        const char* end = std::strchr(at, ' ');
        const std::string pair = end != nullptr ? std::string(at, end) : std::string(at);
        // The dash that parts the halves: the first one past the left name's first letter ("#-#", "-" is no phone).
        const std::size_t dash = pair.find('-', 1);
        if (dash == std::string::npos) damaged();
        d->left_phones.insert(pair.substr(0, dash));
        d->right_phones.insert(pair.substr(dash + 1));
        at = end != nullptr ? end + 1 : at + pair.size();
    }
}

void load_data(FinnishData* d, const char* voice) {
    d->lts_forms = sexp_parse(finnish_lts_data, sizeof finnish_lts_data - 1);
    d->lex_forms = sexp_parse(finnish_lex_data, sizeof finnish_lex_data - 1);
    d->phone_forms = sexp_parse(finnish_phones_data, sizeof finnish_phones_data - 1);
    d->duration_forms = sexp_parse(finnish_duration_data, sizeof finnish_duration_data - 1);
    d->phrase_forms = sexp_parse(finnish_phrase_data, sizeof finnish_phrase_data - 1);
    d->accent_forms = sexp_parse(finnish_accent_data, sizeof finnish_accent_data - 1);
    d->voice_forms = sexp_parse(finnish_voice_data, sizeof finnish_voice_data - 1);

    // finnish_lts.scm: the three rule sets that finnish_lts applies in turn.
    const Sexp* normalize = sexp_find(d->lts_forms, "lts.ruleset", "normalize");
    const Sexp* cv = sexp_find(d->lts_forms, "lts.ruleset", "finnish_cv");
    const Sexp* unneeded = sexp_find(d->lts_forms, "lts.ruleset", "remove_unneeded");
    if (normalize == nullptr || cv == nullptr || unneeded == nullptr) damaged();
    d->normalize = lts_ruleset_load(*normalize);
    d->cv = lts_ruleset_load(*cv);
    d->unneeded = lts_ruleset_load(*unneeded);

    // finnish_lex.scm: the letters' entries and the word lists that give a word its class.
    for (const Sexp& form : d->lex_forms) {
        if (form.kind != SEXP_LIST || form.items.size() != 2 || !sexp_is(form.items[0], "lex.add.entry")) continue;
        const Sexp& entry = unquoted(form.items[1]);
        if (entry.kind != SEXP_LIST || entry.items.size() != 3) damaged();
        d->letters[entry.items[0].text] = Entry{entry.items[1].text, entry_syllables(entry.items[2])};
    }
    d->coord = word_list(d->lex_forms, "finnish_guess_coord");
    d->cop = word_list(d->lex_forms, "finnish_guess_cop");
    d->pron = word_list(d->lex_forms, "finnish_guess_pron");
    d->function_words = word_list(d->lex_forms, "finnish_guess_pos");

    // finnish_phones.scm: (defPhoneSet finnish (FEATURES) (PHONES)).
    const Sexp* phoneset = sexp_find(d->phone_forms, "defPhoneSet", "finnish");
    if (phoneset == nullptr || phoneset->items.size() < 4 || phoneset->items[2].kind != SEXP_LIST ||
        phoneset->items[3].kind != SEXP_LIST)
        damaged();
    for (const Sexp& feature : phoneset->items[2].items) {
        if (feature.kind != SEXP_LIST || feature.items.empty()) damaged();
        d->feature_names.push_back(feature.items[0].text);
    }
    for (const Sexp& phone : phoneset->items[3].items) {
        if (phone.kind != SEXP_LIST || phone.items.size() != d->feature_names.size() + 1) damaged();
        PhoneFeatures p{phone.items[0].text, {}};
        for (std::size_t i = 1; i < phone.items.size(); ++i) p.values.push_back(phone.items[i].text);
        d->phones[p.name] = p;
    }

    // finnish_duration.scm: the means and deviations, and the tree of z-scores.
    const Sexp& durations = value_of(d->duration_forms, "hy_fi_mv2::phone_durs");
    if (durations.kind != SEXP_LIST) damaged();
    for (const Sexp& phone : durations.items) {
        if (phone.kind != SEXP_LIST || phone.items.size() != 3) damaged();
        d->durations[phone.items[0].text] = Duration{sexp_number(phone.items[1], NAN), sexp_number(phone.items[2], NAN)};
    }
    d->duration_tree = &value_of(d->duration_forms, "hy_fi_mv2::zdur_tree");
    d->phrase_tree = &value_of(d->phrase_forms, "finnish_phrase_cart_tree");
    d->accent_tree = &value_of(d->accent_forms, "finnish_accent_cart_tree");
    load_voice(d, voice);
}

// ---------------------------------------------------------------- phone names

// tools/text2pho.scm, text2pho_known: the name the index has on one side, else its alternate there.
std::string known(const FinnishData* d, const std::string& name, const std::set<std::string>& phones) {
    if (phones.count(name) > 0) return name;
    for (const auto& alternate : d->alternates)
        if (alternate.first == name) return phones.count(alternate.second) > 0 ? alternate.second : name;
    return name;
}

// tools/text2pho.scm, text2pho_name: "pau" for the silence, "RIGHT/LEFT" where the sides differ.
const std::string& written_name(FinnishData* d, const std::string& name) {
    auto found = d->written_names.find(name);
    if (found != d->written_names.end()) return found->second;
    const std::string left = known(d, name, d->left_phones), right = known(d, name, d->right_phones);
    std::string written = left == "#" && right == "#" ? "pau" : left == right ? left : right + "/" + left;
    return d->written_names.emplace(name, written).first->second;
}

// ---------------------------------------------------------------- tokens and words

struct Token {
    std::string              name, prepunctuation, punctuation, whitespace;  // whitespace: what came before it
    int                      index;    // the sentence's count of runs without a space
    std::vector<std::string> reading;  // the words of an abbreviation or an ordinal, read before the rest
};

// Festival's default tokenizer settings (token.scm): token.punctuation and token.prepunctuation.
constexpr const char* PUNCTUATION = "\"'`.,:;!?(){}[]";
constexpr const char* PREPUNCTUATION = "\"'`({[";

bool in(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Prepunctuation comes off the front, then punctuation off the end, each leaving one character at
// least, as Festival's tokenizer splits "..." into the name "." and the punctuation "..", and "'."
// into the prepunctuation "'" and the name ".".
std::vector<Token> tokenize(const char* text) {
    std::vector<Token> tokens;
    int index = 0;
    std::string whitespace;
    for (const char* at = text; *at != '\0';) {
        if (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') {
            whitespace += *at++;
            continue;
        }
        const char* end = at;
        while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
        std::string run(at, end);
        std::size_t first = 0;
        while (first + 1 < run.size() && in(PREPUNCTUATION, run[first])) ++first;
        std::size_t last = run.size();
        while (last > first + 1 && in(PUNCTUATION, run[last - 1])) --last;
        tokens.push_back(Token{run.substr(first, last - first), run.substr(0, first), run.substr(last), whitespace, index++, {}});
        whitespace.clear();
        at = end;
    }
    return tokens;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }

// tts.scm, eou_tree: where Festival's text chunker ends an utterance, after token i of those from
// `first` on. The sentences given are cut by text2pho's own reader; this cuts them again where
// Festival would (at ":" and ";", and at a full stop before a capital), so that both read alike.
bool ends_utterance(const std::vector<Token>& tokens, std::size_t first, std::size_t i) {
    if (i + 1 >= tokens.size()) return true;
    if (i - first + 2 > 200) return true;  // lisp_max_num_tokens
    const Token& t = tokens[i];
    const Token& next = tokens[i + 1];
    if (next.whitespace.find('\n') != std::string::npos &&
        next.whitespace.find('\n', next.whitespace.find('\n') + 1) != std::string::npos)
        return true;
    if (t.name.size() >= 2 && t.name.find_first_not_of('-') == std::string::npos) return true;
    if (t.punctuation.find_first_of("?:!;") != std::string::npos) return true;
    if (t.punctuation.find('.') == std::string::npos) return false;
    if (t.punctuation.size() >= 2) return !(t.punctuation[0] == '.' && t.punctuation.back() == ',');
    const std::string& name = t.name;
    bool abbreviation = name.find('.') != std::string::npos || name == "etc";
    if (name.size() >= 1 && name.size() <= 3 && is_upper(name[0])) {
        abbreviation = true;
        for (std::size_t k = 1; k < name.size(); ++k) abbreviation = abbreviation && is_ascii_letter(name[k]);
    }
    const bool capital = !next.name.empty() && is_upper(next.name[0]);
    if (abbreviation) return next.whitespace == " " ? false : capital;
    return next.whitespace == " " ? capital : true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// finnish_lts.scm, finnish_token_to_words: the consonant letters of its patterns.
bool is_consonant_letter(char c) { return c != '\0' && std::strchr("BCDFGHJKLMNPQRSTVWXZbcdfghjklmnpqrstvwxz", c) != nullptr; }

// finnish_lts.scm, number_list.
const char* digit_word(char digit) {
    static const char* const WORDS[] = {"", "yksi", "kaksi", "kolme", "nelj\xe4", "viisi", "kuusi", "seitsem\xe4n", "kahdeksan", "yhdeks\xe4n"};
    return is_digit(digit) ? WORDS[digit - '0'] : "";
}

// finnish_lts.scm, make_number2: up to three digits.
std::string make_number2(const std::string& digits) {
    char hundreds = '0', tens = '0', ones = digits.empty() ? '0' : digits[0];
    if (digits.size() == 3) hundreds = digits[0], tens = digits[1], ones = digits[2];
    if (digits.size() == 2) tens = digits[0], ones = digits[1];
    std::string out = hundreds == '0' ? "" : hundreds == '1' ? "sata" : std::string(digit_word(hundreds)) + "sataa";
    if (tens == '0') out += digit_word(ones);
    else if (tens == '1') out += ones == '0' ? std::string("kymmenen") : std::string(digit_word(ones)) + "toista";
    else out += std::string(digit_word(tens)) + "kymment\xe4" + digit_word(ones);
    return out;
}

// finnish_lts.scm, make_number: millions and thousands before the last three digits. Billions
// (ten to twelve digits), which Festival reads digit by digit, are read whole in the same way.
std::string make_number(const std::string& digits) {
    const std::size_t n = digits.size();
    if (n > 9) {
        const std::string head = digits.substr(0, n - 9), rest = digits.substr(n - 9);
        if (head == "1") return "miljardi " + make_number(rest);
        return make_number2(head) + "miljardia " + make_number(rest);
    }
    if (n > 6) {
        const std::string head = digits.substr(0, n - 6), rest = digits.substr(n - 6);
        if (head == "000") return make_number(rest);
        if (head == "1" || head == "001") return "miljoona " + make_number(rest);
        return make_number2(head) + "miljoonaa " + make_number(rest);
    }
    if (n > 3) {
        const std::string head = digits.substr(0, n - 3), rest = digits.substr(n - 3);
        if (head == "000") return make_number(rest);
        if (head == "1" || head == "001") return "tuhat " + make_number(rest);
        return make_number2(head) + "tuhatta " + make_number(rest);
    }
    return make_number2(digits);
}

// finnish_lts.scm, remove_head_and_tail_spaces.
std::string trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    return text.substr(first, last - first);
}

std::vector<std::string> exploded(const std::string& name) {
    std::vector<std::string> words;
    for (const char c : name) words.emplace_back(1, c);
    return words;
}

std::string ascii_lower(const std::string& text);

// Ordinals in the nominative (of days, of ordinals before a word) and in the partitive (of months).
const char* const DAY_ORDINALS[] = {
    "ensimm\xe4inen", "toinen", "kolmas", "nelj\xe4s", "viides", "kuudes", "seitsem\xe4s", "kahdeksas", "yhdeks\xe4s", "kymmenes",
    "yhdestoista", "kahdestoista", "kolmastoista", "nelj\xe4stoista", "viidestoista", "kuudestoista", "seitsem\xe4stoista",
    "kahdeksastoista", "yhdeks\xe4stoista"};
const char* const MONTH_ORDINALS[] = {"ensimm\xe4ist\xe4", "toista", "kolmatta", "nelj\xe4tt\xe4", "viidett\xe4", "kuudetta",
                                      "seitsem\xe4tt\xe4", "kahdeksatta", "yhdeks\xe4tt\xe4", "kymmenett\xe4", "yhdett\xe4toista",
                                      "kahdettatoista"};

const char* const TENS_ORDINALS[] = {"", "", "kahdeskymmenes", "kolmaskymmenes", "nelj\xe4skymmenes", "viideskymmenes",
                                     "kuudeskymmenes", "seitsem\xe4skymmenes", "kahdeksaskymmenes", "yhdeks\xe4skymmenes"};

// The nominative ordinal of 1 to 99, 100 and 1000; "" for the others.
std::string ordinal(const std::string& digits) {
    if (digits == "100") return "sadas";
    if (digits == "1000") return "tuhannes";
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return "";
    const int n = std::stoi(digits);
    if (n < 20) return DAY_ORDINALS[n - 1];
    return n % 10 == 0 ? std::string(TENS_ORDINALS[n / 10]) : std::string(TENS_ORDINALS[n / 10]) + DAY_ORDINALS[n % 10 - 1];
}

// "D.M." and "D.M.YYYY", which Festival reads digit by digit with "piste" between, as a day, a
// month and a year; the tokenizer has taken a final full stop into the punctuation.
bool date_words(const std::string& name, const std::string& punctuation, std::vector<std::string>* words) {
    const std::size_t first = name.find('.');
    if (first == std::string::npos || first == 0 || first > 2) return false;
    const std::size_t second = name.find('.', first + 1);
    const std::string day = name.substr(0, first);
    const std::string month = name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string year = second == std::string::npos ? std::string() : name.substr(second + 1);
    if (!all_digits(day) || !all_digits(month) || month.size() > 2) return false;
    if (second == std::string::npos ? punctuation.empty() || punctuation[0] != '.' : year.size() != 4 || !all_digits(year))
        return false;
    const int d = std::stoi(day), m = std::stoi(month);
    if (d < 1 || d > 31 || m < 1 || m > 12 || (!year.empty() && year[0] == '0')) return false;
    *words = {ordinal(std::to_string(d)), MONTH_ORDINALS[m - 1]};
    if (!year.empty()) words->push_back(trimmed(make_number(year)));
    return true;
}

// "H.MM" after "klo" or "kello", and "H:MM" anywhere: the hour and the minutes as numbers (none
// for ":00"), where Festival spells the digits with "piste" or "kaksoispiste" between.
bool time_words(const std::string& name, const std::string& previous, std::vector<std::string>* words) {
    const std::size_t mark = name.find_first_of(".:");
    if (mark == std::string::npos || mark == 0 || mark > 2 || name.size() != mark + 3) return false;
    const std::string lower = ascii_lower(previous);
    if (name[mark] == '.' && lower != "klo" && lower != "kello") return false;
    const std::string hour = name.substr(0, mark), minutes = name.substr(mark + 1);
    if (!all_digits(hour) || !all_digits(minutes) || std::stoi(hour) > 24 || std::stoi(minutes) > 59) return false;
    *words = {trimmed(make_number(hour[0] == '0' && hour.size() == 2 ? hour.substr(1) : hour))};
    if (hour == "0" || hour == "00") *words = {"nolla"};
    if (minutes != "00") words->push_back(trimmed(make_number(minutes[0] == '0' ? minutes.substr(1) : minutes)));
    return true;
}

// Common abbreviations, which Festival reads as the letters they are written with ("klo" as a
// word [klo]): the abbreviation, whether its full stop belongs to it, and what it stands for.
struct Abbreviation {
    const char* text;
    bool        stop;
    const char* words;
};
constexpr Abbreviation ABBREVIATIONS[] = {
    {"esim", true, "esimerkiksi"},     {"mm", true, "muun muassa"},      {"jne", true, "ja niin edelleen"},
    {"ym", true, "ynn\xe4 muuta"},      {"yms", true, "ynn\xe4 muuta sellaista"}, {"ns", true, "niin sanottu"},
    {"ks", true, "katso"},             {"vrt", true, "vertaa"},          {"prof", true, "professori"},
    {"puh", true, "puhelin"},          {"milj", true, "miljoonaa"},      {"mrd", true, "miljardia"},
    {"ekr", true, "ennen Kristusta"},  {"jkr", true, "j\xe4lkeen Kristuksen"}, {"n", true, "noin"},
    {"klo", false, "kello"},           {"tri", false, "tohtori"},        {"kpl", false, "kappaletta"},
    {"nro", false, "numero"},
};

std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    for (const char* at = text; *at != '\0';) {
        const char* end = std::strchr(at, ' ');
        if (end == nullptr) end = at + std::strlen(at);
        words.emplace_back(at, end);
        at = *end == ' ' ? end + 1 : end;
    }
    return words;
}

// Abbreviations, and a number with a full stop before a word in small letters (an ordinal, "5.
// kerta"), where Festival reads the cardinal and a pause: their words, with the full stop that
// belongs to them taken off the punctuation, so that it neither ends the utterance nor the phrase.
void read_abbreviations(std::vector<Token>* tokens) {
    for (std::size_t i = 0; i < tokens->size(); ++i) {
        Token& t = (*tokens)[i];
        const bool stop = !t.punctuation.empty() && t.punctuation[0] == '.';
        const std::string lower = ascii_lower(t.name);
        for (const Abbreviation& a : ABBREVIATIONS) {
            if (lower != a.text || (a.stop && !stop)) continue;
            if (a.text[1] == '\0' && t.name != a.text) continue;  // "N." is an initial, "n." is "noin"
            t.reading = split_words(a.words);
            if (a.stop) t.punctuation.erase(0, 1);
            break;
        }
        if (!t.reading.empty() || !stop || !all_digits(t.name) || i + 1 >= tokens->size()) continue;
        const std::string& next = (*tokens)[i + 1].name;
        if (next.empty() || !(next[0] >= 'a' && next[0] <= 'z') || t.punctuation.size() != 1) continue;
        if (std::string word = ordinal(t.name); !word.empty()) {
            t.reading = {word};
            t.punctuation.clear();
        }
    }
}

// finnish_lts.scm, finnish_token_to_words, with dates and times read as such first.
std::vector<std::string> token_words(const std::string& name, const std::string& punctuation, const std::string& previous) {
    std::vector<std::string> words;
    if (date_words(name, punctuation, &words) || time_words(name, previous, &words)) return words;
    if (name.size() >= 1 && name[0] == '0' && all_digits(name)) return exploded(name);
    // Festival reads ten digits and more one by one; up to twelve are read whole here.
    if (all_digits(name) && name.size() > 12) return exploded(name);
    if (all_digits(name)) return {trimmed(make_number(name))};
    if (name.size() >= 4 && is_consonant_letter(name[0]) && is_consonant_letter(name[1]) && is_consonant_letter(name[2]) &&
        is_consonant_letter(name[3]))
        return exploded(name);
    // A part between dashes (or the ends) of consonants alone: "KGB", "SDP-lainen".
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('-', start);
        if (end == std::string::npos) end = name.size();
        bool consonants = end > start;
        for (std::size_t i = start; i < end && consonants; ++i) consonants = is_consonant_letter(name[i]);
        if (consonants) return exploded(name);
        start = end + 1;
    }
    return {name};
}

// ---------------------------------------------------------------- letter to sound

// finnish_lts.scm, finnish_lts: the characters its check lets through (the class of its
// string-matches, where "+-~" spans every ASCII sign but "#"), and the small å (0xE5), which it
// leaves out of that class and so calls an unknown character, although its rules read it as "o".
bool known_character(unsigned char c) {
    if (c >= 0x20 && c <= 0x7e) return c != '#';
    if (c >= 0xc0 && c <= 0xde) return c != 0xd7;
    if (c >= 0xe0 && c <= 0xfe) return c != 0xf7;
    return false;
}

// finnish_lts.scm, finnish_lts: each run of unknown characters becomes the word for one, set off
// by dashes; "]" is named, since its rule cannot be written.
std::string checked_word(const std::string& word) {
    std::string out;
    int state = 0;  // 0 at the start, 1 after a known character, 2 after an unknown one
    for (const char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ']') {
            out += state > 0 ? "-oikeahakasulku" : "oikeahakasulku";
            state = 2;
        } else if (known_character(c)) {
            if (state == 2) out += '-';
            out += ch;
            state = 1;
        } else {
            out += state > 0 ? "-tuntematonmerkki" : "tuntematonmerkki";
            state = 2;
        }
    }
    return out;
}

// finnish_lts.scm, finnish_tosyl_brackets and mora2.
bool matches_short(const std::string& p) { return p.size() == 1 && std::strchr("abdefghijklmnoprstuvy@7NT", p[0]) != nullptr; }
bool matches_long(const std::string& p) { return p.size() == 2 && p[1] == ':' && matches_short(p.substr(0, 1)); }
bool matches_vowel(const std::string& p) {
    return (p.size() == 1 || (p.size() == 2 && p[1] == ':')) && std::strchr("aeiouy@7", p[0]) != nullptr;
}
bool matches_consonant(const std::string& p) {
    return (p.size() == 1 || (p.size() == 2 && p[1] == ':')) && std::strchr("bdfghjklmnprstvNT", p[0]) != nullptr;
}

int mora2(const std::vector<std::string>& syllable) {
    bool onset = true;
    int total = 0;
    for (const std::string& phone : syllable) {
        if (!(onset && matches_consonant(phone))) {
            onset = false;
            total += matches_long(phone) ? 2 : 1;
        }
    }
    return total;
}

std::vector<Syllable> syllabified(const std::vector<std::string>& phones, int accent) {
    int syllables = 1, secondary = 0;
    bool short_third = false;
    std::vector<std::string> syllable;
    for (std::size_t i = 0; i < phones.size(); ++i) {
        if (phones[i] != "-") {
            syllable.push_back(phones[i]);
            continue;
        }
        const std::string next = i + 1 < phones.size() ? phones[i + 1] : std::string();
        const bool light_next = matches_short(next) || matches_vowel(next);
        // A light third syllable moves the secondary stress to the fourth.
        if (syllables == 3 && mora2(syllable) == 1 && light_next) {
            short_third = true;
            secondary = 4;
        }
        if (secondary == 4 && syllables == 4 && mora2(syllable) == 1 && light_next) secondary = 3;
        ++syllables;
        syllable.clear();
    }
    if (syllables > 3 && accent > 0) {
        if (syllables == 4 && short_third) secondary = 3;
        if (secondary == 0) secondary = 3;
    } else {
        secondary = 0;
    }
    std::vector<Syllable> out;
    int which = 1;
    std::size_t i = 0;
    while (i < phones.size()) {
        Syllable s{{}, accent};
        if (which == secondary && syllables > secondary) {
            secondary += 2;
            s.stress = 1;
        }
        while (i < phones.size() && phones[i] != "-") s.phones.push_back(phones[i++]);
        ++which;
        ++i;
        accent = 0;
        if (!s.phones.empty()) out.push_back(s);
    }
    return out;
}

// normalize, finnish_cv and remove_unneeded in turn; false where a rule set has no rule for a letter.
bool sounds(const FinnishData* d, const std::string& word, std::vector<std::string>* phones) {
    std::vector<std::string> normal, marked;
    if (!lts_ruleset_apply(d->normalize, lts_letters(word), &normal)) return false;
    if (!lts_ruleset_apply(d->cv, normal, &marked)) return false;
    return lts_ruleset_apply(d->unneeded, marked, phones) != 0;
}

bool is_compound_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xc5 || c == 0xc4 || c == 0xd6 || c == 0xe5 ||
           c == 0xe4 || c == 0xf6;
}

// finnish_lts.scm, compound_stress: parts of two letters or more joined by dashes each take the
// word stress; any other word is one part.
bool compound_syllables(const FinnishData* d, const std::string& word, std::vector<Syllable>* out) {
    std::vector<std::string> parts;
    bool suitable = true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = word.find('-', start);
        const std::string part = word.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool letters = part.size() >= 2;
        for (const char c : part) letters = letters && is_compound_letter(static_cast<unsigned char>(c));
        suitable = suitable && letters;
        parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!suitable || parts.size() < 2) parts.assign(1, word);
    for (const std::string& part : parts) {
        std::vector<std::string> phones;
        if (!sounds(d, part, &phones)) return false;
        std::vector<Syllable> syllables = syllabified(phones, 2);
        out->insert(out->end(), syllables.begin(), syllables.end());
    }
    return true;
}

std::string ascii_lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A word's entry: the letters' own (found in either case of an ASCII letter), else finnish_lts's.
bool lookup(const FinnishData* d, const std::string& name, Entry* entry) {
    auto letter = d->letters.find(name);
    if (letter == d->letters.end()) letter = d->letters.find(ascii_lower(name));
    if (letter != d->letters.end()) {
        *entry = letter->second;
        return true;
    }
    const std::string word = checked_word(name);
    entry->pos = listed(d->coord, word) ? "COORD" : listed(d->cop, word) ? "COP" : listed(d->pron, word) ? "PRON"
               : listed(d->function_words, word) ? "function" : "content";
    entry->syllables.clear();
    if (!compound_syllables(d, word, &entry->syllables)) return false;
    // A phone without a duration is one Festival cannot time: it fails the sentence, and text2pho's
    // Festival path then leaves the word out.
    for (const Syllable& s : entry->syllables)
        for (const std::string& phone : s.phones)
            if (d->durations.count(phone) == 0 || d->phones.count(phone) == 0) return false;
    return true;
}

// ---------------------------------------------------------------- the utterance

struct Word {
    std::string name, pos, pbreak;
    int         token;            // index into the tokens
    bool        last_of_token;
    int         first_syllable;   // into Utterance::syllables
    int         syllable_count;
};

struct SyllableItem {
    int   word;
    int   stress;
    bool  accented;
    int   first_segment, last_segment;  // into Utterance::segments, set once they are placed
};

struct Target {
    float position, f0;
};

struct Segment {
    std::string         name;
    int                 word;      // -1 for a pause
    int                 syllable;  // -1 for a pause
    float               end;
    std::vector<Target> targets;
};

struct Utterance {
    const FinnishData*        data;
    double                    stretch;
    std::vector<Token>        tokens;
    std::vector<Word>         words;
    std::vector<SyllableItem> syllables;
    std::vector<Segment>      segments;
};

const std::string ZERO = "0";

const std::string& token_end_punc(const Utterance* u, int w) {
    if (w < 0 || w >= static_cast<int>(u->words.size())) return ZERO;
    const Word& word = u->words[static_cast<std::size_t>(w)];
    const std::string& punc = u->tokens[static_cast<std::size_t>(word.token)].punctuation;
    return word.last_of_token && !punc.empty() ? punc : ZERO;
}

struct WordQuery {
    const Utterance* u;
    int              word;
};

std::string phrase_feature(const void* context, const std::string& name) {
    const auto* q = static_cast<const WordQuery*>(context);
    if (name == "R:Token.parent.pbreak") return ZERO;  // set only by the markup mode
    if (name == "lisp_token_end_punc") return token_end_punc(q->u, q->word);
    if (name == "n.name")
        return q->word + 1 < static_cast<int>(q->u->words.size()) ? q->u->words[static_cast<std::size_t>(q->word + 1)].name : ZERO;
    damaged();
}

struct SyllableQuery {
    const Utterance* u;
    int              syllable;
};

std::string accent_feature(const void* context, const std::string& name) {
    const auto* q = static_cast<const SyllableQuery*>(context);
    const SyllableItem& s = q->u->syllables[static_cast<std::size_t>(q->syllable)];
    if (name == "stress") return std::to_string(s.stress);
    if (name == "R:SylStructure.parent.pos") return q->u->words[static_cast<std::size_t>(s.word)].pos;
    damaged();
}

bool is_vowel(const FinnishData* d, const std::string& name) {
    auto phone = d->phones.find(name);
    return phone != d->phones.end() && !phone->second.values.empty() && phone->second.values[0] == "+";
}

// Festival's syl_onsetsize and syl_codasize (the latter counts the vowel too).
int onset_size(const Utterance* u, const SyllableItem& s) {
    int size = 0;
    for (int i = s.first_segment; i <= s.last_segment && !is_vowel(u->data, u->segments[static_cast<std::size_t>(i)].name); ++i) ++size;
    return size;
}
int coda_size(const Utterance* u, const SyllableItem& s) {
    int size = 1;
    for (int i = s.last_segment; i >= s.first_segment && !is_vowel(u->data, u->segments[static_cast<std::size_t>(i)].name); --i) ++size;
    return size;
}

// finnish_duration.scm, mora: the phones from the nucleus on, walked in the Segment relation (so
// past the syllable's end where the coda count says so), and one more for a long consonant after.
int mora(const Utterance* u, int seg) {
    const Segment& s = u->segments[static_cast<std::size_t>(seg)];
    if (s.syllable < 0) return 0;
    const SyllableItem& syl = u->syllables[static_cast<std::size_t>(s.syllable)];
    int coda = coda_size(u, syl);
    const int count = static_cast<int>(u->segments.size());
    int head = syl.first_segment + onset_size(u, syl);
    int total = 0;
    for (; coda > 0 && head < count; --coda, ++head) total += matches_long(u->segments[static_cast<std::size_t>(head)].name) ? 2 : 1;
    if (head < count) {
        const std::string& name = u->segments[static_cast<std::size_t>(head)].name;
        if (matches_long(name) && matches_consonant(name)) ++total;
    }
    return total;
}

// finnish_duration.scm, end_of_phrase: 1 in a syllable before "#", 2 in the one before that in its word.
int end_of_phrase(const Utterance* u, int seg) {
    const Segment& s = u->segments[static_cast<std::size_t>(seg)];
    if (s.syllable < 0) return 0;
    auto followed_by_pause = [u](const SyllableItem& syl) {
        const std::size_t next = static_cast<std::size_t>(syl.last_segment) + 1;
        return next < u->segments.size() && u->segments[next].name == "#";
    };
    const SyllableItem& syl = u->syllables[static_cast<std::size_t>(s.syllable)];
    if (followed_by_pause(syl)) return 1;
    const Word& word = u->words[static_cast<std::size_t>(syl.word)];
    if (s.syllable + 1 < word.first_syllable + word.syllable_count &&
        followed_by_pause(u->syllables[static_cast<std::size_t>(s.syllable + 1)]))
        return 2;
    return 0;
}

// Festival hands a Scheme function's number to the tree as a text that, but for 0, equals no
// whole number of an "is" question: the duration tree's "lisp_mora is 1" is never true. The suffix
// keeps the text from being read as a number.
std::string scheme_number(int value) { return value == 0 ? ZERO : std::to_string(value) + "f"; }

struct SegmentQuery {
    const Utterance* u;
    int              segment;
};

std::string segment_feature(const void* context, const std::string& full) {
    const auto* q = static_cast<const SegmentQuery*>(context);
    const Utterance* u = q->u;
    int seg = q->segment;
    std::string name = full;
    for (;;) {
        if (name.compare(0, 3, "pp.") == 0) seg -= 2, name = name.substr(3);
        else if (name.compare(0, 2, "p.") == 0) seg -= 1, name = name.substr(2);
        else if (name.compare(0, 2, "n.") == 0) seg += 1, name = name.substr(2);
        else break;
    }
    if (seg < 0 || seg >= static_cast<int>(u->segments.size())) return ZERO;
    const Segment& s = u->segments[static_cast<std::size_t>(seg)];
    if (name == "name") return s.name;
    if (name.compare(0, 3, "ph_") == 0) {
        auto phone = u->data->phones.find(s.name);
        if (phone == u->data->phones.end()) return ZERO;
        for (std::size_t i = 0; i < u->data->feature_names.size(); ++i)
            if (u->data->feature_names[i] == name.substr(3)) return phone->second.values[i];
        damaged();
    }
    if (name == "seg_onsetcoda") {
        if (s.syllable < 0) return "coda";
        const int last = u->syllables[static_cast<std::size_t>(s.syllable)].last_segment;
        for (int i = seg + 1; i <= last; ++i)
            if (is_vowel(u->data, u->segments[static_cast<std::size_t>(i)].name)) return "onset";
        return "coda";
    }
    if (name == "pos_in_syl")
        return s.syllable < 0 ? ZERO : std::to_string(seg - u->syllables[static_cast<std::size_t>(s.syllable)].first_segment);
    if (name == "lisp_mora") return scheme_number(mora(u, seg));
    if (name == "lisp_end_of_phrase") return scheme_number(end_of_phrase(u, seg));
    if (name == "R:SylStructure.parent.position_type") {
        if (s.syllable < 0) return ZERO;
        const Word& w = u->words[static_cast<std::size_t>(s.word)];
        if (w.syllable_count == 1) return "single";
        if (s.syllable == w.first_syllable) return "initial";
        if (s.syllable == w.first_syllable + w.syllable_count - 1) return "final";
        return "mid";
    }
    if (name == "R:SylStructure.parent.parent.pbreak") return s.word < 0 ? ZERO : u->words[static_cast<std::size_t>(s.word)].pbreak;
    damaged();
}

// pauses.scm, find_last_seg: the word's last segment, or the last one of a word before it.
int last_segment(const Utterance* u, int word) {
    for (; word >= 0; --word)
        for (int i = static_cast<int>(u->segments.size()) - 1; i >= 0; --i)
            if (u->segments[static_cast<std::size_t>(i)].word == word) return i;
    return -1;
}

void insert_pause_after(Utterance* u, int seg, const char* name) {
    if (seg < 0) return;
    u->segments.insert(u->segments.begin() + seg + 1, Segment{name, -1, -1, 0.0f, {}});
}

// The syllables' first and last segments, after the pauses went in.
void place_syllables(Utterance* u) {
    for (SyllableItem& s : u->syllables) s.first_segment = -1, s.last_segment = -1;
    for (int i = 0; i < static_cast<int>(u->segments.size()); ++i) {
        const int syl = u->segments[static_cast<std::size_t>(i)].syllable;
        if (syl < 0) continue;
        SyllableItem& s = u->syllables[static_cast<std::size_t>(syl)];
        if (s.first_segment < 0) s.first_segment = i;
        s.last_segment = i;
    }
}

// finnish_mv_phrase.scm, suopuhe_Pauses (with pauses.scm's insert_initial_pause and insert_pause).
void add_pauses(Utterance* u) {
    if (u->segments.empty()) return;
    u->segments.insert(u->segments.begin(), Segment{"#", -1, -1, 0.0f, {}});
    const int count = static_cast<int>(u->words.size());
    for (int w = 0; w < count; ++w) {
        Word& word = u->words[static_cast<std::size_t>(w)];
        if (w == count - 1) {
            insert_pause_after(u, last_segment(u, w), "#");
            insert_pause_after(u, last_segment(u, w), "#");
            continue;
        }
        std::string pbreak = word.pbreak;
        if (pbreak != "BB" && pbreak != "LB" && pbreak != "PB" && pbreak != "B") continue;
        // List intonation: a comma here and before or after, or before a coordinating word.
        const bool b = token_end_punc(u, w - 1) == ",", c = token_end_punc(u, w) == ",", d = token_end_punc(u, w + 1) == ",";
        const bool coord = w + 2 < count && u->words[static_cast<std::size_t>(w + 2)].pos == "COORD";
        if ((b && c) || (c && d) || (c && coord)) pbreak = "LB";
        // finnish_mv_phrase.scm, insert_pause2.
        if (word.pbreak != "BB") word.pbreak = pbreak;
        insert_pause_after(u, last_segment(u, w), word.pbreak == "PB" || word.pbreak == "LB" ? "##" : "#");
    }
    // initial_doubling, which lengthens the first consonant after "tule", "mene" and the others of
    // doubler_words, is not done: its word_has_break? takes the last leaf of the whole Word relation,
    // finds the utterance's final pause there, and so never lets Festival's doubling happen.
}

// finnish_duration.scm, Duration_Finnish: mean plus z-score times deviation, stretched, at least
// 30 ms, and 200 ms for the last segment. Ends are kept as Festival keeps features, in floats.
void add_durations(Utterance* u, double pause_factor) {
    double end = 0.0;
    const int count = static_cast<int>(u->segments.size());
    for (int i = 0; i < count; ++i) {
        Segment& s = u->segments[static_cast<std::size_t>(i)];
        const SegmentQuery q{u, i};
        const double z = sexp_number(cart_tree_predict(*u->data->duration_tree, segment_feature, &q), NAN);
        auto mean = u->data->durations.find(s.name);
        if (mean == u->data->durations.end() || !std::isfinite(z)) damaged();
        double dur = mean->second.mean + z * mean->second.deviation;
        dur = u->stretch * dur;
        if (0.03 > dur) dur = 0.03;
        if (i == count - 1) dur = 0.2;
        if (s.syllable < 0) dur *= pause_factor;
        end = dur + end;
        s.end = static_cast<float>(end);
    }
}

double segment_start(const Utterance* u, int seg) {
    return seg > 0 ? static_cast<double>(u->segments[static_cast<std::size_t>(seg - 1)].end) : 0.0;
}
double syllable_start(const Utterance* u, int syl) { return segment_start(u, u->syllables[static_cast<std::size_t>(syl)].first_segment); }
double syllable_end(const Utterance* u, int syl) {
    return static_cast<double>(u->segments[static_cast<std::size_t>(u->syllables[static_cast<std::size_t>(syl)].last_segment)].end);
}
double word_start(const Utterance* u, int w) { return syllable_start(u, u->words[static_cast<std::size_t>(w)].first_syllable); }
double word_end(const Utterance* u, int w) {
    const Word& word = u->words[static_cast<std::size_t>(w)];
    return syllable_end(u, word.first_syllable + word.syllable_count - 1);
}

struct Command {
    double onset, offset, amplitude;
};

// finnish_mv_int.scm, accented_p.
bool accented(const Utterance* u, int syl) {
    const SyllableItem& s = u->syllables[static_cast<std::size_t>(syl)];
    const std::string& pos = u->words[static_cast<std::size_t>(s.word)].pos;
    return s.accented && pos != "function" && pos != "COP" && pos != "PRON";
}

// finnish_mv_int.scm, get_accent_list.
std::vector<Command> accent_commands(const Utterance* u) {
    std::vector<Command> commands;
    const int count = static_cast<int>(u->syllables.size());
    for (int i = 0; i < count; ++i) {
        double onset = syllable_start(u, i) - 0.0, offset = syllable_end(u, i);
        const int word = u->syllables[static_cast<std::size_t>(i)].word;
        const bool first = i == 0, last = i == count - 1;
        if (last && first) {
            commands.push_back({onset, offset, 0.1});
        } else if (first && word == static_cast<int>(u->words.size()) - 1) {
            commands.push_back({onset, offset, 0.25});
        } else if (accented(u, i) &&
                   (first || u->words[static_cast<std::size_t>(word)].name !=
                                 u->words[static_cast<std::size_t>(u->syllables[static_cast<std::size_t>(i - 1)].word)].name)) {
            if (offset - onset < 0.120 * u->stretch) offset = onset + 0.120 * u->stretch;
            commands.push_back({onset, offset, 0.4});
        } else if (!accented(u, i) && last) {
            onset = onset - (onset - syllable_start(u, i - 1)) / 2;
            commands.push_back({onset, offset + 0.2 * u->stretch, -0.3});
        }
    }
    return commands;
}

// finnish_mv_int.scm, find_phrases and get_phrase_list: every phrase runs to the utterance's end.
std::vector<Command> phrase_commands(const Utterance* u, double first_amplitude) {
    struct Phrase {
        std::string kind;
        double      start, end;
    };
    std::vector<Phrase> phrases;
    const int count = static_cast<int>(u->words.size());
    const double end = word_end(u, count - 1);
    double start = -0.2;
    for (int w = 0; w < count; ++w) {
        const std::string& pbreak = u->words[static_cast<std::size_t>(w)].pbreak;
        if (pbreak == "B" || pbreak == "BB" || pbreak == "PB") {
            phrases.push_back({pbreak, start, end});
            start = word_end(u, w);
        } else if (pbreak == "LB") {
            phrases.push_back({pbreak, start, end});
            // Festival's "no_start" after a last word is never read: no phrase follows it.
            if (w + 1 < count) start = std::max(word_end(u, w) - 0.1, (word_start(u, w) + word_end(u, w)) / 2);
        }
    }
    std::vector<Command> commands;
    const std::size_t n = phrases.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Phrase& p = phrases[i];
        double amplitude = 0.3;
        if ((n == 1 && u->syllables.size() > 5) || (i == 0 && p.kind != "BB")) amplitude = first_amplitude;
        else if (p.kind == "LB" || p.kind == "PB") amplitude = 0.05;
        commands.push_back({p.start, p.end, amplitude});
    }
    return commands;
}

// finnish_mv_int.scm, get_amplitude, get_phrase_amplitude and calculate_fujisaki.
double accent_amplitude(double time, double beta) {
    if (time < 0) return 0;
    return std::min(0.9, 1 - (1 + beta * time) * std::exp(-1 * beta * time));
}
double phrase_amplitude(double time, double alpha) { return time >= 0 ? alpha * alpha * time * std::exp(-1 * alpha * time) : 0.0; }

double fujisaki(const FinnishData* d, const std::vector<Command>& accents, const std::vector<Command>& phrases, double point,
                double stretch, double f_min) {
    double phrase = 0.0;
    for (const Command& p : phrases) {
        const double onset = p.onset + -1 / d->beta;
        phrase = phrase + p.amplitude * phrase_amplitude(point > p.offset ? 0.0 : point - onset, d->alpha);
    }
    double accent = 0.0;
    for (const Command& a : accents)
        accent = accent + a.amplitude * (accent_amplitude(point - a.onset, d->beta) - accent_amplitude(point - a.offset, d->beta));
    const double fast = std::min(stretch, 1.0);
    const double speed = std::min(40.0, 100 * (1 - fast));
    return speed + std::exp(phrase * fast + accent * fast + std::log(f_min));
}

// finnish_mv_int.scm, fujisaki_targ_func: a target every 50 ms of the clock within each syllable (its
// ends where none falls in it), the utterance's start before the first and 100 ms past the last.
// Festival hangs each on the first segment that ends at it or later.
void add_targets(Utterance* u, double f_min, double f_max) {
    const FinnishData* d = u->data;
    const std::vector<Command> accents = accent_commands(u), phrases = phrase_commands(u, d->first_phrase);
    const int count = static_cast<int>(u->syllables.size());
    for (int i = 0; i < count; ++i) {
        const double start = syllable_start(u, i), end = syllable_end(u, i);
        std::vector<double> points;
        const double rounded = std::floor(start + 0.5);
        for (double at = start < rounded ? rounded - 1 : rounded; at < end; at += 0.050)
            if (at >= start) points.push_back(at);
        if (points.empty()) {
            points = {start, end};
        } else {
            if (i == count - 1) points.push_back(end), points.push_back(end + 0.1);
            if (i == 0) points.insert(points.begin(), 0.0);
        }
        for (const double point : points) {
            const double f0 = std::min(f_max, fujisaki(d, accents, phrases, point, u->stretch, f_min));
            const float position = static_cast<float>(point);
            std::size_t at = 0;
            while (at + 1 < u->segments.size() && u->segments[at].end < position) ++at;
            u->segments[at].targets.push_back(Target{position, static_cast<float>(f0)});
        }
    }
}

struct Analysis {
    FinnishData data;
};

void analyse(Frontend* frontend, Utterance* u) {
    const FinnishData* d = u->data;
    for (std::size_t t = 0; t < u->tokens.size(); ++t) {
        const Token& token = u->tokens[t];
        const std::vector<std::string> names = !token.reading.empty() ? token.reading
            : token_words(token.name, token.punctuation, t > 0 ? u->tokens[t - 1].name : std::string());
        for (std::size_t i = 0; i < names.size(); ++i) {
            Entry entry;
            // A word the rules cannot read is left out, as Festival's front end leaves out a token it cannot read.
            if (!lookup(d, names[i], &entry) || entry.syllables.empty()) continue;
            Word word{names[i], entry.pos, "NB", static_cast<int>(t), false, static_cast<int>(u->syllables.size()),
                      static_cast<int>(entry.syllables.size())};
            const int w = static_cast<int>(u->words.size());
            for (const Syllable& s : entry.syllables) {
                const int syl = static_cast<int>(u->syllables.size());
                u->syllables.push_back(SyllableItem{w, s.stress, false, -1, -1});
                for (const std::string& phone : s.phones) u->segments.push_back(Segment{phone, w, syl, 0.0f, {}});
            }
            u->words.push_back(word);
        }
        // The token's punctuation goes with the last of its words that is spoken.
        if (!u->words.empty() && u->words.back().token == static_cast<int>(t)) u->words.back().last_of_token = true;
    }
    if (u->words.empty()) return;
    for (int w = 0; w < static_cast<int>(u->words.size()); ++w) {
        const WordQuery q{u, w};
        u->words[static_cast<std::size_t>(w)].pbreak = cart_tree_predict(*d->phrase_tree, phrase_feature, &q).text;
    }
    add_pauses(u);
    place_syllables(u);
    for (int i = 0; i < static_cast<int>(u->syllables.size()); ++i) {
        const SyllableQuery q{u, i};
        u->syllables[static_cast<std::size_t>(i)].accented = cart_tree_predict(*d->accent_tree, accent_feature, &q).text != "NONE";
    }
    add_durations(u, frontend->settings.pause);
    add_targets(u, frontend->settings.pitch, frontend->settings.pitch + frontend->settings.range);
}

void write_utterance(Frontend* frontend, Utterance* u) {
    auto* analysis = static_cast<Analysis*>(frontend->analysis);
    FrontendLines lines;
    frontend_lines_start(&lines, frontend);
    for (const Segment& s : u->segments) {
        std::vector<double> positions, frequencies;
        for (const Target& t : s.targets) {
            positions.push_back(static_cast<double>(t.position));
            frequencies.push_back(static_cast<double>(t.f0));
        }
        const int token = s.word < 0 ? -1 : u->tokens[static_cast<std::size_t>(u->words[static_cast<std::size_t>(s.word)].token)].index;
        frontend_lines_segment(&lines, written_name(&analysis->data, s.name).c_str(), static_cast<double>(s.end),
                               positions.data(), frequencies.data(), static_cast<int>(positions.size()), token);
    }
    frontend_lines_end(&lines);
}

void finnish_speak(Frontend* frontend, const char* text) {
    auto* analysis = static_cast<Analysis*>(frontend->analysis);
    std::vector<Token> tokens = tokenize(text);
    read_abbreviations(&tokens);
    std::size_t first = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!ends_utterance(tokens, first, i)) continue;
        Utterance u;
        u.data = &analysis->data;
        u.stretch = frontend->settings.stretch;
        u.tokens.assign(tokens.begin() + static_cast<long>(first), tokens.begin() + static_cast<long>(i) + 1);
        analyse(frontend, &u);
        write_utterance(frontend, &u);
        first = i + 1;
    }
}

void finnish_close(Frontend* frontend) {
    delete static_cast<Analysis*>(frontend->analysis);
    frontend->analysis = nullptr;
}

}  // namespace

void finnish_open(Frontend* frontend, const char* voice) {
    auto analysis = std::make_unique<Analysis>();
    load_data(&analysis->data, voice);
    frontend->analysis = analysis.release();
    frontend->speak = finnish_speak;
    frontend->close = finnish_close;
}

void finnish_defaults(const char* voice, FrontendSettings* settings) {
    FinnishData data;
    data.voice_forms = sexp_parse(finnish_voice_data, sizeof finnish_voice_data - 1);
    load_voice(&data, voice);
    settings->pitch = data.f_min;
    settings->range = data.f_max - data.f_min;
    settings->stretch = 1.0;  // hy_fi_mv_diphone.scm, general_fi_diphone: Duration_Stretch
    settings->pause = 1.0;
}
