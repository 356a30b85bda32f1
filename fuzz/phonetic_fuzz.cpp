// Fuzz target of the phonetic text, through the library. The input's first line is the comment
// string and its second the flush string (an empty line keeps the default); the rest is the text,
// spoken with synth_speak_phonetic by a stream of a small voice, unknown diphones replaced by the
// silence so that the whole text is read. The stream then speaks a plain line: whatever the text did
// to it, it must still work, leaving aside the time the text still owes (below).
#include <cstdint>
#include <string>

#include "dbwriter/small_voice.h"
#include "fuzz_support.h"
#include "synth/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const FuzzVoice voice(dbwriter::database_bytes(dbwriter::small_voice(dbwriter::Kind::raw, 8)));
    const uint8_t* end = data + size;
    const std::string comment = fuzz_take_line(data, end);
    const std::string flush = fuzz_take_line(data, end);
    const std::string text(data, end);

    synth_stream_options options;
    synth_stream_options_init(&options);
    options.ignore_unknown = 1;
    options.comment = comment.empty() ? nullptr : comment.c_str();
    options.flush = flush.empty() ? nullptr : flush.c_str();
    FuzzSpeech speech;
    synth_stream* stream = fuzz_speech_new(&speech, voice.get(), options, 1 << 17, INTERRUPT_NONE, 0);
    fuzz_require(stream != nullptr, "a stream with valid options was refused");
    fuzz_speech_begin(&speech);
    fuzz_speech_end(&speech, synth_speak_phonetic(stream, text.data(), text.size()));

    // Whether the strings above take it for a phone, a comment or a flush, it speaks. The time that
    // the text's pitch marks still owe (the engine's time carry) goes on into the next call, as from
    // one file of the program to the next, and a large debt leaves the marks of the line no room.
    static const char PLAIN[] = "a 20 (50,110)\n";
    fuzz_speech_begin(&speech);
    const int status = fuzz_speech_end(&speech, synth_speak_phonetic(stream, PLAIN, sizeof PLAIN - 1));
    fuzz_require(status == SYNTH_OK || status == SYNTH_ERROR_CONCAT,
                 "a stream that no longer speaks after its last call");
    synth_stream_free(stream);
    return 0;
}
