// Fuzz target of the voice loader and the fetch, through the library: the input is a voice file. It
// is opened with a small rename and clone list (so that the rebuilds of the index run too), every
// information string is read, and a stream speaks every diphone of the phonemes that the fuzz voices
// and the lists name, unknown ones replaced by the silence. Every handle is released, also after a
// failure, so that what a failing load keeps is a leak.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "synth/synth.h"

namespace {

// The phonemes of the fuzz voices and of the lists below.
const char* const NAMES[] = {"_", "a", "b", "o", "e"};
constexpr int NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

volatile std::size_t info_length;  // keeps the reads of the information strings

// Each pair of names as two phones in a row, after a silence; every phone has a pitch target.
std::vector<synth_phone> every_pair() {
    static const synth_pitch_point pitch[] = {{50.0f, 110.0f}};
    std::vector<synth_phone> phones;
    phones.push_back(synth_phone{NAMES[0], 30.0f, 1, pitch, nullptr});
    for (int left = 0; left < NAME_COUNT; ++left)
        for (int right = 0; right < NAME_COUNT; ++right) {
            phones.push_back(synth_phone{NAMES[left], 30.0f, 1, pitch, nullptr});
            phones.push_back(synth_phone{NAMES[right], 30.0f, 1, pitch, nullptr});
        }
    return phones;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static FuzzFile voice_file("voice");
    static const std::vector<synth_phone> phones = every_pair();
    voice_file.write(data, size);

    synth_voice_options voice_options;
    synth_voice_options_init(&voice_options);
    voice_options.rename = "a o";
    voice_options.clone = "o e";
    voice_options.warning = fuzz_check_warning;
    synth_voice* voice = nullptr;
    const int status = synth_voice_open(voice_file.path(), &voice_options, &voice);
    fuzz_require(voice != nullptr, "synth_voice_open stored no handle");
    fuzz_check_status(status, synth_voice_message(voice));
    fuzz_require(status == SYNTH_OK || status < 0, "synth_voice_open stopped");
    if (status != SYNTH_OK) {
        fuzz_require(synth_voice_rate(voice) == 0, "a voice that failed to open has a rate");
        fuzz_require(synth_voice_info(voice, 0) == nullptr, "a voice that failed to open has information");
        synth_voice_close(voice);
        return 0;
    }
    // The chunks of a stream are 10 ms long: a voice of less than 100 Hz could deliver nothing.
    fuzz_require(synth_voice_rate(voice) >= 100, "an open voice whose rate makes no chunk");
    // Each read to its NUL: a string that lacks one runs into the sanitizer's red zone.
    for (int number = 0; const char* text = synth_voice_info(voice, number); ++number) info_length = std::strlen(text);

    synth_stream_options options;
    synth_stream_options_init(&options);
    options.ignore_unknown = 1;
    FuzzSpeech speech;
    if (fuzz_speech_new(&speech, voice, options, 1 << 17, INTERRUPT_NONE, 0) != nullptr) {
        fuzz_speech_begin(&speech);
        fuzz_speech_end(&speech, synth_speak_phones(speech.stream, phones.data(), phones.size()));
        synth_stream_free(speech.stream);
    }
    synth_voice_close(voice);
    return 0;
}
