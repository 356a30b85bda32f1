// A line source for the phonetic parser: a record with three operation slots over a C file.
// The stream borrows its file; whoever opened the file closes it after closing the stream.
#pragma once

#include <cstdio>
#include <type_traits>

struct InputStream;
// Reads up to a newline or size - 1 characters; null when not a single character could be read.
using InputStreamReadLine = char* (*)(InputStream* stream, char* buffer, int size);
using InputStreamOp = void (*)(InputStream* stream);

struct InputStream {
    std::FILE*          file;       // borrowed
    InputStreamReadLine read_line;
    InputStreamOp       close;      // frees the record only
    InputStreamOp       reset;      // nothing to rewind for a plain file
};
static_assert(std::is_trivial_v<InputStream>);

InputStream* input_stream_new(std::FILE* file);
