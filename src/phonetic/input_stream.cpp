// The line sources: fgets over a borrowed C file, the same over a text in memory, a caller's reader.
#include "phonetic/input_stream.h"

#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"

namespace {
char* file_read_line(InputStream* s, char* buffer, int size) { return std::fgets(buffer, size, s->file); }

// Follows fgets: the newline is kept, and a line longer than the buffer comes in pieces. From
// "ab\ncd", size 8 gives "ab\n" then "cd"; size 3 gives "ab", then "\n", then "cd".
char* text_read_line(InputStream* s, char* buffer, int size) {
    if (size <= 1 || s->position >= s->length) return nullptr;
    const char* start = s->text + s->position;
    const std::size_t left = s->length - s->position;
    // One byte is reserved for the terminator; the check above keeps this from being zero.
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t most = left < room ? left : room;
    // The search stops at the bytes that can be taken, so the text needs no terminator of its own.
    const void* newline = std::memchr(start, '\n', most);
    const std::size_t taken = newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1 : most;
    std::memcpy(buffer, start, taken);
    buffer[taken] = '\0';
    s->position += taken;
    return buffer;
}

char* reader_read_line(InputStream* s, char* buffer, int size) { return s->reader(s->reader_context, buffer, size); }

// Plain free is enough because the record is trivial and owns none of its sources.
void stream_close(InputStream* s) { std::free(s); }
void stream_reset(InputStream*) {}

InputStream* stream_new(InputStreamReadLine read_line) {
    // The memory comes uninitialised, so every field is set at once; the values follow the order
    // of the struct's fields.
    auto* s = static_cast<InputStream*>(checked_malloc(sizeof(InputStream)));
    *s = InputStream{nullptr, nullptr, 0, 0, nullptr, nullptr, read_line, stream_close, stream_reset};
    return s;
}
}  // namespace

InputStream* input_stream_new(std::FILE* file) {
    InputStream* s = stream_new(file_read_line);
    s->file = file;
    return s;
}

InputStream* input_stream_new_text(const char* text, std::size_t length) {
    InputStream* s = stream_new(text_read_line);
    s->text = text;
    s->length = length;
    return s;
}

InputStream* input_stream_new_reader(LineReader reader, void* context) {
    InputStream* s = stream_new(reader_read_line);
    s->reader = reader;
    s->reader_context = context;
    return s;
}
