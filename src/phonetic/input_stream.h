// A line source for the phonetic parser: a record with operation slots over a C file, a text in
// memory or a caller's line callback. The stream borrows what it reads; whoever opened a file
// closes it after closing the stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

struct InputStream;
// Reads up to a newline or size - 1 characters; null when not a single character could be read.
using InputStreamReadLine = char* (*)(InputStream* stream, char* buffer, int size);
using InputStreamOp = void (*)(InputStream* stream);
// A caller's reader, with the contract of fgets.
using LineReader = char* (*)(void* context, char* buffer, int size);

struct InputStream {
    std::FILE*          file;            // borrowed: file streams
    const char*         text;            // borrowed: text streams
    std::size_t         length;
    std::size_t         position;
    LineReader          reader;          // callback streams
    void*               reader_context;  // borrowed
    InputStreamReadLine read_line;
    InputStreamOp       close;      // frees the record only
    InputStreamOp       reset;      // nothing to rewind: the input goes on where it is
};
static_assert(std::is_trivial_v<InputStream>);

InputStream* input_stream_new(std::FILE* file);
// Lines of the text's `length` bytes, read as fgets reads them from a file holding those bytes.
InputStream* input_stream_new_text(const char* text, std::size_t length);
InputStream* input_stream_new_reader(LineReader reader, void* context);
