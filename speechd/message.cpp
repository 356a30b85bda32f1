// SSML, characters, keys and sound icons turned into text that the voice's front end reads aloud as
// meant: letters spelled in the form that front end names one by one, symbols, keys and capitals by
// the names of the voice's language, and no '<' left that it could take for a mark of its own.
#include "speechd/message.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Symbol {
    char symbol;
    PunctuationMode level;  // the least punctuation mode in which prose speaks it
};

// Prose keeps the sentence marks for its prosody and speaks only symbols at "some"; "most" adds the
// brackets and dashes, "all" the sentence marks too. Each language names them in this order.
constexpr Symbol SYMBOLS[] = {
    {'!', PUNCTUATION_ALL},  {'"', PUNCTUATION_MOST},  {'#', PUNCTUATION_SOME}, {'$', PUNCTUATION_SOME},
    {'%', PUNCTUATION_SOME}, {'&', PUNCTUATION_SOME},  {'\'', PUNCTUATION_ALL}, {'(', PUNCTUATION_MOST},
    {')', PUNCTUATION_MOST}, {'*', PUNCTUATION_SOME},  {'+', PUNCTUATION_SOME}, {',', PUNCTUATION_ALL},
    {'-', PUNCTUATION_MOST}, {'.', PUNCTUATION_ALL},   {'/', PUNCTUATION_SOME}, {':', PUNCTUATION_MOST},
    {';', PUNCTUATION_MOST}, {'<', PUNCTUATION_SOME},  {'=', PUNCTUATION_SOME}, {'>', PUNCTUATION_SOME},
    {'?', PUNCTUATION_ALL},  {'@', PUNCTUATION_SOME},  {'[', PUNCTUATION_MOST}, {'\\', PUNCTUATION_SOME},
    {']', PUNCTUATION_MOST}, {'^', PUNCTUATION_SOME},  {'_', PUNCTUATION_SOME}, {'`', PUNCTUATION_SOME},
    {'{', PUNCTUATION_MOST}, {'|', PUNCTUATION_SOME},  {'}', PUNCTUATION_MOST}, {'~', PUNCTUATION_SOME},
};
constexpr std::size_t SYMBOL_COUNT = sizeof SYMBOLS / sizeof SYMBOLS[0];

// speech-dispatcher's key names (its key name list) that each language names, in this order. An
// F key is the letter F and its number, a keypad digit the language's keypad word and the digit;
// any other name is read as the words it is made of.
constexpr const char* KEYS[] = {
    "space",  "underscore", "double-quote", "alt",    "control", "hyper", "meta",     "shift",       "super",
    "backspace", "break",   "delete",       "down",   "end",     "enter", "escape",   "home",        "insert",
    "kp-*",   "kp-+",       "kp--",         "kp-.",   "kp-/",    "kp-enter", "left",  "menu",        "next",
    "num-lock", "pause",    "print",        "prior",  "return",  "right", "scroll-lock", "tab",      "up",
    "window",
};
constexpr std::size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];

// The form in which a letter alone reaches the front end, so that it says the letter's name.
enum LetterCase : int {
    LETTERS_ASCII_UPPER = 0,  // an ASCII letter in upper case; any other as it comes (the English front
                              // end folds accents, so "é" is named as "E")
    LETTERS_UPPER = 1,        // every Latin letter in upper case
    LETTERS_LOWER = 2,        // every Latin letter in lower case
};

// What the front end is given for a letter (in lower case) that it would not name from the letter
// alone in the table's case.
struct LetterName {
    const char* letter;
    const char* spoken;
};
constexpr int MAX_LETTER_NAMES = 8;

}  // namespace

struct MessageNames {
    const char* language;
    const char* symbols[SYMBOL_COUNT];
    const char* keys[KEY_COUNT];
    const char* keypad;   // before the digit of a keypad key
    const char* capital;  // before a capital letter spelled, in capital-spell mode
    LetterCase letters;
    LetterName letter_names[MAX_LETTER_NAMES];  // up to the first with a null letter
};

namespace {

constexpr MessageNames ENGLISH = {
    "en",
    {"exclamation", "quote", "number", "dollar", "percent", "and", "apostrophe", "left paren",
     "right paren", "star", "plus", "comma", "dash", "dot", "slash", "colon", "semicolon", "less than",
     "equals", "greater than", "question mark", "at", "left bracket", "backslash", "right bracket",
     "caret", "underscore", "backtick", "left brace", "bar", "right brace", "tilde"},
    {"space", "underscore", "double quote", "alt", "control", "hyper", "meta", "shift", "super",
     "back space", "break", "delete", "down", "end", "enter", "escape", "home", "insert", "keypad star",
     "keypad plus", "keypad minus", "keypad dot", "keypad slash", "keypad enter", "left", "menu",
     "page down", "num lock", "pause", "print", "page up", "return", "right", "scroll lock", "tab", "up",
     "window"},
    "keypad",
    "capital",
    LETTERS_ASCII_UPPER,
    {},
};

// Symbols as /usr/share/festival/czech-lexicon.out names them (with czech.scm's
// czech-multiword-abbrevs for the brackets, "<", ">", "=", "`" and "\"), but "/" and "%", whose
// entries read a fraction ("lomeno") and a number's percent ("procent"): alone they are "lomítko"
// and "procento". Words of English keys are written as Czech reads them aloud.
constexpr MessageNames CZECH = {
    "cs",
    {"vykřičník", "uvozovky", "mřížka", "dolar", "procento", "ampersand", "apostrof", "levá kulatá",
     "pravá kulatá", "hvězdička", "plus", "čárka", "pomlčka", "tečka", "lomítko", "dvojtečka", "středník",
     "menší než", "rovná se", "větší než", "otazník", "zavináč", "levá hranatá", "zpětné lomítko",
     "pravá hranatá", "stříška", "podtržítko", "obrácený apostrof", "levá složená", "svislítko",
     "pravá složená", "vlnka"},
    {"mezera", "podtržítko", "uvozovky", "alt", "control", "hajpr", "meta", "shift", "super", "bekspejs",
     "brejk", "dylít", "šipka dolů", "end", "enter", "escape", "houm", "insert", "numerická hvězdička",
     "numerické plus", "numerické mínus", "numerická tečka", "numerické lomítko", "numerický enter",
     "šipka vlevo", "menu", "pejdž daun", "num lok", "pauza", "print", "pejdž ap", "ritern", "šipka vpravo",
     "skrol lok", "tabulátor", "šipka nahoru", "vindous"},
    "numerická",
    "velké",
    // A capital alone is spelled from the lexicon ("Á" is "dlouhé á", where a small "á" is read as
    // the word); the capitals of these three it spells as the letters that czech.scm's
    // czech-normalize folds them to ("Ä" as "é"), their small letters by their names.
    LETTERS_UPPER,
    {{"ä", "ä"}, {"ö", "ö"}, {"ü", "ü"}},
};

// Symbols as the lexicon additions of /usr/share/festival/italian_scm/italian_lexicon.scm name
// them, but where they read arithmetic ("meno", "diviso"), give two symbols one name ("barra" for
// "\" and "|", "apice" for "'" and "`") or say the English "and" for "&"; "$" is not among them.
constexpr MessageNames ITALIAN = {
    "it",
    {"punto esclamativo", "virgolette", "cancelletto", "dollaro", "percento", "e commerciale", "apice",
     "aperta tonda", "chiusa tonda", "asterisco", "più", "virgola", "trattino", "punto", "barra",
     "due punti", "punto e virgola", "minore", "uguale", "maggiore", "punto di domanda", "chiocciola",
     "aperta quadra", "barra rovesciata", "chiusa quadra", "cappello", "sottolineatura", "apice inverso",
     "aperta graffa", "barra verticale", "chiusa graffa", "tilde"},
    {"spazio", "sottolineatura", "virgolette", "alt", "control", "hyper", "meta", "maiuscolo", "super",
     "cancella indietro", "interruzione", "cancella", "freccia giù", "fine", "invio", "esc", "inizio",
     "inserisci", "tastierino asterisco", "tastierino più", "tastierino meno", "tastierino punto",
     "tastierino barra", "tastierino invio", "freccia sinistra", "menu", "pagina giù", "blocco numeri",
     "pausa", "stampa", "pagina su", "invio", "freccia destra", "blocco scorrimento", "tab", "freccia su",
     "windows"},
    "tastierino",
    "maiuscola",
    // The lexicon names the small letters. Of those outside Italian, the front end drops some and
    // italian_lts.scm's italian_downcase folds "ö" and "ü" to "e" and "u".
    LETTERS_LOWER,
    {{"ä", "a con dieresi"},
     {"ö", "o con dieresi"},
     {"ü", "u con dieresi"},
     {"å", "a con anello"},
     {"ý", "ipsilon"},
     {"ß", "esse tedesca"}},
};

// Symbols as the normalize rules of /usr/share/festival/voices/finnish/suopuhe.common/finnish_lts.scm
// read them, but "/", which there is "kautta" (per); '"', "'" and "`" are not among them.
constexpr MessageNames FINNISH = {
    "fi",
    {"huutomerkki", "lainausmerkki", "risuaita", "dollari", "prosentti", "et", "heittomerkki",
     "vasen sulku", "oikea sulku", "asteriski", "plus", "pilkku", "viiva", "piste", "kauttaviiva",
     "kaksoispiste", "puolipiste", "pienempi kuin", "on yhtä kuin", "suurempi kuin", "kysymysmerkki", "ät",
     "vasen hakasulku", "kenoviiva", "oikea hakasulku", "hattu", "alaviiva", "gravis", "vasen kaarisulku",
     "pystyviiva", "oikea kaarisulku", "aaltoviiva"},
    {"välilyönti", "alaviiva", "lainausmerkki", "alt", "kontrol", "hyper", "meta", "vaihto", "super",
     "askelpalautin", "keskeytys", "poisto", "nuoli alas", "loppuun", "enter", "eskeip", "alkuun", "lisäys",
     "numeronäppäimistön asteriski", "numeronäppäimistön plus", "numeronäppäimistön miinus",
     "numeronäppäimistön piste", "numeronäppäimistön kauttaviiva", "numeronäppäimistön enter",
     "nuoli vasemmalle", "valikko", "sivu alas", "numerolukko", "tauko", "tulosta", "sivu ylös", "enter",
     "nuoli oikealle", "vierityslukko", "sarkain", "nuoli ylös", "windows"},
    "numeronäppäimistön",
    "iso",
    // finnish_lex.scm names the small letters ("ä" is "ää", where "Ä" is read as the word); its
    // normalize rules drop "Ó" and "Ú". Its entry for "z" is that of "b", and "š" and "ž" it reads
    // as "s" and "z".
    LETTERS_LOWER,
    {{"z", "tset"}, {"ž", "hattu tset"}, {"š", "hattu äs"}},
};

constexpr const MessageNames* LANGUAGES[] = {&ENGLISH, &CZECH, &ITALIAN, &FINNISH};

constexpr bool complete(const MessageNames& names) {
    for (const char* name : names.symbols)
        if (name == nullptr) return false;
    for (const char* name : names.keys)
        if (name == nullptr) return false;
    return names.keypad != nullptr && names.capital != nullptr;
}
static_assert(complete(ENGLISH) && complete(CZECH) && complete(ITALIAN) && complete(FINNISH),
              "a language names every symbol and key");

// The index of the symbol in SYMBOLS, or -1.
int symbol_index(char c) {
    for (std::size_t i = 0; i < SYMBOL_COUNT; ++i)
        if (SYMBOLS[i].symbol == c) return static_cast<int>(i);
    return -1;
}

int key_index(const char* key) {
    for (std::size_t i = 0; i < KEY_COUNT; ++i)
        if (std::strcmp(key, KEYS[i]) == 0) return static_cast<int>(i);
    return -1;
}

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes of the UTF-8 character that starts with this byte; 1 for a byte that starts none.
std::size_t utf8_length(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

// Writes the UTF-8 bytes of the code point into `out` (room for 4); their number.
std::size_t encode_utf8(uint32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

void append_utf8(std::string* out, uint32_t code) {
    char bytes[4];
    out->append(bytes, encode_utf8(code, bytes));
}

// The code point of a character of one or two bytes (all the Latin letters are); 0 for a longer or
// malformed one.
uint32_t decode_short(const char* c, std::size_t length) {
    const auto first = static_cast<unsigned char>(c[0]);
    const auto second = length == 2 ? static_cast<unsigned char>(c[1]) : 0;
    if (length == 1) return first;
    if (length == 2 && (second & 0xC0) == 0x80) return (static_cast<uint32_t>(first & 0x1F) << 6) | (second & 0x3Fu);
    return 0;
}

// Letters of ASCII, Latin-1 and Latin Extended-A: all that the voices' 8-bit sets hold.
bool is_latin_letter(uint32_t c) {
    if (c < 0x80) return is_ascii_letter(static_cast<unsigned char>(c));
    return c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7;
}

// Latin Extended-A pairs a capital on an even code with its small letter after it, but for these
// two runs, where the capital is on the odd code, and these letters, which have no pair in it.
bool capital_on_odd(uint32_t c) { return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E); }
bool unpaired(uint32_t c) { return c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F; }

uint32_t to_lower(uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F && !unpaired(c) && c % 2 == (capital_on_odd(c) ? 1u : 0u)) return c + 1;
    return c;
}

uint32_t to_upper(uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F && !unpaired(c) && c % 2 == (capital_on_odd(c) ? 0u : 1u)) return c - 1;
    return c;
}

// The segments under construction: text runs into the last text segment.
struct Builder {
    std::vector<Segment> segments;
    TextStyle style;
    const MessageNames* names;
    bool after_name;

    std::string& text() {
        if (segments.empty() || segments.back().kind != SEGMENT_TEXT) segments.push_back({SEGMENT_TEXT, "", 0});
        return segments.back().text;
    }
    void add(SegmentKind kind, std::string name, int milliseconds) {
        segments.push_back({kind, std::move(name), milliseconds});
    }
    // Words of a name. What follows is kept apart from them, but for punctuation, which stays on
    // them: the front end makes no pause at a mark that stands alone.
    void words(const char* spoken) {
        std::string& t = text();
        t += ' ';
        t += spoken;
        after_name = true;
    }
    void raw(const char* c, std::size_t length) {
        std::string& t = text();
        const auto first = static_cast<unsigned char>(c[0]);
        if (after_name && !(length == 1 && first < 0x80 && (std::ispunct(first) || is_space(first)))) t += ' ';
        after_name = false;
        t.append(c, length);
    }
    // A letter named: in the language's case, or by its own words where the front end would not
    // name it; a capital spoken higher, after the icon or the word for a capital.
    void letter(uint32_t code) {
        const uint32_t small = to_lower(code);
        const bool capital = small != code;
        if (capital && style.capitals == CAPITAL_ICON) add(SEGMENT_BEEP, "", 0);
        if (capital && style.capitals == CAPITAL_SPELL) words(names->capital);
        char form[5] = {};
        encode_utf8(names->letters == LETTERS_LOWER ? small : to_upper(small), form);
        char small_form[5] = {};
        encode_utf8(small, small_form);
        const char* spoken = form;
        for (const LetterName& n : names->letter_names)
            if (n.letter != nullptr && std::strcmp(n.letter, small_form) == 0) spoken = n.spoken;
        if (capital) {
            add(SEGMENT_CAPITAL, spoken, 0);
            after_name = true;
        } else {
            words(spoken);
        }
    }
    // One character spelled out: a letter named, a symbol by its name.
    void spell(const char* c, std::size_t length) {
        const auto first = static_cast<unsigned char>(c[0]);
        const uint32_t code = decode_short(c, length);
        const int symbol = length == 1 ? symbol_index(c[0]) : -1;
        if (names->letters == LETTERS_ASCII_UPPER ? length == 1 && is_ascii_letter(first) : is_latin_letter(code)) {
            letter(code);
        } else if (symbol >= 0) {
            words(names->symbols[symbol]);
        } else if (length == 1 && first <= 0x20) {
            raw(" ", 1);
        } else {
            raw(" ", 1);
            raw(c, length);
            after_name = true;
        }
    }
};

// Decoded text (entities already replaced) added in the builder's style.
void add_text(Builder* b, const std::string& decoded, bool spelled) {
    for (std::size_t i = 0; i < decoded.size();) {
        const auto c = static_cast<unsigned char>(decoded[i]);
        std::size_t length = utf8_length(c);
        if (i + length > decoded.size()) length = 1;
        if (spelled) {
            b->spell(decoded.data() + i, length);
            i += length;
            continue;
        }
        const int symbol = length == 1 ? symbol_index(decoded[i]) : -1;
        const bool in_word = i > 0 && i + 1 < decoded.size() &&
                             ((c == '\'' && is_ascii_letter(static_cast<unsigned char>(decoded[i - 1])) &&
                               is_ascii_letter(static_cast<unsigned char>(decoded[i + 1]))) ||
                              (c == '.' && is_digit(static_cast<unsigned char>(decoded[i - 1])) &&
                               is_digit(static_cast<unsigned char>(decoded[i + 1]))));
        if (symbol >= 0 && !in_word && b->style.punctuation >= SYMBOLS[symbol].level) {
            b->words(b->names->symbols[symbol]);
            // The sentence marks stay after their names, for the pauses and the tune they give.
            if (std::strchr(".,?!;:", decoded[i]) != nullptr) b->raw(&decoded[i], 1);
        } else if (c == '<') {
            b->raw(" ", 1);  // the front end would read "<mark ..." as a mark of its own
        } else {
            b->raw(decoded.data() + i, length);
        }
        i += length;
    }
}

// The text of an entity that starts at `at` (on '&'), and its length in the input; 0 if none.
std::size_t decode_entity(const std::string& in, std::size_t at, std::string* out) {
    const std::size_t end = in.find(';', at);
    if (end == std::string::npos || end - at > 12) return 0;
    const std::string name = in.substr(at + 1, end - at - 1);
    static const struct {
        const char* name;
        char value;
    } named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& n : named) {
        if (name == n.name) {
            out->push_back(n.value);
            return end - at + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return 0;
    uint32_t code = 0;
    for (char d : digits) {
        int value = -1;
        if (d >= '0' && d <= '9')
            value = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            value = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            value = d - 'A' + 10;
        if (value < 0) return 0;
        code = code * (hex ? 16u : 10u) + static_cast<uint32_t>(value);
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    append_utf8(out, code);
    return end - at + 1;
}

std::string decode_entities(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::size_t used = in[i] == '&' ? decode_entity(in, i, &out) : 0;
        if (used == 0)
            out.push_back(in[i]);
        else
            i += used - 1;
    }
    return out;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A tag's name (lower case, without a leading '/') and attributes, from the text between < and >.
struct Tag {
    std::string name;
    bool closing;
    std::vector<std::pair<std::string, std::string>> attributes;  // values with entities decoded

    const std::string* attribute(const char* key) const {
        for (const auto& a : attributes)
            if (a.first == key) return &a.second;
        return nullptr;
    }
};

Tag parse_tag(const std::string& body) {
    Tag tag{"", false, {}};
    std::size_t i = 0;
    if (i < body.size() && body[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t name_start = i;
    while (i < body.size() && !is_space(static_cast<unsigned char>(body[i])) && body[i] != '/') ++i;
    tag.name = lower(body.substr(name_start, i - name_start));
    for (;;) {
        while (i < body.size() && (is_space(static_cast<unsigned char>(body[i])) || body[i] == '/')) ++i;
        if (i >= body.size()) break;
        const std::size_t key_start = i;
        while (i < body.size() && body[i] != '=' && !is_space(static_cast<unsigned char>(body[i]))) ++i;
        std::string key = lower(body.substr(key_start, i - key_start));
        while (i < body.size() && is_space(static_cast<unsigned char>(body[i]))) ++i;
        if (i >= body.size() || body[i] != '=') continue;
        ++i;
        while (i < body.size() && is_space(static_cast<unsigned char>(body[i]))) ++i;
        if (i >= body.size()) break;
        std::string value;
        if (body[i] == '"' || body[i] == '\'') {
            const char quote = body[i++];
            const std::size_t end = body.find(quote, i);
            value = body.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? body.size() : end + 1;
        } else {
            const std::size_t value_start = i;
            while (i < body.size() && !is_space(static_cast<unsigned char>(body[i]))) ++i;
            value = body.substr(value_start, i - value_start);
        }
        tag.attributes.emplace_back(std::move(key), decode_entities(value));
    }
    return tag;
}

// SSML's break: a time ("250ms", "1.5s"; a bare number is milliseconds) or a strength.
int break_milliseconds(const Tag& tag) {
    if (const std::string* time = tag.attribute("time")) {
        char* end = nullptr;
        double value = std::strtod(time->c_str(), &end);
        if (end == time->c_str() || !(value >= 0.0)) return 0;
        const std::string unit = lower(std::string(end));
        if (unit == "s")
            value *= 1000.0;
        else if (!unit.empty() && unit != "ms")
            return 0;
        return value >= MAX_BREAK_MS ? MAX_BREAK_MS : static_cast<int>(value);
    }
    static const struct {
        const char* strength;
        int milliseconds;
    } strengths[] = {{"none", 0}, {"x-weak", 100}, {"weak", 250}, {"medium", 400}, {"strong", 700}, {"x-strong", 1000}};
    const std::string* strength = tag.attribute("strength");
    for (const auto& s : strengths)
        if (strength != nullptr && *strength == s.strength) return s.milliseconds;
    return 400;
}

bool spells(const Tag& tag) {
    const std::string* kind = tag.attribute("interpret-as");
    if (kind == nullptr) return false;
    const std::string k = lower(*kind);
    return k == "characters" || k == "spell-out" || k == "tts:char";
}

void add_ssml(Builder* b, const std::string& data) {
    std::vector<bool> say_as;  // one entry per open <say-as>: whether it spells
    auto spelling = [&] {
        if (b->style.spelling) return true;
        for (bool s : say_as)
            if (s) return true;
        return false;
    };
    std::string run;  // text since the last tag, entities not yet decoded
    auto flush_run = [&] {
        if (!run.empty()) add_text(b, decode_entities(run), spelling());
        run.clear();
    };
    for (std::size_t i = 0; i < data.size();) {
        if (data[i] != '<') {
            run.push_back(data[i++]);
            continue;
        }
        if (data.compare(i, 4, "<!--") == 0) {
            const std::size_t end = data.find("-->", i + 4);
            i = end == std::string::npos ? data.size() : end + 3;
            continue;
        }
        if (data.compare(i, 9, "<![CDATA[") == 0) {
            flush_run();
            const std::size_t end = data.find("]]>", i + 9);
            add_text(b, data.substr(i + 9, end == std::string::npos ? std::string::npos : end - i - 9), spelling());
            i = end == std::string::npos ? data.size() : end + 3;
            continue;
        }
        const std::size_t end = data.find('>', i);
        if (end == std::string::npos) {  // a lone '<': text, made harmless by add_text
            run.push_back(data[i++]);
            continue;
        }
        flush_run();
        const Tag tag = parse_tag(data.substr(i + 1, end - i - 1));
        i = end + 1;
        if (tag.name == "mark" && !tag.closing) {
            const std::string* name = tag.attribute("name");
            if (name != nullptr && !name->empty()) {
                // The name goes out on one line of the 700 event: no line break, no control
                // character.
                std::string clean = *name;
                for (char& c : clean)
                    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
                b->add(SEGMENT_MARK, clean, 0);
            }
        } else if (tag.name == "break" && !tag.closing) {
            b->add(SEGMENT_BREAK, "", break_milliseconds(tag));
        } else if (tag.name == "say-as") {
            const bool self_closing = data[end - 1] == '/';
            if (tag.closing && !say_as.empty())
                say_as.pop_back();
            else if (!tag.closing && !self_closing)
                say_as.push_back(spells(tag));
        }
    }
    flush_run();
}

// A character alone: its name, and a letter as the letter.
void add_character(Builder* b, const std::string& data) {
    const auto first = data.empty() ? 0 : static_cast<unsigned char>(data[0]);
    const std::size_t length = utf8_length(first);
    if (data.size() != length || data.empty()) {
        add_text(b, data, b->style.spelling);
        return;
    }
    if (data == " ")
        b->words(b->names->keys[key_index("space")]);
    else if (data == "\t")
        b->words(b->names->keys[key_index("tab")]);
    else
        b->spell(data.data(), length);
}

bool is_keypad_digit(const std::string& key) {
    return key.size() == 4 && key.compare(0, 3, "kp-") == 0 && is_digit(static_cast<unsigned char>(key[3]));
}

// A key name: prefixes joined by underscores ("shift_control_a"), then the key itself.
void add_key(Builder* b, const std::string& data) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = data.find('_', start);
        if (end == std::string::npos || end == start || end + 1 == data.size()) break;
        const std::string prefix = data.substr(start, end - start);
        const int known = key_index(prefix.c_str());
        b->words(known >= 0 ? b->names->keys[known] : prefix.c_str());
        start = end + 1;
    }
    const std::string key = data.substr(start);
    const int known = key_index(key.c_str());
    if (known >= 0) {
        b->words(b->names->keys[known]);
        return;
    }
    if (is_keypad_digit(key)) {
        b->words(b->names->keypad);
        b->raw(&key[3], 1);
        return;
    }
    if (key.size() == utf8_length(static_cast<unsigned char>(key[0]))) {
        add_character(b, key);
        return;
    }
    std::string spoken;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (i == 0 && c == 'f' && key.size() > 1 && is_digit(static_cast<unsigned char>(key[1])))
            spoken += "F ";
        else if (c == '-')
            spoken += ' ';
        else
            spoken += c;
    }
    add_text(b, spoken, false);
}

}  // namespace

const MessageNames* message_names(const char* language) {
    for (const MessageNames* names : LANGUAGES)
        if (language != nullptr && std::strcmp(language, names->language) == 0) return names;
    return &ENGLISH;
}

std::vector<Segment> message_segments(MessageKind kind, const std::string& data, const TextStyle& style,
                                      const MessageNames* names) {
    Builder b{{}, style, names, false};
    switch (kind) {
        case MESSAGE_TEXT: add_ssml(&b, data); break;
        case MESSAGE_CHAR: add_character(&b, data); break;
        case MESSAGE_KEY: add_key(&b, data); break;
        case MESSAGE_ICON: {
            std::string name = data;
            for (char& c : name)
                if (c == '-' || c == '_') c = ' ';
            Builder plain{{}, {PUNCTUATION_NONE, false, CAPITAL_NONE}, names, false};
            add_text(&plain, name, false);
            b.segments = std::move(plain.segments);
            break;
        }
    }
    return std::move(b.segments);
}
