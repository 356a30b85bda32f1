// The Festival front end as a child process: the cleaned text is piped into it, and its phonetic
// lines are streamed through with the same bounds as the native ones.
#pragma once

#include <sys/types.h>

#include <type_traits>

#include "frontend/text_cleaner.h"

constexpr int FESTIVAL_LINE_CAPACITY = 4096;   // longer lines are cut; phone lines are far shorter
constexpr int FESTIVAL_PENDING_CAPACITY = 65536;  // text waiting for the child; reading pauses when full

struct FestivalBridge {
    pid_t       pid;
    int         to_child;    // -1 once closed
    int         from_child;  // -1 at its end
    double      rate;
    double      utterance_ms;  // of the current utterance as the child wrote it
    long        previous_ms;   // rounded end of the last line written
    TextCleaner cleaner;
    int         line_length;
    int         pending_length;
    char        line[FESTIVAL_LINE_CAPACITY];
    char        pending[FESTIVAL_PENDING_CAPACITY + CLEANER_EXPANSION * 4096 + 16];
};
static_assert(std::is_trivial_v<FestivalBridge>);

constexpr int FESTIVAL_SCRIPT_CANDIDATES = 3;
constexpr int FESTIVAL_PATH_CAPACITY = 4096;

// Where the script of the Festival front end, which serves every voice, may be, in the order tried.
struct FestivalScripts {
    int  count;
    char paths[FESTIVAL_SCRIPT_CANDIDATES][FESTIVAL_PATH_CAPACITY];
};
static_assert(std::is_trivial_v<FestivalScripts>);

// The candidates for the program at `program` (the running executable's path): share/synth/text2pho.scm
// below its installation prefix (the parent of its directory), so that an install under any prefix
// finds its own; the source tree's; the installed path compiled in. Each path is listed once.
void festival_script_candidates(FestivalScripts* scripts, const char* program);
// The first candidate that is a regular file, or null.
const char* festival_script(const FestivalScripts* scripts);
// Whether a program named festival is on the PATH.
int festival_installed();
// Starts `festival -b script`, with the voice selected first when one is named (else the script's kal) (a name of the voice
// table, never outside text); the text goes to it in the charset (a TextCharset), with the number signs
// ° ª º when `number_signs` is set (text_cleaner_keep_number_signs). The child's standard error is
// this process's.
FestivalBridge* festival_bridge_start(const char* script, const char* voice, int charset, int number_signs, double rate);
// Sends `text` and then what can be read from `input_fd` (-1 for nothing) to the child, writing its
// lines to standard output as they come, up to the child's end. Returns its exit status (128 + signal
// when killed) and frees the bridge. Standard output fails as the native front end's does: a closed
// pipe raises SIGPIPE unless it is ignored, and a failed write or read stops the child and ends in
// a FatalError with code 1.
int festival_bridge_run(FestivalBridge* bridge, const char* text, int input_fd);
// One line of the child's output (without its newline) bounded and rescaled onto standard output.
void festival_bridge_line(FestivalBridge* bridge, const char* line);
