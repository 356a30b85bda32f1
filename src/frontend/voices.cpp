// The table of Festival's diphone voices that text2pho serves.
#include "frontend/voices.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// A constant table drives a lookup by name, a disk check for a voice's directory, and a listing
// that runs this check afresh on each row. Lookup returns pointers into the table, which stay
// valid for the whole run and must not be freed. Rows are filled by position, so a new one must
// keep VoiceEntry's field order.
constexpr VoiceEntry VOICES[] = {
    {"kal_diphone", "US English", "festvox-kallpc16k", "/usr/share/festival/voices/english/kal_diphone", CHARSET_ASCII, 1},
    {"ked_diphone", "US English", "festvox-kdlpc16k", "/usr/share/festival/voices/english/ked_diphone", CHARSET_ASCII, 0},
    {"lp_diphone", "Italian", "festvox-italp16k", "/usr/share/festival/voices/italian/lp_diphone", CHARSET_LATIN1, 0},
    {"pc_diphone", "Italian", "festvox-itapc16k", "/usr/share/festival/voices/italian/pc_diphone", CHARSET_LATIN1, 0},
    {"suo_fi_lj_diphone", "Finnish", "festvox-suopuhe-lj", "/usr/share/festival/voices/finnish/suo_fi_lj_diphone",
     CHARSET_LATIN1, 0},
    {"hy_fi_mv_diphone", "Finnish", "festvox-suopuhe-mv", "/usr/share/festival/voices/finnish/hy_fi_mv_diphone",
     CHARSET_LATIN1, 0},
    {"czech_ph", "Czech", "festvox-czech-ph", "/usr/share/festival/voices/czech/czech_ph", CHARSET_LATIN2, 0},
    {"czech_dita", "Czech", "festvox-czech-dita", "/usr/share/festival/voices/czech/czech_dita", CHARSET_LATIN2, 0},
    {"czech_krb", "Czech", "festvox-czech-krb", "/usr/share/festival/voices/czech/czech_krb", CHARSET_LATIN2, 0},
    {"czech_machac", "Czech", "festvox-czech-machac", "/usr/share/festival/voices/czech/czech_machac", CHARSET_LATIN2, 0},
};

}  // namespace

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
        // The name column holds 18 characters, enough for suo_fi_lj_diphone at 17; a longer name
        // would push its row out of line.
        std::fprintf(stream, "%-18s %-11s %s%s%s\n", voice.name, voice.language,
                     voice.native ? "native front end; " : "", installed ? "Festival front end" : "Festival voice missing: apt-get install ",
                     installed ? "" : voice.package);
    }
}
