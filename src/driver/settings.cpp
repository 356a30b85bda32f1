// The process-wide settings: defaults, the option-text setters and the initialization file reader.
// The record owns its comment and flush texts; the maps are created by the entry.
#include "driver/settings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"

Settings settings = {
    1.0f,     // freq_ratio
    1.0f,     // time_ratio
    1.0f,     // volume_ratio
    1,        // smoothing
    0,        // ignore_unknown
    nullptr,  // comment
    nullptr,  // flush
    0,        // voice_freq
    nullptr,  // rename_map
    nullptr,  // clone_map
};

namespace {

// The setting errors end the run with status 1, each printed on its own stream.
[[noreturn]] void refuse_setting(std::FILE* stream, const char* format, const char* text) {
    try {
        fatal_error(1, format, text);
    } catch (FatalError& failure) {
        failure.to_stdout = stream == stdout;
        throw;
    }
}

// Stores the ratio in single precision; false when it is refused. Infinite and NaN ratios (texts
// such as "inf", "nan" or 1e39) are refused along with those <= 0: the engine scales durations,
// pitch and samples by them and converts the results to integers.
bool store_ratio(float* field, const char* text) {
    *field = static_cast<float>(std::atof(text));
    return *field > 0.0f && !std::isinf(*field);
}

// The atoi result for every text within int range; beyond the range of long, strtol saturates,
// which keeps the result defined (its low 16 bits are then 65535, or 0 for the negative side).
long atoi_value(const char* text) { return std::strtol(text, nullptr, 10); }

void replace_text(char** field, const char* text) {
    char* copy = checked_strdup(text);
    std::free(*field);
    *field = copy;
}

constexpr int INIT_LINE_SIZE = 255;  // one read takes at most 254 characters

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Skips white space at `at`, then copies the longest run of other characters into `out`, which
// holds INIT_LINE_SIZE bytes: a word can be as long as the piece of line it stands in. Returns
// the position after the word, or null when no word follows.
const char* scan_word(const char* at, char* out) {
    while (is_space(*at)) ++at;
    std::size_t length = 0;
    while (at[length] != '\0' && !is_space(at[length])) ++length;
    if (length == 0) return nullptr;
    std::memcpy(out, at, length);
    out[length] = '\0';
    return at + length;
}

enum InitCommand : int {
    INIT_RENAME, INIT_CLONE, INIT_FLUSH, INIT_COMMENT, INIT_TIME, INIT_FREQ, INIT_VOLUME, INIT_VOICE, INIT_IGNORE
};

struct InitWord {
    const char* word;
    InitCommand command;
};

// The order of the search: the first of these that occurs anywhere in a line decides its command.
constexpr InitWord INIT_WORDS[] = {
    {"RENAME", INIT_RENAME}, {"CLONE", INIT_CLONE}, {"FLUSH", INIT_FLUSH},   {"COMMENT", INIT_COMMENT},
    {"TIME", INIT_TIME},     {"FREQ", INIT_FREQ},   {"VOLUME", INIT_VOLUME}, {"VOICE", INIT_VOICE},
    {"IGNORE", INIT_IGNORE},
};

// A recognised command whose word (or one of the two words of RENAME and CLONE) is missing from
// the line is ignored, like a line without a command word.
void apply_init_line(const char* line) {
    for (const InitWord& entry : INIT_WORDS) {
        const char* at = std::strstr(line, entry.word);
        if (at == nullptr) continue;
        at += std::strlen(entry.word);
        if (entry.command == INIT_IGNORE) {
            settings.ignore_unknown = 1;
            return;
        }
        char first[INIT_LINE_SIZE];
        char second[INIT_LINE_SIZE];
        at = scan_word(at, first);
        if (at == nullptr) return;
        switch (entry.command) {
        case INIT_RENAME:
            if (scan_word(at, second) != nullptr) phoneme_map_add(settings.rename_map, first, second, 1);
            break;
        case INIT_CLONE:
            if (scan_word(at, second) != nullptr) phoneme_map_add(settings.clone_map, first, second, 0);
            break;
        case INIT_FLUSH: settings_set_flush(first); break;
        case INIT_COMMENT: settings_set_comment(first); break;
        case INIT_TIME: settings_set_time_ratio(first); break;
        case INIT_FREQ: settings_set_freq_ratio(first); break;
        case INIT_VOLUME: settings_set_volume_ratio(first); break;
        case INIT_VOICE: settings_set_voice_freq(first); break;
        case INIT_IGNORE: break;
        }
        return;
    }
}

}  // namespace

void settings_set_comment(const char* text) { replace_text(&settings.comment, text); }

void settings_set_flush(const char* text) { replace_text(&settings.flush, text); }

void settings_set_volume_ratio(const char* text) {
    if (!store_ratio(&settings.volume_ratio, text))
        refuse_setting(stdout, "Error in the format of the volume ratio : %s\n", text);
}

void settings_set_freq_ratio(const char* text) {
    if (!store_ratio(&settings.freq_ratio, text))
        refuse_setting(stdout, "Error in the format of the frequency ratio : %s\n", text);
}

void settings_set_time_ratio(const char* text) {
    if (!store_ratio(&settings.time_ratio, text))
        refuse_setting(stdout, "Error in the format of the time ratio : %s\n", text);
}

void settings_set_voice_freq(const char* text) {
    settings.voice_freq = static_cast<uint16_t>(atoi_value(text));  // the low 16 bits
    if (settings.voice_freq == 0) refuse_setting(stderr, "Error in the format of the Voice ratio : %s\n", text);
    if (settings.voice_freq < 1000 || settings.voice_freq > 48000)
        refuse_setting(stderr, "The Voice ratio is a sampling frequency : %s\n", text);
}

void settings_read_init_file(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) fatal_error(-40, "Error with %s renaming file !\n", path);
    // A line longer than one read comes in pieces, and each piece is handled as a line of its own.
    char line[INIT_LINE_SIZE];
    try {
        while (std::fgets(line, INIT_LINE_SIZE, file) != nullptr) apply_init_line(line);
    } catch (...) {
        std::fclose(file);  // the caller of a refused setting may go on: the file must not stay open
        throw;
    }
    // A file that opens but cannot be read (a directory) is as unusable as one that does not open.
    bool unreadable = std::ferror(file) != 0;
    std::fclose(file);
    if (unreadable) fatal_error(-40, "Error with %s renaming file !\n", path);
}

void settings_release() {
    std::free(settings.flush);
    settings.flush = nullptr;
    std::free(settings.comment);
    settings.comment = nullptr;
}
