// Audio containers and the sample writer: 16-bit mono PCM as raw, wav, au or aiff.
#pragma once

#include <cstdint>
#include <cstdio>

enum AudioFormat : int {
    AUDIO_RAW = 0,
    AUDIO_WAV = 1,
    AUDIO_AU = 2,
    AUDIO_AIF = 3,
    AUDIO_AIFF = 4,
};

extern const char* const audio_extensions[];  // ".raw", ".wav", ".au", ".aif", ".aiff", then null

// The container named by the extension (case ignored); AUDIO_RAW when none matches.
AudioFormat audio_format_from_name(const char* name);
// 1 when the container stores its samples big-endian (au and aiff), else 0.
int audio_swaps_samples(AudioFormat format);
// Writes the header at the stream's position (nothing for raw).
void audio_write_header(AudioFormat format, int32_t sample_count, uint16_t sample_rate, std::FILE* stream);
// Writes count samples, swapping their bytes in place first when swap is 1; returns the number accepted.
int audio_write_samples(int16_t* samples, int count, int swap, std::FILE* stream);
void audio_write_le16(uint32_t value, std::FILE* stream);
void audio_write_le32(uint32_t value, std::FILE* stream);
void audio_write_be16(uint32_t value, std::FILE* stream);
void audio_write_be32(uint32_t value, std::FILE* stream);
