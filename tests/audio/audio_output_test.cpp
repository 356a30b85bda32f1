// Audio containers: choice by file name, header bytes of every container, sample byte order.
#include "audio/audio_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Everything `write` puts on a fresh stream, read back byte for byte.
Bytes written_by(const std::function<void(std::FILE*)>& write) {
    std::FILE* stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    write(stream);
    std::fflush(stream);
    // The position after writing is taken as the size, so `write` must leave the stream at the end
    // of its output. It has to be read before the rewind.
    Bytes bytes(static_cast<std::size_t>(std::ftell(stream)));
    std::rewind(stream);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), stream), bytes.size());
    std::fclose(stream);
    return bytes;
}

Bytes header(AudioFormat format, int32_t count, uint16_t rate) {
    return written_by([&](std::FILE* s) { audio_write_header(format, count, rate, s); });
}

// The ten bytes of the AIFF rate field, at offset 28 of the header.
Bytes aiff_rate(uint16_t rate) {
    Bytes h = header(AUDIO_AIFF, 0, rate);
    return Bytes(h.begin() + 28, h.begin() + 38);
}

}  // namespace

// Only the end of the name counts: "x.wav.gz" is raw although it contains ".wav", and "-.au" is an
// AU file although "-" alone is raw. The last name carries two more bytes after ".wAv", so its
// ending no longer matches.
TEST(AudioFormatFromName, ExtensionDecidesCaseIgnored) {
    struct Case {
        const char* name;
        AudioFormat expected;
    } cases[] = {
        {"speech.WAV", AUDIO_WAV}, {"speech.wav", AUDIO_WAV}, {"speech.Au", AUDIO_AU},
        {".wav", AUDIO_RAW},  // the name must be longer than the extension
        {"x.aif", AUDIO_AIF},      {"x.aiff", AUDIO_AIFF},    {"X.AIFF", AUDIO_AIFF},
        {"x.snd", AUDIO_RAW},      {"x.wav.gz", AUDIO_RAW},   {"x", AUDIO_RAW},
        {"-", AUDIO_RAW},          {"-.au", AUDIO_AU},        {"a.raw", AUDIO_RAW},
        {"", AUDIO_RAW},           {"x.wAv\xc3\x89", AUDIO_RAW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio_format_from_name(c.name), c.expected);
    }
}

TEST(AudioHeader, WavAt16000) {
    // The fields are little-endian: 0x3E80 is the rate 16000 and 0x7D00 is 32000 bytes a second,
    // at 2 bytes a sample. The header is 44 bytes long, and the RIFF size of 36 leaves out the
    // first 8.
    const Bytes empty = {'R', 'I', 'F', 'F', 36, 0,    0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                         16,  0,   0,   0,   1,  0,    1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
                         2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    EXPECT_EQ(header(AUDIO_WAV, 0, 16000), empty);
    EXPECT_EQ(audio_swaps_samples(AUDIO_WAV), 0);
    Bytes full = empty;
    // 1000 samples of 2 bytes make 2000 bytes of data, and the RIFF size adds the 36 header bytes
    // to them. No other field depends on the count.
    full[4] = 0xF4, full[5] = 0x07;   // 2036
    full[40] = 0xD0, full[41] = 0x07; // 2000
    EXPECT_EQ(header(AUDIO_WAV, 1000, 16000), full);
}

TEST(AudioHeader, AuAt16000) {
    // The fields are big-endian, and 28 is the length of this whole header, where the samples
    // start. With a count of 0 the size field is all ones instead of 0.
    const Bytes empty = {'.', 's', 'n', 'd', 0, 0, 0, 28, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3,
                         0,   0,   0x3E, 0x80, 0, 0, 0, 1, 'K', 'R', 'V', 'P'};
    EXPECT_EQ(header(AUDIO_AU, 0, 16000), empty);
    EXPECT_EQ(audio_swaps_samples(AUDIO_AU), 1);
    Bytes full = empty;
    full[8] = 0, full[9] = 0, full[10] = 0x07, full[11] = 0xD0;  // 2000, no longer left open
    EXPECT_EQ(header(AUDIO_AU, 1000, 16000), full);
}

TEST(AudioHeader, AiffAt16000BothNames) {
    // The header is 54 bytes long and the FORM size leaves out the first 8, giving 46. The SSND
    // size starts at 8 because it includes the two 4-byte fields before the samples.
    const Bytes empty = {'F', 'O', 'R', 'M', 0, 0, 0, 46, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18,
                         0, 1, 0, 0, 0, 0, 0, 16, 0x40, 0x0C, 0xFA, 0, 0, 0, 0, 0, 0, 0,
                         'S', 'S', 'N', 'D', 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(header(AUDIO_AIFF, 0, 16000), empty);
    EXPECT_EQ(header(AUDIO_AIF, 0, 16000), empty);
    Bytes full = empty;
    // The 2000 sample bytes are added to both sizes, 46 and 8, while the COMM chunk counts frames,
    // not bytes.
    full[6] = 0x07, full[7] = 0xFE;                 // 2046
    full[24] = 0x03, full[25] = 0xE8;               // 1000 frames
    full[44] = 0x07, full[45] = 0xD8;               // 2008
    EXPECT_EQ(header(AUDIO_AIFF, 1000, 16000), full);
    EXPECT_EQ(header(AUDIO_AIF, 1000, 16000), full);
    EXPECT_EQ(audio_swaps_samples(AUDIO_AIFF), 1);
    EXPECT_EQ(audio_swaps_samples(AUDIO_AIF), 1);
}

TEST(AudioHeader, RawHasNone) {
    EXPECT_TRUE(header(AUDIO_RAW, 1000, 16000).empty());
    EXPECT_EQ(audio_swaps_samples(AUDIO_RAW), 0);
}

TEST(AudioHeader, AiffRateIsExtendedPrecision) {
    // The first two bytes hold the exponent plus 16383, the other eight the value shifted until
    // its top bit is set. 16000 lies between 2^13 and 2^14, so the exponent is 16383 + 13 =
    // 0x400C, and 16000 x 4 = 0xFA00 starts the mantissa.
    EXPECT_EQ(aiff_rate(16000), (Bytes{0x40, 0x0C, 0xFA, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(aiff_rate(22050), (Bytes{0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    // Half of 22050 has the same mantissa, 0xAC44, and an exponent one lower.
    EXPECT_EQ(aiff_rate(11025), (Bytes{0x40, 0x0C, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(aiff_rate(1), (Bytes{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(aiff_rate(65535), (Bytes{0x40, 0x0E, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
    // Zero has no top bit to shift into place, so it is expected as ten zero bytes.
    EXPECT_EQ(aiff_rate(0), Bytes(10, 0));
}

TEST(AudioHeader, RateFieldsAt22050) {
    Bytes wav = header(AUDIO_WAV, 0, 22050);
    // These eight bytes are the rate, 0x5622, and the bytes per second, 44100 = 0xAC44, both low
    // byte first.
    EXPECT_EQ(Bytes(wav.begin() + 24, wav.begin() + 32), (Bytes{0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0}));
    Bytes au = header(AUDIO_AU, 0, 22050);
    EXPECT_EQ(Bytes(au.begin() + 16, au.begin() + 20), (Bytes{0, 0, 0x56, 0x22}));
}

TEST(AudioSamples, ByteOrderFollowsTheContainer) {
    struct Case {
        AudioFormat format;
        Bytes expected;
    } cases[] = {
        {AUDIO_RAW, {0x34, 0x12, 0xFE, 0xFF}},
        {AUDIO_WAV, {0x34, 0x12, 0xFE, 0xFF}},
        {AUDIO_AU, {0x12, 0x34, 0xFF, 0xFE}},
        {AUDIO_AIFF, {0x12, 0x34, 0xFF, 0xFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The two bytes of each sample differ (-2 is 0xFFFE), so a missing or doubled swap shows
        // up.
        int16_t samples[2] = {0x1234, -2};
        int accepted = -1;
        Bytes out = written_by([&](std::FILE* s) {
            audio_write_header(c.format, 0, 16000, s);
            long start = std::ftell(s);
            accepted = audio_write_samples(samples, 2, audio_swaps_samples(c.format), s);
            EXPECT_EQ(std::ftell(s) - start, 4);
        });
        EXPECT_EQ(accepted, 2);
        // Taking the last four bytes lets one check serve all containers, whatever the length of
        // their headers.
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), c.expected);
    }
}

TEST(AudioSamples, ShortStreamReportsWhatItAccepted) {
    char area[6];
    std::FILE* stream = fmemopen(area, sizeof area, "wb");
    ASSERT_NE(stream, nullptr);
    // Without this, stdio could take all five samples into its buffer and meet the full area only
    // at a later flush, after the count was returned.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    int16_t samples[5] = {1, 2, 3, 4, 5};
    // The area of 6 bytes has room for three samples of 2 bytes.
    EXPECT_EQ(audio_write_samples(samples, 5, 0, stream), 3);
    EXPECT_EQ(audio_write_samples(samples, 0, 0, stream), 0);
    std::fclose(stream);
}
