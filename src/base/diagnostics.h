// The two diagnostic functions and the checked allocators that every subsystem uses.
// Messages are printed letter for letter on the error stream: no prefix, no added newline.
#pragma once

#include <cstddef>

// Prints the message and ends the process with `code` as its exit status (-40 is seen as 216).
[[noreturn]] [[gnu::format(printf, 2, 3)]] void fatal_error(int code, const char* format, ...);

// Called with the exit status right before every exit through diagnostics_exit (fatal errors and the
// status-1 setting errors, after their message is printed). Null by default. A hook that returns lets
// the process exit; the fuzz targets install one that throws, so that an exit ends one input only.
using FatalHook = void (*)(int status);
extern FatalHook fatal_hook;
// Ends the run with the status: fatal_hook first when one is set, then std::exit.
[[noreturn]] void diagnostics_exit(int status);

// Prints the message; the run goes on. The code only classifies the warning.
[[gnu::format(printf, 2, 3)]] void report_warning(int code, const char* format, ...);

// Never null: stops with "FATAL: out of memory\n" (code -1). Release with std::free.
void* checked_malloc(std::size_t size);
// Resizes a block from checked_malloc, keeping its contents; never null.
void* checked_realloc(void* block, std::size_t size);
// A new copy of the text with its NUL; never null.
char* checked_strdup(const char* text);
