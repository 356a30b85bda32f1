// The process-wide settings of a run. The record owns its comment and flush texts.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/phoneme_map.h"

struct Settings {
    float       freq_ratio;      // multiplier of the pitch targets
    float       time_ratio;      // multiplier of the phone durations
    float       volume_ratio;    // multiplier of the output samples
    int         smoothing;       // join smoothing on (1) or off (0)
    int         ignore_unknown;  // replace a missing diphone by silence instead of stopping
    char*       comment;         // comment marker of the phonetic files, or null for the default
    char*       flush;           // flush command of the phonetic files, or null for the default
    uint16_t    voice_freq;      // output rate in Hz, 0 when not set
    PhonemeMap* rename_map;      // created by the entry, freed by the run sequence
    PhonemeMap* clone_map;
};
static_assert(std::is_trivial_v<Settings>);

extern Settings settings;  // holds its defaults from the start of the process

void settings_set_comment(const char* text);
void settings_set_flush(const char* text);
// Ratio setters: atof semantics; a value <= 0 in single precision throws its message with status 1,
// for standard output.
void settings_set_volume_ratio(const char* text);
void settings_set_freq_ratio(const char* text);
void settings_set_time_ratio(const char* text);
// atoi semantics, low 16 bits kept; 0 or outside 1000..48000 throws with status 1.
void settings_set_voice_freq(const char* text);
// Applies the commands of an initialization file; an unreadable file throws (-40).
void settings_read_init_file(const char* path);
// Releases flush, then comment.
void settings_release();
