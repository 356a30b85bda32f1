// The voices text2pho writes phonetic files for: Festival's diphone voices, each with the 8-bit
// character set its Festival front end reads, and which native front end serves it.
#pragma once

#include <cstdio>

// What the text cleaner writes: plain ASCII (accents folded), or the letters of an 8-bit set.
enum TextCharset : int {
    CHARSET_ASCII = 0,
    CHARSET_LATIN1 = 1,  // ISO-8859-1
    CHARSET_LATIN2 = 2,  // ISO-8859-2
};

struct VoiceEntry {
    const char* name;      // Festival's name of the voice, and of the synth database made from it
    const char* language;
    const char* package;   // the Debian package of the Festival voice
    const char* directory; // where the package puts the voice
    int         charset;   // a TextCharset: what the Festival front end of its language reads
    int         front_end; // a FrontendLanguage: the native front end that serves it without --festival
};

// A profile's name of a front end ("english", "italian", ...) as a FrontendLanguage, which is
// FRONTEND_FESTIVAL for "festival", for a name it does not know and for a language this build lacks.
int voice_front_end(const char* name);
// The voice of that name, or null.
const VoiceEntry* voice_find(const char* name);
// Whether the Festival voice is installed.
int voice_installed(const VoiceEntry* voice);
// One line a voice on the stream: name, language, installed or the package that would install it.
void voice_list(std::FILE* stream);
