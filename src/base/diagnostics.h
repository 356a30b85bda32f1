// Diagnostics and checked allocation, the floor every part stands on. Nothing here prints or
// exits: a fatal error is thrown as a FatalError and caught where a call enters the library (or
// in a program's main), and a warning goes to the Diagnostics sink of the handle in use.
#pragma once

#include <cstddef>
#include <string>

// What stops the operation in progress: its code (a program exits with it, -40 seen as 216) and
// its message, letter for letter with its line breaks. `to_stdout` marks the setting errors that
// a program prints on standard output.
struct FatalError {
    int code;
    std::string message;
    bool to_stdout;
};

// Formats the message and throws it with the code.
[[noreturn]] [[gnu::format(printf, 2, 3)]] void fatal_error(int code, const char* format, ...);

// Where the warnings of a handle go: the message is complete, NUL-terminated and lives for the call.
using WarningSink = void (*)(void* context, int code, const char* message);
struct Diagnostics {
    WarningSink warn;  // never null
    void*       context;
};

// Formats the message for the sink; a null sink drops it. The code only classifies the warning.
// Messages are bounded by the names they carry, so no allocation is made for them on the sample path.
[[gnu::format(printf, 3, 4)]] void report_warning(const Diagnostics* diagnostics, int code, const char* format, ...);

// Never null: throws "FATAL: out of memory\n" (code -1). Release with std::free.
void* checked_malloc(std::size_t size);
// Resizes a block from checked_malloc, keeping its contents; never null.
void* checked_realloc(void* block, std::size_t size);
// A new copy of the text with its NUL; never null.
char* checked_strdup(const char* text);
