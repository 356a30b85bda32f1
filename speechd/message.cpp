// SSML, characters, keys and sound icons turned into text that the English front end reads aloud as
// meant: letters spelled as upper-case letters between spaces (which it names one by one), symbols
// by their names, and no '<' left that it could take for a mark of its own.
#include "speechd/message.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct SymbolName {
    char symbol;
    const char* name;
    PunctuationMode level;  // the least punctuation mode in which prose speaks it
};

// Prose keeps the sentence marks for its prosody and speaks only symbols at "some"; "most" adds the
// brackets and dashes, "all" the sentence marks too.
constexpr SymbolName SYMBOLS[] = {
    {'!', "exclamation", PUNCTUATION_ALL},    {'"', "quote", PUNCTUATION_MOST},
    {'#', "number", PUNCTUATION_SOME},        {'$', "dollar", PUNCTUATION_SOME},
    {'%', "percent", PUNCTUATION_SOME},       {'&', "and", PUNCTUATION_SOME},
    {'\'', "apostrophe", PUNCTUATION_ALL},    {'(', "left paren", PUNCTUATION_MOST},
    {')', "right paren", PUNCTUATION_MOST},   {'*', "star", PUNCTUATION_SOME},
    {'+', "plus", PUNCTUATION_SOME},          {',', "comma", PUNCTUATION_ALL},
    {'-', "dash", PUNCTUATION_MOST},          {'.', "dot", PUNCTUATION_ALL},
    {'/', "slash", PUNCTUATION_SOME},         {':', "colon", PUNCTUATION_MOST},
    {';', "semicolon", PUNCTUATION_MOST},     {'<', "less than", PUNCTUATION_SOME},
    {'=', "equals", PUNCTUATION_SOME},        {'>', "greater than", PUNCTUATION_SOME},
    {'?', "question mark", PUNCTUATION_ALL},  {'@', "at", PUNCTUATION_SOME},
    {'[', "left bracket", PUNCTUATION_MOST},  {'\\', "backslash", PUNCTUATION_SOME},
    {']', "right bracket", PUNCTUATION_MOST}, {'^', "caret", PUNCTUATION_SOME},
    {'_', "underscore", PUNCTUATION_SOME},    {'`', "backtick", PUNCTUATION_SOME},
    {'{', "left brace", PUNCTUATION_MOST},    {'|', "bar", PUNCTUATION_SOME},
    {'}', "right brace", PUNCTUATION_MOST},   {'~', "tilde", PUNCTUATION_SOME},
};

const SymbolName* symbol_name(char c) {
    for (const SymbolName& s : SYMBOLS)
        if (s.symbol == c) return &s;
    return nullptr;
}

// Names of the keys that speech-dispatcher's KEY sends (its key name list), where the name itself
// would not be read right: the rest are read as words once their dashes are spaces.
struct KeyName {
    const char* key;
    const char* spoken;
};
constexpr KeyName KEYS[] = {
    {"space", "space"},
    {"underscore", "underscore"},
    {"double-quote", "double quote"},
    {"kp-*", "keypad star"},
    {"kp-+", "keypad plus"},
    {"kp--", "keypad minus"},
    {"kp-.", "keypad dot"},
    {"kp-/", "keypad slash"},
    {"kp-enter", "keypad enter"},
    {"next", "page down"},
    {"prior", "page up"},
    {"num-lock", "num lock"},
    {"scroll-lock", "scroll lock"},
    {"backspace", "back space"},
};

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

void append_utf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The segments under construction: text runs into the last text segment.
struct Builder {
    std::vector<Segment> segments;
    TextStyle style;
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
    // One character spelled out: a letter as its upper-case form, which the front end names.
    void spell(const char* c, std::size_t length) {
        const auto first = static_cast<unsigned char>(c[0]);
        if (length == 1 && is_ascii_letter(first)) {
            const bool capital = first >= 'A' && first <= 'Z';
            if (capital && style.capitals == CAPITAL_ICON) add(SEGMENT_BEEP, "", 0);
            if (capital && style.capitals == CAPITAL_SPELL) words("capital");
            const char upper[2] = {static_cast<char>(capital ? first : first - 'a' + 'A'), '\0'};
            if (capital) {
                add(SEGMENT_CAPITAL, upper, 0);
                after_name = true;
            } else {
                words(upper);
            }
        } else if (length == 1 && symbol_name(c[0]) != nullptr) {
            words(symbol_name(c[0])->name);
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
        const SymbolName* symbol = length == 1 ? symbol_name(decoded[i]) : nullptr;
        const bool in_word = i > 0 && i + 1 < decoded.size() &&
                             ((c == '\'' && is_ascii_letter(static_cast<unsigned char>(decoded[i - 1])) &&
                               is_ascii_letter(static_cast<unsigned char>(decoded[i + 1]))) ||
                              (c == '.' && is_digit(static_cast<unsigned char>(decoded[i - 1])) &&
                               is_digit(static_cast<unsigned char>(decoded[i + 1]))));
        if (symbol != nullptr && !in_word && b->style.punctuation >= symbol->level) {
            b->words(symbol->name);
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
        b->words("space");
    else if (data == "\t")
        b->words("tab");
    else
        b->spell(data.data(), length);
}

// A key name: prefixes joined by underscores ("shift_control_a"), then the key itself.
void add_key(Builder* b, const std::string& data) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = data.find('_', start);
        if (end == std::string::npos || end == start || end + 1 == data.size()) break;
        b->words(data.substr(start, end - start).c_str());
        start = end + 1;
    }
    const std::string key = data.substr(start);
    for (const KeyName& k : KEYS) {
        if (key == k.key) {
            b->words(k.spoken);
            return;
        }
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

std::vector<Segment> message_segments(MessageKind kind, const std::string& data, const TextStyle& style) {
    Builder b{{}, style, false};
    switch (kind) {
        case MESSAGE_TEXT: add_ssml(&b, data); break;
        case MESSAGE_CHAR: add_character(&b, data); break;
        case MESSAGE_KEY: add_key(&b, data); break;
        case MESSAGE_ICON: {
            std::string name = data;
            for (char& c : name)
                if (c == '-' || c == '_') c = ' ';
            Builder plain{{}, {PUNCTUATION_NONE, false, CAPITAL_NONE}, false};
            add_text(&plain, name, false);
            b.segments = std::move(plain.segments);
            break;
        }
    }
    return std::move(b.segments);
}
