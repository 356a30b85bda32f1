// Numbers as Czech words, as Festival's Czech token rules read them (czech-number,
// czech-number-from-digits, czech-digits and czech-number@ in czech.scm).
#include <cstring>

#include "frontend/czech/czech.h"
#include "frontend/text_cleaner.h"
#include "frontend/voices.h"

namespace {

using Words = std::vector<std::string>;

void append(Words* to, const Words& from) { to->insert(to->end(), from.begin(), from.end()); }

// The word tables and literals are UTF-8, while the word lists handed out are latin2, so each word
// is converted as it is added.
Words latin2_words(std::initializer_list<const char*> words) {
    Words result;
    for (const char* word : words) result.push_back(czech_latin2(word));
    return result;
}

// By digit, czech-number-from-digits' units, teens, tens and hundreds.
constexpr const char* UNITS[] = {"", "jedna", "dva", "tři", "čtyři", "pět", "šest", "sedm", "osm", "devět"};
// Indexed by the second digit of a number from 10 to 19.
constexpr const char* TEENS[] = {"deset", "jedenáct", "dvanáct", "třináct", "čtrnáct",
                                 "patnáct", "šestnáct", "sedmnáct", "osmnáct", "devatenáct"};
// Entries 0 and 1 are empty because from_digits gives a leading 0 no word and reads a leading 1
// from TEENS.
constexpr const char* TENS[] = {"", "", "dvacet", "třicet", "čtyřicet", "padesát", "šedesát", "sedmdesát", "osmdesát",
                                "devadesát"};

// The noun for a group of three digits. "one" stands alone, without a numeral, so 1000 is just
// "tisíc"; "few" and "many" follow theirs.
struct Order {
    bool        masculine;  // "dva" rather than "dvě" before it
    const char* one;
    const char* few;   // 2 to 4
    const char* many;
};
// Indexed by the number of whole groups between the head and the last three digits: 4 to 6 digits
// use entry 0, 7 to 9 entry 1, 10 to 12 entry 2.
constexpr Order ORDERS[] = {{true, "tisíc", "tisíce", "tisíc"},
                            {true, "milion", "miliony", "milionů"},
                            {false, "miliarda", "miliardy", "miliard"}};

// Reads the leading part, then calls itself on the rest, with one branch per length. The
// characters index the tables directly, so the argument must hold digits only. Zeros produce no
// words here; "nula" comes from the callers.
Words from_digits(const std::string& digits) {
    const std::size_t length = digits.size();
    Words words;
    // An empty run (the cents of "50,-") is nothing; Festival's recursion never ends on it.
    if (length == 0) return words;
    const int first = digits[0] - '0';
    if (length == 1) {
        // A final zero stays silent, so "20" ends as "dvacet".
        if (first > 0) words.push_back(czech_latin2(UNITS[first]));
        return words;
    }
    if (length == 2) {
        if (first == 1) return latin2_words({TEENS[digits[1] - '0']});
        if (first > 1) words.push_back(czech_latin2(TENS[first]));
        append(&words, from_digits(digits.substr(1)));
        return words;
    }
    if (length == 3) {
        static const char* const HUNDREDS[][2] = {{nullptr, nullptr}, {"sto", nullptr}, {"dvě", "stě"},
                                                  {"tři", "sta"},     {"čtyři", "sta"},  {"pět", "set"},
                                                  {"šest", "set"},    {"sedm", "set"},   {"osm", "set"},
                                                  {"devět", "set"}};
        // Row 0 holds two nulls, so "045" goes straight on to "45"; "200" gives two words, "dvě"
        // and "stě".
        for (const char* word : HUNDREDS[first])
            if (word != nullptr) words.push_back(czech_latin2(word));
        append(&words, from_digits(digits.substr(1)));
        return words;
    }
    if (length <= 12) {
        // The head is the one to three digits left before the full groups. For "1234567" it starts
        // at 4 and drops to 1 with order 1, so "1" is read with the millions.
        std::size_t head = length - 3;
        int order = 0;
        while (head > 3) {
            ++order;
            head -= 3;
        }
        const Order& names = ORDERS[order];
        const std::string head_digits = digits.substr(0, head);
        // A head of zeros must not name its order: "1000005" is "milion pět", with nothing said
        // for the thousands.
        if (head_digits.find_first_not_of('0') == std::string::npos) {
        } else if (head == 1 && first == 1) {
            words.push_back(czech_latin2(names.one));
        } else if (head == 1 && first >= 2 && first <= 4) {
            words.push_back(czech_latin2(first == 2 ? (names.masculine ? "dva" : "dvě") : UNITS[first]));
            words.push_back(czech_latin2(names.few));
        } else {
            // The singular and "few" forms apply to one-digit heads only, so "22000" becomes
            // "dvacet dva tisíc". Assigning loses nothing, since words is still empty here.
            words = from_digits(head_digits);
            words.push_back(czech_latin2(names.many));
        }
        append(&words, from_digits(digits.substr(head)));
        return words;
    }
    // Beyond 12 digits there is no order name. The groups come back here through
    // czech_number_words with at most three digits, so the mutual recursion ends.
    return czech_digit_words(digits);
}

}  // namespace

std::string czech_latin2(const char* utf8) {
    // The text cleaner's own conversion, as the text reaches the analysis.
    TextCleaner cleaner;
    text_cleaner_init(&cleaner);
    text_cleaner_set_charset(&cleaner, CHARSET_LATIN2);
    const std::size_t length = std::strlen(utf8);
    // The cleaner writes straight into this string, so it is sized ahead from the expansion
    // factor. Finish continues where feed stopped, and the resize then cuts the unused tail.
    std::string result(CLEANER_EXPANSION * length + 16, '\0');
    std::size_t written = text_cleaner_feed(&cleaner, utf8, length, &result[0]);
    written += text_cleaner_finish(&cleaner, &result[written]);
    result.resize(written);
    return result;
}

std::vector<std::string> czech_number_words(const std::string& name) {
    Words words;
    if (name.empty()) return words;
    if (name[0] == '-' || name[0] == '+') {
        words.push_back(name.substr(0, 1));
        append(&words, czech_number_words(name.substr(1)));
        return words;
    }
    // A comma takes precedence over a point. "1.234,5" splits at the comma first, and the
    // recursion then splits "1.234" at the point. The separator itself is kept as a word, like the
    // sign above.
    const std::size_t comma = name.find(name.find(',') != std::string::npos ? ',' : '.');
    if (comma != std::string::npos) {
        words = czech_number_words(name.substr(0, comma));
        words.push_back(name.substr(comma, 1));
        append(&words, czech_number_words(name.substr(comma + 1)));
        return words;
    }
    if (name == "0") return {"nula"};
    if (name[0] == '0' && name.size() > 1) {
        words.push_back("nula");
        append(&words, czech_number_words(name.substr(1)));
        return words;
    }
    // Spaces between digits are dropped, so "10 000" is read as "10000", "deset tisíc".
    std::string digits;
    for (const char c : name)
        if (c != ' ') digits += c;
    return from_digits(digits);
}

std::vector<std::string> czech_ordinal_words(const std::string& digits, int genitive) {
    // The masculine nominative of each part; the genitive ends in "ého" ("ího" after "í").
    static const char* const UNITS_TH[] = {"", "první", "druhý", "třetí", "čtvrtý", "pátý", "šestý", "sedmý", "osmý", "devátý"};
    static const char* const TEENS_TH[] = {"desátý", "jedenáctý", "dvanáctý", "třináctý", "čtrnáctý", "patnáctý",
                                           "šestnáctý", "sedmnáctý", "osmnáctý", "devatenáctý"};
    static const char* const TENS_TH[] = {"", "", "dvacátý", "třicátý", "čtyřicátý", "padesátý", "šedesátý", "sedmdesátý",
                                          "osmdesátý", "devadesátý"};
    static const char* const HUNDREDS_TH[] = {"", "stý", "dvoustý", "třístý", "čtyřstý", "pětistý", "šestistý", "sedmistý",
                                              "osmistý", "devítistý"};
    // Leading zeros go first, so "028" is read as 28, while "000" shrinks to "0" and is rejected.
    // The digit check below keeps the table indexes in range.
    std::string d = digits;
    while (d.size() > 1 && d[0] == '0') d.erase(0, 1);
    if (d.empty() || d.size() > 3 || d == "0") return {};
    for (const char ch : d)
        if (ch < '0' || ch > '9') return {};
    Words words;
    const std::size_t n = d.size();
    if (n == 3 && d[0] != '0') words.push_back(HUNDREDS_TH[d[0] - '0']);
    const int tens = n >= 2 ? d[n - 2] - '0' : 0, units = d[n - 1] - '0';
    // Every part takes the ordinal form: 128 is "stý dvacátý osmý", and 110 is "stý desátý".
    if (tens == 1) {
        words.push_back(TEENS_TH[units]);
    } else {
        if (tens > 1) words.push_back(TENS_TH[tens]);
        if (units > 0) words.push_back(UNITS_TH[units]);
    }
    for (std::string& w : words) {
        if (genitive) {
            // The ending must be replaced before the conversion to latin2, where the letter is a
            // single byte and this offset would cut one too many.
            const std::size_t last = w.size() - 2;  // the final two-byte letter, "ý" or "í"
            w = w.substr(0, last) + (w.compare(last, 2, "í") == 0 ? "ího" : "ého");
        }
        w = czech_latin2(w.c_str());
    }
    return words;
}

std::vector<std::string> czech_digit_words(const std::string& digits) {
    Words words;
    std::size_t at = 0;
    // Leading zeros one by one, then groups of three with the shorter group first.
    while (at < digits.size() && digits[at] == '0') {
        words.push_back("nula");
        ++at;
    }
    if (at == digits.size()) return words;
    std::size_t first = (digits.size() - at) % 3;
    // A length divisible by three takes a full group; an empty one would leave the recursion below
    // with the same digits for ever.
    if (first == 0) first = 3;
    append(&words, czech_number_words(digits.substr(at, first)));
    // The rest goes through the zero loop again, so zeros inside the run are spoken too: "1005" is
    // "jedna nula nula pět".
    append(&words, czech_digit_words(digits.substr(at + first)));
    return words;
}

std::vector<std::string> czech_clock_words(const std::string& digits) {
    if (digits == "0") return {"nula"};
    if (digits == "00") return {"nula", "nula"};
    if (digits.size() == 2 && digits[0] == '0' && digits[1] >= '1' && digits[1] <= '9') {
        Words words{"nula"};
        append(&words, czech_number_words(digits.substr(1)));
        return words;
    }
    // Values without a leading zero are read as plain numbers, so "15" is "patnáct".
    return czech_number_words(digits);
}
