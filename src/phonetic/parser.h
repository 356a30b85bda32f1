// The phonetic file parser: line reader, phone-line scan, phone buffer with pitch completion.
// A PhoParser owns its ParserState and the phones it has buffered, and borrows its InputStream.
#pragma once

#include <cstdint>
#include <type_traits>

#include "phonetic/input_stream.h"
#include "phonetic/phone.h"

// Results of next_phone.
constexpr int PARSE_PHONE = 0;
constexpr int PARSE_END = 1;
constexpr int PARSE_FLUSH = 2;

// Results of parser_read_line.
constexpr int LINE_PHONE = 0;
constexpr int LINE_END = 1;
constexpr int LINE_FLUSH = 2;

constexpr int PHONE_BUFFER_SIZE = 250;
constexpr int LINE_BUFFER_SIZE = 1024;
constexpr int NAME_BUFFER_SIZE = 256;        // a phone name of at most 255 characters
constexpr int FLUSH_WORD_SIZE = 100;         // a FLUSH command word of at most 99 characters

struct Diagnostics;

// A phone given as a structure instead of a line: the name and duration (ms) of a phone line, and its
// pitch pairs (a position in percent of the phone, a frequency in Hz). Borrowed for one call.
struct PhoneTarget {
    float percent;
    float frequency;
};
// Target i of the caller's array, in whatever layout the caller keeps them.
using PhoneTargetAt = PhoneTarget (*)(const void* targets, int32_t i);
struct PhoneFields {
    const char*   name;
    float         duration;
    int32_t       target_count;
    const void*   targets;
    PhoneTargetAt target_at;
    const char*   mark;  // reported when the phone begins; null for none
};
// Stores the next phone and returns 1, or returns 0 at the end of the input.
using PhoneSourceNext = int (*)(void* context, PhoneFields* fields);

// comment_format and flush_format hold the plain strings, not scan formats. A line begins with such a
// string when its text matches it character for character, except that a white-space character in the
// string matches any run of white space, including none; "%" is an ordinary character and an empty
// string never matches.

struct ParserState {
    InputStream* input;                       // borrowed; null when the phones come as structures
    PhoneSourceNext next_fields;              // the structures' source, or null for lines
    void*        fields_context;              // borrowed
    const Diagnostics* diagnostics;           // borrowed
    Phone*       phones[PHONE_BUFFER_SIZE];   // slot 0 the anchor, 1..last_index read since
    int32_t      last_index;
    int32_t      next_index;
    int32_t      pending_result;              // PARSE_END or PARSE_FLUSH held back, else 0
    const char*  silence_name;                // borrowed: the database's default_phoneme
    float        default_pitch;               // Hz
    char*        comment_format;              // owned: the comment string as matched
    char*        flush_format;                // owned: the flush string as matched
    float        time_ratio;
    float        freq_ratio;
    int32_t      held_line;                   // LINE_END or LINE_FLUSH whose closing silences did
                                              // not fit, taken by the next fill; 0 when none
    char*        pending_marks;               // owned: marks for the next phone appended, one a line
};
static_assert(std::is_trivial_v<ParserState>);

struct PhoParser;
using PhoParserOp = void (*)(PhoParser* parser);
// Stores a phone through `phone` and returns PARSE_PHONE, or returns PARSE_END / PARSE_FLUSH.
using PhoParserNext = int (*)(PhoParser* parser, Phone** phone);

struct PhoParser {
    ParserState*  state;
    PhoParserOp   reset;
    PhoParserOp   close;       // releases the buffered phones, the formats, the state and the record
    PhoParserNext next_phone;
};
static_assert(std::is_trivial_v<PhoParser>);

// silence_name and diagnostics are borrowed and must outlive the parser; comment and flush may be null
// for the defaults ";" and "#" and are copied. default_pitch in Hz; the ratios multiply durations and
// pitch frequencies.
PhoParser* parser_new(InputStream* input, const char* silence_name, float default_pitch, float time_ratio,
                      float freq_ratio, const char* comment, const char* flush, const Diagnostics* diagnostics);
// The same parser over phones given as structures: each is taken as the phone line that it spells
// would be, and the end of the source is the end of the input.
PhoParser* parser_new_from_phones(PhoneSourceNext next, void* context, const char* silence_name,
                                  float default_pitch, float time_ratio, float freq_ratio,
                                  const Diagnostics* diagnostics);

// Appends the structure's phone as parser_scan_phone_line appends a line's; a name that is null, empty
// or longer than 255 characters, or a duration that is not finite, stops with -3, a pair that is not
// finite with -2.
Phone* parser_append_fields(ParserState* state, const PhoneFields* fields);
// Reads the next line that matters into buffer: LINE_PHONE, LINE_END or LINE_FLUSH.
int parser_read_line(ParserState* state, char* buffer, int size);
// Length of the text at `text` that matches `pattern` by the rule above; 0 when it does not match.
int parser_match(const char* text, const char* pattern);
// Scans a LINE_PHONE line: appends its phone (after a zero-length silence when it names the silence)
// with the duration times time_ratio, and adds its pitch pairs with frequencies times freq_ratio.
// Returns the phone. A line without a name and a finite duration, or with a name of more than 255
// characters, stops with -3; text after the pairs, or a pair that is not finite, stops with -2.
Phone* parser_scan_phone_line(ParserState* state, const char* line);
// Adds a mark name for the next phone appended (";; MARK name" in the text).
void parser_add_mark(ParserState* state, const char* name);
// Appends a phone with its placeholder point (0 ms, 0 Hz) and returns it; it takes the pending marks. The phone appended to slot
// PHONE_BUFFER_SIZE - 2 also gets the default pitch, with the -21 warning. The caller keeps
// last_index below PHONE_BUFFER_SIZE - 1 before the call.
Phone* parser_append_phone(ParserState* state, const char* name, float duration);
// Reads lines until a phone with pitch, a flush or the end; returns PARSE_PHONE, PARSE_FLUSH or PARSE_END.
// A run that would outgrow the buffer ends at its newest phone, which gets the default pitch with the
// -21 warning. Malformed phone lines stop the program (-3, -2).
int parser_fill(ParserState* state);
// Interpolates the pitch of the run from the anchor in slot 0 to the newest phone.
void parser_complete_pitch(ParserState* state);
