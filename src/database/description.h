// A voice's description: what the library and the programs know of a voice beside its database
// (its name, language, front end, pitch), read from "NAME.voice" next to "NAME.db". The record owns
// its keys and values.
#pragma once

#include <cstdint>
#include <type_traits>

struct Diagnostics;

struct VoiceDescription {
    int32_t count;
    char**  keys;    // count of each
    char**  values;
};
static_assert(std::is_trivial_v<VoiceDescription>);

// The description beside the database file (its name with ".db" replaced by ".voice", or ".voice"
// added), or null when there is none. Lines are "key = value"; blank lines and lines starting with
// ';' or '#' are ignored; another line is left out with a warning (code -6) naming it.
VoiceDescription* description_read(const char* database_path, const Diagnostics* diagnostics);
// The value of the key, or null.
const char* description_find(const VoiceDescription* description, const char* key);
void description_free(VoiceDescription* description);  // null does nothing
