// Audio containers and the sample writer. Headers are written field by field in the container's
// byte order; samples go out in blocks, byte-swapped in the caller's buffer when the container asks.
#include "audio/audio_output.h"

#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"

const char* const audio_extensions[] = {".raw", ".wav", ".au", ".aif", ".aiff", nullptr};

namespace {

void write_tag(const char* tag, std::FILE* stream) { std::fwrite(tag, 1, 4, stream); }

// Sizes are 32-bit fields: unsigned arithmetic wraps where the field does instead of overflowing.
uint32_t byte_count(int32_t sample_count) { return 2u * static_cast<uint32_t>(sample_count); }

// The rate as an 80-bit extended-precision number: exponent 16383 + e, then the rate shifted so that
// its highest bit is the explicit integer bit. A rate of 0 has no highest bit and is written as +0.
void write_extended_rate(uint16_t rate, std::FILE* stream) {
    if (rate == 0) {
        for (int i = 0; i < 10; ++i) std::fputc(0, stream);
        return;
    }
    int e = 15;
    while ((rate >> e) == 0) --e;
    audio_write_be16(16383u + static_cast<uint32_t>(e), stream);
    uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - e);
    audio_write_be32(static_cast<uint32_t>(mantissa >> 32), stream);
    audio_write_be32(static_cast<uint32_t>(mantissa), stream);
}

void write_wav_header(int32_t n, uint16_t r, std::FILE* stream) {
    write_tag("RIFF", stream);
    audio_write_le32(byte_count(n) + 36u, stream);
    write_tag("WAVE", stream);
    write_tag("fmt ", stream);
    audio_write_le32(16, stream);
    audio_write_le16(1, stream);  // linear PCM
    audio_write_le16(1, stream);  // mono
    audio_write_le32(r, stream);
    audio_write_le32(2u * r, stream);
    audio_write_le16(2, stream);
    audio_write_le16(16, stream);
    write_tag("data", stream);
    audio_write_le32(byte_count(n), stream);
}

void write_au_header(int32_t n, uint16_t r, std::FILE* stream) {
    write_tag(".snd", stream);
    audio_write_be32(28, stream);
    audio_write_be32(n == 0 ? 0xFFFFFFFFu : byte_count(n), stream);  // size left open while unknown
    audio_write_be32(3, stream);  // 16-bit linear PCM
    audio_write_be32(r, stream);
    audio_write_be32(1, stream);
    write_tag("KRVP", stream);
}

void write_aiff_header(int32_t n, uint16_t r, std::FILE* stream) {
    write_tag("FORM", stream);
    audio_write_be32(byte_count(n) + 46u, stream);
    write_tag("AIFF", stream);
    write_tag("COMM", stream);
    audio_write_be32(18, stream);
    audio_write_be16(1, stream);
    audio_write_be32(static_cast<uint32_t>(n), stream);
    audio_write_be16(16, stream);
    write_extended_rate(r, stream);
    write_tag("SSND", stream);
    audio_write_be32(byte_count(n) + 8u, stream);
    audio_write_be32(0, stream);
    audio_write_be32(0, stream);
}

}  // namespace

AudioFormat audio_format_from_name(const char* name) {
    std::size_t length = std::strlen(name);
    auto* lower = static_cast<char*>(checked_malloc(length + 1));
    for (std::size_t i = 0; i <= length; ++i) {
        char c = name[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    int found = AUDIO_RAW;
    for (int f = 0; audio_extensions[f] != nullptr; ++f) {
        std::size_t extension_length = std::strlen(audio_extensions[f]);
        // The name must be longer than the extension: ".wav" alone names no container.
        if (length > extension_length &&
            std::memcmp(lower + length - extension_length, audio_extensions[f], extension_length) == 0) {
            found = f;
            break;
        }
    }
    std::free(lower);
    return static_cast<AudioFormat>(found);
}

int audio_swaps_samples(AudioFormat format) {
    return format == AUDIO_AU || format == AUDIO_AIF || format == AUDIO_AIFF ? 1 : 0;
}

void audio_write_header(AudioFormat format, int32_t sample_count, uint16_t sample_rate, std::FILE* stream) {
    switch (format) {
    case AUDIO_WAV:
        write_wav_header(sample_count, sample_rate, stream);
        break;
    case AUDIO_AU:
        write_au_header(sample_count, sample_rate, stream);
        break;
    case AUDIO_AIF:
    case AUDIO_AIFF:
        write_aiff_header(sample_count, sample_rate, stream);
        break;
    default:
        break;
    }
}

int audio_write_samples(int16_t* samples, int count, int swap, std::FILE* stream) {
    if (count <= 0) return 0;
    if (swap) {
        for (int i = 0; i < count; ++i) {
            auto v = static_cast<uint16_t>(samples[i]);
            samples[i] = static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
        }
    }
    return static_cast<int>(std::fwrite(samples, 2, static_cast<std::size_t>(count), stream));
}

void audio_write_le16(uint32_t value, std::FILE* stream) {
    std::fputc(static_cast<int>(value & 0xFF), stream);
    std::fputc(static_cast<int>((value >> 8) & 0xFF), stream);
}

void audio_write_le32(uint32_t value, std::FILE* stream) {
    audio_write_le16(value & 0xFFFF, stream);
    audio_write_le16(value >> 16, stream);
}

void audio_write_be16(uint32_t value, std::FILE* stream) {
    std::fputc(static_cast<int>((value >> 8) & 0xFF), stream);
    std::fputc(static_cast<int>(value & 0xFF), stream);
}

void audio_write_be32(uint32_t value, std::FILE* stream) {
    audio_write_be16(value >> 16, stream);
    audio_write_be16(value & 0xFFFF, stream);
}
