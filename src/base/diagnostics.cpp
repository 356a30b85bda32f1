// Diagnostics and checked allocation: the one place where errors and warnings are formatted.
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t MESSAGE_BUFFER_SIZE = 1024;

// The formatted text: in `buffer` when it fits, else in a block from malloc that the caller frees;
// "" when the format cannot be formatted, null when the block cannot be had.
char* format_text(char* buffer, std::size_t size, const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, size, format, args);
    char* text = buffer;
    if (length < 0) {
        buffer[0] = '\0';
    } else if (static_cast<std::size_t>(length) >= size) {
        // Only long input (a name list, a phonetic line) makes one this long, never a warning of the
        // sample path, whose names are bounded.
        text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (text != nullptr) std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, again);
    }
    va_end(again);
    return text;
}

[[noreturn]] void out_of_memory() { throw FatalError{-1, "FATAL: out of memory\n", false}; }

}  // namespace

void fatal_error(int code, const char* format, ...) {
    char buffer[MESSAGE_BUFFER_SIZE];
    std::va_list args;
    va_start(args, format);
    char* text = format_text(buffer, sizeof buffer, format, args);
    va_end(args);
    if (text == nullptr) out_of_memory();
    std::unique_ptr<char, decltype(&std::free)> block(text != buffer ? text : nullptr, &std::free);
    throw FatalError{code, std::string(text), false};
}

void report_warning(const Diagnostics* diagnostics, int code, const char* format, ...) {
    if (diagnostics == nullptr) return;
    char buffer[MESSAGE_BUFFER_SIZE];
    std::va_list args;
    va_start(args, format);
    char* text = format_text(buffer, sizeof buffer, format, args);
    va_end(args);
    if (text == nullptr) return;
    diagnostics->warn(diagnostics->context, code, text);
    if (text != buffer) std::free(text);
}

void* checked_malloc(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);  // a zero-size request must not look like a failure
    if (block == nullptr) out_of_memory();
    return block;
}

void* checked_realloc(void* block, std::size_t size) {
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    if (grown == nullptr) out_of_memory();
    return grown;
}

char* checked_strdup(const char* text) {
    // Counting the NUL lets memcpy carry it along: "ab" takes 3 bytes, an empty text 1.
    std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(checked_malloc(size));
    std::memcpy(copy, text, size);
    return copy;
}
