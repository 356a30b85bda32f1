// The table of Festival's diphone voices that text2pho serves.
#include "frontend/voices.h"

#include <sys/stat.h>

#include <cstring>

#include "frontend/frontend.h"

namespace {

// Generated from tools/voicebuilder/profiles at configure time: the English voices first (kal leads),
// then the other languages' native ones, then those of Festival's front end alone, each group in
// the order of their profiles' names.
constexpr VoiceEntry VOICES[] = {
#include "frontend/voices.inc"
};

}  // namespace

int voice_front_end(const char* name) {
    constexpr const char* NAMES[] = {"english", "italian", "finnish", "czech"};  // by FrontendLanguage
    for (int i = 0; i < static_cast<int>(sizeof NAMES / sizeof NAMES[0]); ++i)
        if (std::strcmp(name, NAMES[i]) == 0)
            return frontend_language_built(static_cast<FrontendLanguage>(i)) ? i : FRONTEND_FESTIVAL;
    return FRONTEND_FESTIVAL;
}

// The match is exact and case-sensitive: "KAL_diphone" gives null. The name itself must not be
// null, since strcmp reads it.
const VoiceEntry* voice_find(const char* name) {
    for (const VoiceEntry& voice : VOICES)
        if (std::strcmp(voice.name, name) == 0) return &voice;
    return nullptr;
}

int voice_installed(const VoiceEntry* voice) {
    struct stat info;
    // A failed stat counts as not installed, as does a plain file at that path; a link to a
    // directory passes.
    return stat(voice->directory, &info) == 0 && S_ISDIR(info.st_mode);
}

void voice_list(std::FILE* stream) {
    for (const VoiceEntry& voice : VOICES) {
        const bool installed = voice_installed(&voice) != 0;
        std::fprintf(stream, "%-18s %-11s %s%s%s\n", voice.name, voice.language,
                     voice.front_end != FRONTEND_FESTIVAL ? "native front end; " : "", installed ? "Festival front end" : "Festival voice missing: apt-get install ",
                     installed ? "" : voice.package);
    }
}
