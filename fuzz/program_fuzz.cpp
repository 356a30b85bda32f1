// Fuzz target of a whole run through the library, spoken by two streams that must agree.
// Input: a flag byte, an interrupt byte, then the body. The flag's low two bits choose one of the
// fuzz voices; 0x04 turns smoothing off, 0x08 replaces unknown diphones by the silence, 0x10 sets an
// output rate of 8000 Hz, 0x20 a volume ratio of 40 (saturation). With 0x40 the voice comes with the
// input instead: two bytes of its length (little-endian) and that many bytes follow the interrupt
// byte. Without 0x80 the body is a phonetic text, read line by line with fgets through
// synth_speak_phonetic_lines as the program reads a file, and whole by synth_speak_phonetic. With
// 0x80 it encodes phones (see decode_phones), spoken by synth_speak_phones and, written as phone
// lines, by synth_speak_phonetic. The interrupt byte: 0 for none, otherwise a cancel (0x80 set) or a
// reset raised from the sink once (byte & 0x7F) * 64 samples of the call are out.
// The two must deliver the same samples, events and warnings and end with the same status, and, both
// read from the same text, with the same message.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_voices.h"
#include "synth/synth.h"

namespace {

struct DecodedPhone {
    std::string mark;  // empty for none
    std::string name;
    float duration;
    std::vector<synth_pitch_point> points;
};

// The phonemes of the fuzz voices and names that none of them has.
const char* const NAMES[] = {"_", "a", "b", "o", "e", "x"};
constexpr int MAX_POINTS = 15;
// A spelled name of up to 256 letters and 15 pairs of the widest numbers make a line of some 800
// characters: the parser reads it in one piece, as it takes a structure.
constexpr int MAX_SPELLED = 256;

float take_float(const uint8_t*& at) {
    float value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

// Each phone: a head byte, then its name, duration and pairs. The head's low 3 bits pick a name of
// NAMES, or with 6 spell one: a length byte n and n + 1 letters follow. With 7 they give the phone
// that follows a mark instead, "m" and the decimal number of the next byte (a later one replaces it).
// Bits 3-6 count the pairs. With bit 7 the duration and every number of the pairs are raw floats
// (4 bytes each); without it the duration is a byte of 2 ms and a pair two bytes (a percent up to
// 100, 50 to 560 Hz). A phone cut by the end of the input is left out.
std::vector<DecodedPhone> decode_phones(const uint8_t* at, const uint8_t* end) {
    std::vector<DecodedPhone> phones;
    DecodedPhone phone;
    while (at < end) {
        const uint8_t head = *at++;
        const int pick = head & 7;
        if (pick == 7) {
            if (at == end) break;
            phone.mark = "m" + std::to_string(*at++);
            continue;
        }
        if (pick < 6) {
            phone.name = NAMES[pick];
        } else {
            if (at == end) break;
            const int length = *at++ + 1;
            if (end - at < length) break;
            for (int i = 0; i < length && i < MAX_SPELLED; ++i) phone.name += static_cast<char>('a' + at[i] % 26);
            at += length;
        }
        const int points = (head >> 3) & MAX_POINTS;
        const bool raw = (head & 0x80) != 0;
        if (end - at < (raw ? 4 + 8 * points : 1 + 2 * points)) break;
        phone.duration = raw ? take_float(at) : static_cast<float>(2 * *at++);
        for (int i = 0; i < points; ++i) {
            synth_pitch_point point;
            if (raw) {
                point.percent = take_float(at);
                point.frequency = take_float(at);
            } else {
                point.percent = static_cast<float>(at[0] % 101);
                point.frequency = static_cast<float>(50 + 2 * at[1]);
                at += 2;
            }
            phone.points.push_back(point);
        }
        phones.push_back(std::move(phone));
        phone = DecodedPhone{};
    }
    return phones;
}

// The phone lines that say what the structures do: nine significant digits give back every float.
std::string phone_lines(const std::vector<DecodedPhone>& phones) {
    std::string text;
    char number[64];
    for (const DecodedPhone& phone : phones) {
        if (!phone.mark.empty()) text += ";; MARK " + phone.mark + "\n";
        std::snprintf(number, sizeof number, " %.9g", static_cast<double>(phone.duration));
        text += phone.name + number;
        for (const synth_pitch_point& point : phone.points) {
            std::snprintf(number, sizeof number, " (%.9g,%.9g)", static_cast<double>(point.percent),
                          static_cast<double>(point.frequency));
            text += number;
        }
        text += '\n';
    }
    return text;
}

char* read_file_line(void* user, char* buffer, int size) {
    auto* file = static_cast<std::FILE*>(user);
    return file != nullptr ? std::fgets(buffer, size, file) : nullptr;
}

std::vector<std::unique_ptr<FuzzVoice>> open_voices() {
    std::vector<std::unique_ptr<FuzzVoice>> voices;
    for (const dbwriter::Description& db : fuzz_voices())
        voices.push_back(std::make_unique<FuzzVoice>(dbwriter::database_bytes(db)));
    return voices;
}

constexpr uint64_t CALL_LIMIT = 1 << 16;  // samples: some seconds of speech

// The two ways of speaking the body over the voice, checked against each other.
void speak_both(synth_voice* voice, uint8_t flags, uint8_t interrupt, const uint8_t* body, const uint8_t* end) {
    synth_stream_options options;
    synth_stream_options_init(&options);
    if ((flags & 0x04) != 0) options.smoothing = 0;
    if ((flags & 0x08) != 0) options.ignore_unknown = 1;
    if ((flags & 0x10) != 0) options.output_rate = 8000;
    if ((flags & 0x20) != 0) options.volume_ratio = 40.0f;
    const FuzzInterrupt kind =
        interrupt == 0 ? INTERRUPT_NONE : (interrupt & 0x80) != 0 ? INTERRUPT_CANCEL : INTERRUPT_RESET;
    const uint64_t at = static_cast<uint64_t>(interrupt & 0x7F) * 64;

    FuzzSpeech first;
    FuzzSpeech second;
    if (fuzz_speech_new(&first, voice, options, CALL_LIMIT, kind, at) == nullptr) return;
    fuzz_require(fuzz_speech_new(&second, voice, options, CALL_LIMIT, kind, at) != nullptr,
                 "a second stream like the first was refused");
    fuzz_speech_begin(&first);
    fuzz_speech_begin(&second);
    const bool as_phones = (flags & 0x80) != 0;
    if (as_phones) {
        const std::vector<DecodedPhone> decoded = decode_phones(body, end);
        std::vector<synth_phone> phones;
        for (const DecodedPhone& p : decoded)
            phones.push_back(synth_phone{p.name.c_str(), p.duration, p.points.size(), p.points.data(),
                                         p.mark.empty() ? nullptr : p.mark.c_str()});
        fuzz_speech_end(&first, synth_speak_phones(first.stream, phones.data(), phones.size()));
        const std::string text = phone_lines(decoded);
        fuzz_speech_end(&second, synth_speak_phonetic(second.stream, text.data(), text.size()));
    } else {
        const std::string text(body, end);
        // fmemopen refuses an empty buffer: an empty text is a reader at its end.
        std::FILE* file = text.empty() ? nullptr : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        fuzz_require(text.empty() || file != nullptr, "fmemopen failed");
        fuzz_speech_end(&first, synth_speak_phonetic_lines(first.stream, read_file_line, file));
        if (file != nullptr) std::fclose(file);
        fuzz_speech_end(&second, synth_speak_phonetic(second.stream, text.data(), text.size()));
    }
    fuzz_require(first.samples == second.samples && first.digest == second.digest,
                 "two ways of speaking the same phones disagree");
    if (!as_phones)
        fuzz_require(std::strcmp(synth_stream_message(first.stream), synth_stream_message(second.stream)) == 0,
                     "a text read by lines and whole fails with different messages");
    synth_stream_free(first.stream);
    synth_stream_free(second.stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::vector<std::unique_ptr<FuzzVoice>> voices = open_voices();
    static FuzzFile own_voice("own voice");
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const uint8_t interrupt = data[1];
    const uint8_t* at = data + 2;
    const uint8_t* end = data + size;

    if ((flags & 0x40) == 0) {
        speak_both(voices[flags & 3]->get(), flags, interrupt, at, end);
        return 0;
    }
    if (end - at < 2) return 0;
    const std::size_t length = static_cast<std::size_t>(at[0] | (at[1] << 8));
    at += 2;
    if (static_cast<std::size_t>(end - at) < length) return 0;
    own_voice.write(at, length);
    synth_voice* voice = nullptr;
    const int status = synth_voice_open(own_voice.path(), nullptr, &voice);
    fuzz_require(voice != nullptr, "synth_voice_open stored no handle");
    fuzz_check_status(status, synth_voice_message(voice));
    if (status == SYNTH_OK) speak_both(voice, flags, interrupt, at + length, end);
    synth_voice_close(voice);
    return 0;
}
