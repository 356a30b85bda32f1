// Diagnostics and checked allocation: one place for every exit through an error.
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

FatalHook fatal_hook = nullptr;

void diagnostics_exit(int status) {
    if (fatal_hook != nullptr) fatal_hook(status);
    // Runs the atexit handlers and flushes open streams, but destroys no locals of the callers.
    std::exit(status);
}

void fatal_error(int code, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    // Must come before the exit call, which never returns here.
    va_end(args);
    diagnostics_exit(code);
}

void report_warning(int, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void* checked_malloc(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);  // a zero-size request must not look like a failure
    if (block == nullptr) fatal_error(-1, "FATAL: out of memory\n");
    return block;
}

void* checked_realloc(void* block, std::size_t size) {
    // With size 0, realloc may free the block and return null, which would pass for exhaustion. On
    // a real failure the old block stays valid, so a throwing hook leaves the caller's pointer
    // usable.
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    if (grown == nullptr) fatal_error(-1, "FATAL: out of memory\n");
    return grown;
}

char* checked_strdup(const char* text) {
    // Counting the NUL lets memcpy carry it along: "ab" takes 3 bytes, an empty text 1.
    std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(checked_malloc(size));
    std::memcpy(copy, text, size);
    return copy;
}
