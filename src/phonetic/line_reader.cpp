// The phonetic file's line reader and phone-line scan: classifies lines, runs the in-band commands and
// turns a phone line into a buffered Phone with its pitch points.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/diagnostics.h"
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
    }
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
}  // namespace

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
