// The table of Festival's diphone voices that text2pho serves.
#include "frontend/voices.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// Generated from tools/voicebuilder/profiles at configure time: the native voices first, then the
// others in the order of their profiles' names.
constexpr VoiceEntry VOICES[] = {
#include "frontend/voices.inc"
};

}  // namespace

const VoiceEntry* voice_find(const char* name) {
    for (const VoiceEntry& voice : VOICES)
        if (std::strcmp(voice.name, name) == 0) return &voice;
    return nullptr;
}

int voice_installed(const VoiceEntry* voice) {
    struct stat info;
    return stat(voice->directory, &info) == 0 && S_ISDIR(info.st_mode);
}

void voice_list(std::FILE* stream) {
    for (const VoiceEntry& voice : VOICES) {
        const bool installed = voice_installed(&voice) != 0;
        std::fprintf(stream, "%-18s %-11s %s%s%s\n", voice.name, voice.language,
                     voice.native ? "native front end; " : "", installed ? "Festival front end" : "Festival voice missing: apt-get install ",
                     installed ? "" : voice.package);
    }
}
