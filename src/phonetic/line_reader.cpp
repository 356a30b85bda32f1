// The phonetic file's line reader and phone-line scan: classifies lines, runs the in-band commands and
// turns a phone line into a buffered Phone with its pitch points.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "phonetic/parser.h"

// The widths in the scan formats below.
static_assert(NAME_BUFFER_SIZE == 256 && FLUSH_WORD_SIZE == 100);

namespace {
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// True when a word scanned with a bounded %s stopped at its real end, not at the width limit.
bool word_complete(char next) { return next == '\0' || is_space(next); }

// The text of a doubled comment: T and F replace a ratio, FLUSH replaces the flush string. A number
// that is not finite, or a word too long for its buffer, leaves the line an ordinary comment.
void run_command(ParserState* state, const char* command) {
    float value = 0.0f;
    if (std::sscanf(command, " T = %f", &value) == 1 && std::isfinite(value)) {
        state->time_ratio = value;
        return;
    }
    if (std::sscanf(command, " F = %f", &value) == 1 && std::isfinite(value)) {
        state->freq_ratio = value;
        return;
    }
    char word[FLUSH_WORD_SIZE];
    int end = 0;
    if (std::sscanf(command, " FLUSH %99s%n", word, &end) == 1 && word_complete(command[end])) {
        std::free(state->flush_format);
        state->flush_format = checked_strdup(word);
        return;
    }
    // A mark changes no sample: it is reported where the next phone begins.
    end = 0;
    if (std::sscanf(command, " MARK %99s%n", word, &end) == 1 && word_complete(command[end])) parser_add_mark(state, word);
}

// Characters taken by one pitch pair at text, in either form, or 0 when none is there. The count of
// the parenthesized form is only produced when its closing parenthesis is.
int scan_pair(const char* text, float* percent, float* frequency) {
    int taken = -1;
    if (std::sscanf(text, " ( %f , %f ) %n", percent, frequency, &taken) == 2 && taken > 0) return taken;
    taken = -1;
    if (std::sscanf(text, " %f %f%n", percent, frequency, &taken) == 2 && taken > 0) return taken;
    return 0;
}

[[noreturn]] void bad_pair(const char* line, const char* rest) {
    fatal_error(-2, "Fatal error in line:%s\nAt the pitch pair:%s????\n", line, rest);
}

// The common phone line, read without the formatted-input calls: a name, plain decimal numbers
// ([+-]digits[.digits]) and well-formed pairs, nothing after them but white space. Anything else
// (exponents, hexadecimal, inf, a bad pair, a long name, ...) is left to the formatted scans, which
// define the result; on this subset both read the same characters and convert them with the same
// correctly rounded conversion.
constexpr int QUICK_PAIRS = 32;

struct QuickLine {
    int name_start, name_end;
    float duration;
    int consumed;                   // characters up to the end of the duration
    int pair_count;
    int pair_start[QUICK_PAIRS];    // where each pair's scan began
    float percent[QUICK_PAIRS], frequency[QUICK_PAIRS];
};

const char* skip_space(const char* p) {
    while (is_space(*p)) ++p;
    return p;
}

// A plain decimal number at p (no white space skipped): its end, or null when the text there is not one
// or goes on with a character that the formatted scan could take as more of a number.
const char* quick_number(const char* p, float* value) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    if (*q < '0' || *q > '9') return nullptr;
    while (*q >= '0' && *q <= '9') ++q;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q;
    }
    if (*q == '.' || *q == 'e' || *q == 'E' || *q == 'x' || *q == 'X') return nullptr;
    char* end = nullptr;
    *value = std::strtof(p, &end);
    if (end != q || !std::isfinite(*value)) return nullptr;
    return q;
}

// One pair from p in either form, as scan_pair reads it: the characters taken, or 0 when the text does
// not begin with a pair of this subset.
int quick_pair(const char* p, float* percent, float* frequency) {
    const char* q = skip_space(p);
    if (*q == '(') {
        q = quick_number(skip_space(q + 1), percent);
        if (q == nullptr) return 0;
        q = skip_space(q);
        if (*q != ',') return 0;
        q = quick_number(skip_space(q + 1), frequency);
        if (q == nullptr) return 0;
        q = skip_space(q);
        if (*q != ')') return 0;
        return static_cast<int>(skip_space(q + 1) - p);
    }
    q = quick_number(q, percent);
    if (q == nullptr) return 0;
    q = quick_number(skip_space(q), frequency);
    return q == nullptr ? 0 : static_cast<int>(q - p);
}

bool quick_scan(const char* line, QuickLine* out) {
    const char* p = skip_space(line);
    const char* name = p;
    while (*p != '\0' && !is_space(*p)) ++p;
    if (p == name || p - name > NAME_BUFFER_SIZE - 1) return false;
    out->name_start = static_cast<int>(name - line);
    out->name_end = static_cast<int>(p - line);
    p = quick_number(skip_space(p), &out->duration);
    if (p == nullptr) return false;
    out->consumed = static_cast<int>(p - line);
    out->pair_count = 0;
    for (;;) {
        if (*skip_space(p) == '\0') return true;
        if (out->pair_count == QUICK_PAIRS) return false;
        const int n = out->pair_count;
        const int taken = quick_pair(p, &out->percent[n], &out->frequency[n]);
        if (taken == 0) return false;
        out->pair_start[n] = static_cast<int>(p - line);
        out->pair_count += 1;
        p += taken;
    }
}

// The effects of parser_scan_phone_line for a line that quick_scan read, in the same order.
Phone* append_quick_line(ParserState* state, const char* line, const QuickLine& q) {
    char name[NAME_BUFFER_SIZE];
    const std::size_t length = static_cast<std::size_t>(q.name_end - q.name_start);
    std::memcpy(name, line + q.name_start, length);
    name[length] = '\0';
    if (std::strcmp(name, state->silence_name) == 0) parser_append_phone(state, state->silence_name, 0.0f);
    Phone* phone = parser_append_phone(
        state, name, static_cast<float>(static_cast<double>(q.duration) * static_cast<double>(state->time_ratio)));
    if (!std::isfinite(phone->duration)) fatal_error(-3, "Fatal error in line:%s\n", line);
    for (int i = 0; i < q.pair_count; ++i) {
        phone_add_point(phone, q.percent[i],
                        static_cast<float>(static_cast<double>(q.frequency[i]) * static_cast<double>(state->freq_ratio)));
        const PitchPoint& point = phone->points[phone->point_count - 1];
        if (!std::isfinite(point.position) || !std::isfinite(point.frequency)) bad_pair(line, line + q.pair_start[i]);
    }
    return phone;
}
}  // namespace

Phone* parser_append_fields(ParserState* state, const PhoneFields* fields) {
    const char* name = fields->name != nullptr ? fields->name : "";
    const std::size_t length = std::strlen(name);
    bool blank = length == 0;
    for (std::size_t i = 0; i < length; ++i) blank = blank || is_space(name[i]);
    if (blank || length > NAME_BUFFER_SIZE - 1) fatal_error(-3, "Fatal error in phone:%s\n", name);
    if (std::strcmp(name, state->silence_name) == 0) parser_append_phone(state, state->silence_name, 0.0f);
    Phone* phone = parser_append_phone(
        state, name, static_cast<float>(static_cast<double>(fields->duration) * static_cast<double>(state->time_ratio)));
    if (!std::isfinite(phone->duration)) fatal_error(-3, "Fatal error in phone:%s\n", name);
    for (int32_t i = 0; i < fields->target_count; ++i) {
        const PhoneTarget target = fields->target_at(fields->targets, i);
        phone_add_point(phone, target.percent,
                        static_cast<float>(static_cast<double>(target.frequency) * static_cast<double>(state->freq_ratio)));
        const PitchPoint& point = phone->points[phone->point_count - 1];
        if (!std::isfinite(point.position) || !std::isfinite(point.frequency))
            fatal_error(-2, "Fatal error in phone:%s\nAt the pitch pair:%g %g????\n", name,
                        static_cast<double>(target.percent), static_cast<double>(target.frequency));
    }
    return phone;
}

int parser_match(const char* text, const char* pattern) {
    const char* t = text;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (is_space(*p)) {
            while (is_space(*t)) ++t;
        } else if (*t == *p) {
            ++t;
        } else {
            return 0;
        }
    }
    return static_cast<int>(t - text);
}

int parser_read_line(ParserState* state, char* buffer, int size) {
    for (;;) {
        if (state->input->read_line(state->input, buffer, size) == nullptr) return LINE_END;
        const std::size_t length = std::strlen(buffer);
        std::size_t blanks = 0;
        while (is_space(buffer[blanks])) ++blanks;
        const char* text = buffer + blanks;

        if (parser_match(text, state->flush_format) != 0) return LINE_FLUSH;
        const int matched = parser_match(text, state->comment_format);
        if (matched != 0) {
            const char* after = text + matched;
            if (parser_match(after, state->comment_format) != 0) {
                // The command begins one first-match length further on, as the file format has it;
                // never past the end of the text.
                const std::size_t skip = std::min(static_cast<std::size_t>(matched), std::strlen(after));
                run_command(state, after + skip);
            }
            continue;
        }
        if (length - blanks <= 1) continue;  // blank, or a lone last character without a line end
        return LINE_PHONE;
    }
}

Phone* parser_scan_phone_line(ParserState* state, const char* line) {
    QuickLine quick;
    if (quick_scan(line, &quick)) return append_quick_line(state, line, quick);

    char name[NAME_BUFFER_SIZE];
    float duration = 0.0f;
    int name_end = 0;
    int consumed = 0;
    const int count = std::sscanf(line, "%255s%n %f%n", name, &name_end, &duration, &consumed);
    // A longer name cannot be a phoneme of any database; it is refused rather than cut to fit.
    if (count < 1 || !word_complete(line[name_end])) fatal_error(-3, "Fatal error in line:%s\n", line);

    if (std::strcmp(name, state->silence_name) == 0) parser_append_phone(state, state->silence_name, 0.0f);
    Phone* phone = parser_append_phone(
        state, name, static_cast<float>(static_cast<double>(duration) * static_cast<double>(state->time_ratio)));
    // nan, inf and overflowed numbers cannot be placed in time.
    if (count != 2 || !std::isfinite(phone->duration)) fatal_error(-3, "Fatal error in line:%s\n", line);

    int position = consumed;
    for (;;) {
        float percent = 0.0f;
        float frequency = 0.0f;
        const int taken = scan_pair(line + position, &percent, &frequency);
        if (taken == 0) break;
        phone_add_point(phone, percent,
                        static_cast<float>(static_cast<double>(frequency) * static_cast<double>(state->freq_ratio)));
        const PitchPoint& point = phone->points[phone->point_count - 1];
        if (!std::isfinite(point.position) || !std::isfinite(point.frequency)) bad_pair(line, line + position);
        position += taken;
    }
    if (std::sscanf(line + position, "%*s") != EOF) bad_pair(line, line + position);
    return phone;
}
