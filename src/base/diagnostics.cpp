// Diagnostics and checked allocation: the one place where errors and warnings are formatted.
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t WARNING_BUFFER_SIZE = 1024;

// The message of vsnprintf's format, whatever its length.
std::string format_message(const char* format, std::va_list args) {
    char buffer[WARNING_BUFFER_SIZE];
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) {
        va_end(again);
        return std::string();
    }
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        va_end(again);
        return std::string(buffer, static_cast<std::size_t>(length));
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

[[noreturn]] void out_of_memory() { throw FatalError{-1, "FATAL: out of memory\n", false}; }

}  // namespace

void fatal_error(int code, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string message = format_message(format, args);
    va_end(args);
    throw FatalError{code, std::move(message), false};
}

void report_warning(const Diagnostics* diagnostics, int code, const char* format, ...) {
    if (diagnostics == nullptr) return;
    std::va_list args;
    va_start(args, format);
    char buffer[WARNING_BUFFER_SIZE];
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        diagnostics->warn(diagnostics->context, code, buffer);
    } else if (length >= 0) {
        // Only a name list given by the caller can make a warning this long, never the sample path.
        auto* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (text != nullptr) {
            std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, again);
            diagnostics->warn(diagnostics->context, code, text);
            std::free(text);
        }
    }
    va_end(again);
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
    std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(checked_malloc(size));
    std::memcpy(copy, text, size);
    return copy;
}
