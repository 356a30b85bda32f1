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

struct ParserState {
    InputStream* input;                       // borrowed
    Phone*       phones[PHONE_BUFFER_SIZE];   // slot 0 the anchor, 1..last_index read since
    int32_t      last_index;
    int32_t      next_index;
    int32_t      pending_result;              // PARSE_END or PARSE_FLUSH held back, else 0
    int32_t      pitch_ready;
    const char*  silence_name;                // borrowed: the database's default_phoneme
    float        default_pitch;               // Hz
    char*        comment_format;              // owned: the comment string as matched
    char*        flush_format;                // owned: the flush string as matched
    float        time_ratio;
    float        freq_ratio;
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

// comment and flush may be null for the defaults ";" and "#".
PhoParser* parser_new(InputStream* input, const char* silence_name, float default_pitch, float time_ratio,
                      float freq_ratio, const char* comment, const char* flush);

// Reads the next line that matters into buffer: LINE_PHONE, LINE_END or LINE_FLUSH.
int parser_read_line(ParserState* state, char* buffer, int size);
// Appends a phone with its placeholder point (0 ms, 0 Hz) and returns it.
Phone* parser_append_phone(ParserState* state, const char* name, float duration);
// Reads lines until a phone with pitch, a flush or the end; returns PARSE_PHONE, PARSE_FLUSH or PARSE_END.
int parser_fill(ParserState* state);
// Interpolates the pitch of the run from the anchor in slot 0 to the newest phone.
void parser_complete_pitch(ParserState* state);
