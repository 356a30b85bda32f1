// The text entry points of a library built without the flite library: each says so.
#include "api/stream.h"

namespace {
int no_text(synth_stream* stream) {
    if (stream == nullptr) return SYNTH_ERROR_ARGUMENT;
    stream->message = "synth: this library was built without its text front end\n";
    return SYNTH_ERROR_NO_TEXT;
}
}  // namespace

SYNTH_EXPORT int synth_voice_speaks_text(const synth_voice*) { return 0; }
SYNTH_EXPORT int synth_speak_text(synth_stream* stream, const char*, std::size_t) { return no_text(stream); }
SYNTH_EXPORT int synth_speak_mark(synth_stream* stream, const char*) { return no_text(stream); }
SYNTH_EXPORT int synth_flush(synth_stream* stream) { return no_text(stream); }
