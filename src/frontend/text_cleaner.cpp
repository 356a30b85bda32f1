// UTF-8 decoding with replacement, composition of decomposed letters, folding to ASCII, and the
// cuts that keep the analysis linear.
#include "frontend/text_cleaner.h"

#include "base/diagnostics.h"
#include "frontend/voices.h"

namespace {

// ASCII spellings of U+00C0..U+017F (Latin-1 letters and Latin Extended-A), "" where none fits.
const char* const LATIN_FOLDS[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",                // C0
    "D", "N", "O", "O", "O", "O", "O", " ", "O", "U", "U", "U", "U", "Y", "TH", "ss",               // D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",                // E0
    "d", "n", "o", "o", "o", "o", "o", " ", "o", "u", "u", "u", "u", "y", "th", "y",                // F0
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",                 // 100
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",                 // 110
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",                 // 120
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",               // 130
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",                 // 140
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",               // 150
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",                 // 160
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",                 // 170
};
static_assert(sizeof(LATIN_FOLDS) / sizeof(LATIN_FOLDS[0]) == 0x180 - 0xC0);

// The canonical decompositions of U+00C0..U+017F: a base letter and the key of its combining mark
// (MARK_KEYS), "" for a letter that has none. Decomposed text (a letter, then its marks) is composed
// by them before the letters are folded or written in an 8-bit set.
const char* const LATIN_DECOMPOSITIONS[] = {
    "A`", "A'", "A^", "A~", "A:", "Ao", "",   "C,", "E`", "E'", "E^", "E:", "I`", "I'", "I^", "I:",  // C0
    "",   "N~", "O`", "O'", "O^", "O~", "O:", "",   "",   "U`", "U'", "U^", "U:", "Y'", "",   "",    // D0
    "a`", "a'", "a^", "a~", "a:", "ao", "",   "c,", "e`", "e'", "e^", "e:", "i`", "i'", "i^", "i:",  // E0
    "",   "n~", "o`", "o'", "o^", "o~", "o:", "",   "",   "u`", "u'", "u^", "u:", "y'", "",   "y:",  // F0
    "A-", "a-", "Au", "au", "A;", "a;", "C'", "c'", "C^", "c^", "C.", "c.", "Cv", "cv", "Dv", "dv",  // 100
    "",   "",   "E-", "e-", "Eu", "eu", "E.", "e.", "E;", "e;", "Ev", "ev", "G^", "g^", "Gu", "gu",  // 110
    "G.", "g.", "G,", "g,", "H^", "h^", "",   "",   "I~", "i~", "I-", "i-", "Iu", "iu", "I;", "i;",  // 120
    "I.", "",   "",   "",   "J^", "j^", "K,", "k,", "",   "L'", "l'", "L,", "l,", "Lv", "lv", "",    // 130
    "",   "",   "",   "N'", "n'", "N,", "n,", "Nv", "nv", "",   "",   "",   "O-", "o-", "Ou", "ou",  // 140
    "O\"", "o\"", "",   "",   "R'", "r'", "R,", "r,", "Rv", "rv", "S'", "s'", "S^", "s^", "S,", "s,",  // 150
    "Sv", "sv", "T,", "t,", "Tv", "tv", "",   "",   "U~", "u~", "U-", "u-", "Uu", "uu", "Uo", "uo",  // 160
    "U\"", "u\"", "U;", "u;", "W^", "w^", "Y^", "y^", "Y:", "Z'", "z'", "Z.", "z.", "Zv", "zv", "",    // 170
};
static_assert(sizeof(LATIN_DECOMPOSITIONS) / sizeof(LATIN_DECOMPOSITIONS[0]) == 0x180 - 0xC0);

// The combining marks those letters are made with, and their keys in the table above.
struct MarkKey {
    uint16_t mark;
    char     key;
};
constexpr MarkKey MARK_KEYS[] = {
    {0x300, '`'}, {0x301, '\''}, {0x302, '^'}, {0x303, '~'}, {0x304, '-'}, {0x306, 'u'}, {0x307, '.'},
    {0x308, ':'}, {0x30A, 'o'},  {0x30B, '"'}, {0x30C, 'v'}, {0x327, ','}, {0x328, ';'},
};

bool is_combining_mark(uint32_t code) { return code >= 0x300 && code <= 0x36F; }

// The letter of U+00C0..U+017F that the base letter (0 for none) and the mark make, or 0.
uint32_t compose(uint32_t base, uint32_t mark) {
    char key = 0;
    for (const MarkKey& m : MARK_KEYS)
        if (m.mark == mark) key = m.key;
    if (key == 0 || base == 0 || base >= 0x80) return 0;  // a base that matches has both characters
    for (uint32_t i = 0; i < 0x180 - 0xC0; ++i)
        if (LATIN_DECOMPOSITIONS[i][0] == static_cast<char>(base) && LATIN_DECOMPOSITIONS[i][1] == key) return 0xC0 + i;
    return 0;
}

// The code points of ISO-8859-2's bytes 0xA0..0xFF.
constexpr uint16_t LATIN2[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// The byte of a letter of the set above 0xBF (the range where both sets keep their letters, but for
// multiplication and division signs), or 0 when the set has none for it.
unsigned char eight_bit_letter(int charset, uint32_t code) {
    unsigned char byte = 0;
    if (charset == CHARSET_LATIN1 && code >= 0xC0 && code <= 0xFF) byte = static_cast<unsigned char>(code);
    if (charset == CHARSET_LATIN2)
        for (int i = 0; i < 96; ++i)
            if (LATIN2[i] == code) byte = static_cast<unsigned char>(0xA0 + i);
    // Of the upper half, the letters: Latin-2 has some below 0xC0 (Ą Ł Ľ Ś Š Ş Ť Ź Ž Ż and their small forms).
    const bool letter = byte >= 0xC0 ? byte != 0xD7 && byte != 0xF7
                                     : charset == CHARSET_LATIN2 && byte > 0xA0 && byte != 0xA2 && byte != 0xA4 &&
                                           byte != 0xA7 && byte != 0xA8 && byte != 0xAD && byte != 0xB0 && byte != 0xB2 &&
                                           byte != 0xB4 && byte != 0xB7 && byte != 0xB8 && byte != 0xBD;
    return letter ? byte : 0;
}

// Bytes above 0x7F reach the output only as letters of an 8-bit set.
bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0xA0;
}

struct Writer {
    TextCleaner* cleaner;
    char*        out;
    std::size_t  length;
};

void put_space(Writer* w, char space) {
    TextCleaner* c = w->cleaner;
    c->run_length = 0;
    c->word_length = 0;
    c->token_length = 0;
    c->punct_length = 0;
    // Runs of spaces carry nothing; two newlines in a row (a blank line) still end a sentence.
    if (space == ' ' && (c->last == ' ' || c->last == '\n')) return;
    w->out[w->length++] = space;
    c->last = space;
}

// The spaces a split puts into a run still belong to it, so the run's cap counts them.
void put_char(Writer* w, char ch) {
    TextCleaner* c = w->cleaner;
    if (ch == ' ' || ch == '\n') {
        put_space(w, ch);
        return;
    }
    if (c->run_length >= MAX_RUN_CHARACTERS) {
        ++c->replaced;
        return;
    }
    ++c->run_length;
    if (is_alnum(ch)) {
        c->punct_length = 0;
        if (c->word_length >= MAX_WORD_LETTERS) {
            const int run = c->run_length;
            put_space(w, ' ');
            c->run_length = run;
        }
        ++c->word_length;
    } else {
        c->word_length = 0;
        const int repeat = c->punct_length > 0 && ch == c->last ? c->repeat_length : 0;
        if (c->punct_length >= MAX_PUNCTUATION_RUN || repeat >= MAX_REPEATED_PUNCTUATION) {
            ++c->replaced;
            return;
        }
        ++c->punct_length;
        c->repeat_length = repeat + 1;
    }
    if (c->token_length >= MAX_TOKEN_CHARACTERS) {
        const int word = c->word_length, punct = c->punct_length, run = c->run_length;
        put_space(w, ' ');
        c->word_length = word;
        c->punct_length = punct;
        c->run_length = run;
    }
    ++c->token_length;
    w->out[w->length++] = ch;
    c->last = ch;
}

void put_text(Writer* w, const char* text) {
    for (; *text != '\0'; ++text) put_char(w, *text);
}

void put_code_point(Writer* w, uint32_t code);

// Writes the letter held back for a combining mark that did not come.
void settle(Writer* w) {
    TextCleaner* c = w->cleaner;
    const uint32_t code = c->held;
    if (code == 0) return;
    c->held = 0;
    if (code < 0x80) put_char(w, static_cast<char>(code));
    else put_code_point(w, code);
}

void replace(Writer* w) {
    settle(w);
    ++w->cleaner->replaced;
    put_space(w, ' ');
}

// A whole code point above ASCII.
void put_code_point(Writer* w, uint32_t code) {
    TextCleaner* c = w->cleaner;
    if (code == 0xFEFF) return;  // a byte-order mark, or a zero-width no-break space inside the text
    if (is_combining_mark(code)) {
        // A mark without a composed letter is dropped, as the accents of composed letters are folded.
        if (const uint32_t letter = compose(c->held, code); letter != 0) c->held = letter;
        return;
    }
    settle(w);
    if (const unsigned char byte = eight_bit_letter(w->cleaner->charset, code); byte != 0) {
        put_char(w, static_cast<char>(byte));
        return;
    }
    if (c->number_signs && c->charset == CHARSET_LATIN1 && (code == 0xB0 || code == 0xAA || code == 0xBA)) {
        put_char(w, static_cast<char>(code));
        return;
    }
    if (code >= 0xC0 && code < 0x180) {
        put_text(w, LATIN_FOLDS[code - 0xC0]);
        return;
    }
    switch (code) {
        case 0xA0: case 0x2028: case 0x2029: case 0x202F: case 0x3000: put_space(w, ' '); return;
        case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: put_char(w, '\''); return;
        case 0xAB: case 0xBB: case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: put_char(w, '"'); return;
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: put_char(w, '-'); return;
        case 0x2026: put_text(w, "..."); return;
        default: break;
    }
    if (code >= 0x2000 && code <= 0x200A) {
        put_space(w, ' ');
        return;
    }
    replace(w);
}

void put_byte(Writer* w, unsigned char byte) {
    TextCleaner* c = w->cleaner;
    if (c->pending > 0) {
        if ((byte & 0xC0) == 0x80) {
            c->code = c->code << 6 | (byte & 0x3Fu);
            if (--c->pending == 0) {
                const uint32_t code = c->code;
                if (code < c->minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) replace(w);
                else put_code_point(w, code);
            }
            return;
        }
        c->pending = 0;
        replace(w);  // the sequence was cut short; the byte that cut it is read on its own
    }
    if (byte < 0x80) {
        settle(w);
        // In an 8-bit set a decomposed letter is one byte, so a letter waits for the marks that may
        // follow it, across reads too. In ASCII its marks fold away: nothing waits, and the output
        // of each byte stays that byte's.
        if (c->charset != CHARSET_ASCII && ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))) {
            c->held = byte;
            return;
        }
        if (byte == '\n') put_space(w, '\n');
        else if (byte == '\t' || byte == '\r' || byte == '\f' || byte == '\v') put_space(w, ' ');
        else if (byte < 0x20 || byte == 0x7F) replace(w);
        else put_char(w, static_cast<char>(byte));
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        c->code = byte & 0x1Fu;
        c->minimum = 0x80;
        c->pending = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        c->code = byte & 0x0Fu;
        c->minimum = 0x800;
        c->pending = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        c->code = byte & 0x07u;
        c->minimum = 0x10000;
        c->pending = 3;
    } else {
        replace(w);  // a stray continuation byte, or a lead byte no valid sequence starts with
    }
}

}  // namespace

void text_cleaner_init(TextCleaner* cleaner) { *cleaner = TextCleaner{0, 0, 0, 0, 0, 0, 0, 0, ' ', 0, 0, CHARSET_ASCII, 0, 0}; }

void text_cleaner_set_charset(TextCleaner* cleaner, int charset) { cleaner->charset = charset; }

void text_cleaner_keep_number_signs(TextCleaner* cleaner) { cleaner->number_signs = 1; }

std::size_t text_cleaner_feed(TextCleaner* cleaner, const char* bytes, std::size_t count, char* out) {
    Writer w{cleaner, out, 0};
    for (std::size_t i = 0; i < count; ++i) put_byte(&w, static_cast<unsigned char>(bytes[i]));
    return w.length;
}

std::size_t text_cleaner_finish(TextCleaner* cleaner, char* out) {
    Writer w{cleaner, out, 0};
    settle(&w);
    if (cleaner->pending > 0) {
        cleaner->pending = 0;
        replace(&w);
    }
    return w.length;
}

void text_cleaner_warn(TextCleaner* cleaner, const Diagnostics* diagnostics) {
    if (cleaner->replaced == 0 || cleaner->warned) return;
    cleaner->warned = 1;
    report_warning(diagnostics, 1, "text2pho: input that is not text (invalid UTF-8, control characters, long runs of "
                      "punctuation) was replaced by spaces or shortened\n");
}
