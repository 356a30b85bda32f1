// Audio containers: choice by file name, header bytes of every container at every size, and the
// writer: sample byte order, refused writes, the growth into RF64, full containers, and what it
// leaves for a signal handler.
#include "audio/audio_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes header(AudioFormat format, uint64_t count, uint16_t rate) {
    uint8_t out[AUDIO_HEADER_CAPACITY];
    std::size_t size = audio_header(format, count, rate, out);
    EXPECT_LE(size, AUDIO_HEADER_CAPACITY);
    return Bytes(out, out + size);
}

// The ten bytes of the AIFF rate field, at offset 28 of the header.
Bytes aiff_rate(uint16_t rate) {
    Bytes h = header(AUDIO_AIFF, 0, rate);
    return Bytes(h.begin() + 28, h.begin() + 38);
}

Bytes file_bytes(const std::string& path) {
    std::string text = read_file(path);
    return Bytes(text.begin(), text.end());
}

// `count` samples of a ramp whose two bytes differ, so that a swap or a shift shows.
std::vector<int16_t> ramp(std::size_t count, int first = 0x0102) {
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(first + 3 * static_cast<int>(i % 9000));
    return samples;
}

// The samples as the container stores them.
Bytes stored(const std::vector<int16_t>& samples, bool big_endian) {
    Bytes bytes;
    for (int16_t s : samples) {
        auto v = static_cast<uint16_t>(s);
        uint8_t low = static_cast<uint8_t>(v & 0xFF), high = static_cast<uint8_t>(v >> 8);
        bytes.push_back(big_endian ? high : low);
        bytes.push_back(big_endian ? low : high);
    }
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A writer over a fresh file, opened as the program opens its named outputs (or with `flags`).
struct FileOutput {
    explicit FileOutput(AudioFormat format, const TempDir& dir, int flags = 0) : path(dir.file("out")) {
        fd = flags == 0 ? audio_output_open_file(path.c_str()) : open(path.c_str(), flags | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        audio_output_start(output.get(), fd, 1, format, 16000);
    }
    ~FileOutput() { close(fd); }
    std::unique_ptr<AudioOutput> output = std::make_unique<AudioOutput>();
    std::string path;
    int fd;
};

}  // namespace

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
        {"", AUDIO_RAW},           {"x.wAv\xc3\x89", AUDIO_RAW}, {"x.rf64", AUDIO_RAW},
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

TEST(AudioHeader, Rf64HoldsTheSizesIn64Bits) {
    // 3e9 samples: 6e9 bytes of data, 6e9 + 72 bytes after the RIFF size field.
    const Bytes expected = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
                            'd', 's', '6', '4', 28, 0, 0, 0,
                            0x48, 0xBC, 0xA0, 0x65, 0x01, 0, 0, 0,  // RIFF size
                            0x00, 0xBC, 0xA0, 0x65, 0x01, 0, 0, 0,  // data size
                            0x00, 0x5E, 0xD0, 0xB2, 0x00, 0, 0, 0,  // sample frames
                            0, 0, 0, 0,                             // no table
                            'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
                            2, 0, 16, 0, 'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(expected.size(), AUDIO_RF64_HEADER_SIZE);
    EXPECT_EQ(header(AUDIO_RF64, 3000000000u, 16000), expected);
    EXPECT_EQ(audio_swaps_samples(AUDIO_RF64), 0);
    Bytes empty = header(AUDIO_RF64, 0, 16000);
    ASSERT_EQ(empty.size(), AUDIO_RF64_HEADER_SIZE);
    EXPECT_EQ(Bytes(empty.begin() + 20, empty.begin() + 44),
              (Bytes{72, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The size fields at the edge of 32 bits: the largest counts they hold, and those they cannot, which
// the 32-bit arithmetic used to wrap into a fraction of the audio.
TEST(AudioHeader, CountsAtAndPastThe32BitFields) {
    struct Field {
        std::size_t at;
        Bytes bytes;
    };
    struct Case {
        const char* name;
        AudioFormat format;
        uint64_t count;
        std::size_t size;  // 0: refused
        std::vector<Field> fields;
    } cases[] = {
        {"wav at its most", AUDIO_WAV, AUDIO_WAV_MAX_SAMPLES, 44,
         {{4, {0xFE, 0xFF, 0xFF, 0xFF}}, {40, {0xDA, 0xFF, 0xFF, 0xFF}}}},
        {"wav one past", AUDIO_WAV, AUDIO_WAV_MAX_SAMPLES + 1, 0, {}},
        {"wav of 4 GiB", AUDIO_WAV, uint64_t{1} << 31, 0, {}},
        {"wav of 2^32 samples", AUDIO_WAV, uint64_t{1} << 32, 0, {}},
        {"aiff at its most", AUDIO_AIFF, AUDIO_AIFF_MAX_SAMPLES, 54,
         {{4, {0xFF, 0xFF, 0xFF, 0xFE}}, {22, {0x7F, 0xFF, 0xFF, 0xE8}}, {42, {0xFF, 0xFF, 0xFF, 0xD8}}}},
        {"aiff one past", AUDIO_AIFF, AUDIO_AIFF_MAX_SAMPLES + 1, 0, {}},
        {"aif of 2^32 samples", AUDIO_AIF, uint64_t{1} << 32, 0, {}},
        {"au just below 4 GiB", AUDIO_AU, (uint64_t{1} << 31) - 1, 28, {{8, {0xFF, 0xFF, 0xFF, 0xFE}}}},
        {"au of 4 GiB: size unknown", AUDIO_AU, uint64_t{1} << 31, 28, {{8, {0xFF, 0xFF, 0xFF, 0xFF}}}},
        {"au of 2^32 samples: size unknown", AUDIO_AU, uint64_t{1} << 32, 28, {{8, {0xFF, 0xFF, 0xFF, 0xFF}}}},
        {"rf64 of 2^33 samples", AUDIO_RF64, uint64_t{1} << 33, 80,
         {{20, {72, 0, 0, 0, 4, 0, 0, 0}}, {28, {0, 0, 0, 0, 4, 0, 0, 0}}, {36, {0, 0, 0, 0, 2, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes h = header(c.format, c.count, 16000);
        ASSERT_EQ(h.size(), c.size);
        for (const Field& f : c.fields) EXPECT_EQ(Bytes(h.begin() + f.at, h.begin() + f.at + f.bytes.size()), f.bytes) << f.at;
    }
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

TEST(AudioWriter, ByteOrderFollowsTheContainerAndTheHeaderCountsTheSamples) {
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
        TempDir dir;
        FileOutput file(c.format, dir);
        const int16_t samples[2] = {0x1234, -2};
        EXPECT_EQ(audio_output_write(file.output.get(), samples, 2), AUDIO_WRITE_OK);
        EXPECT_EQ(audio_output_samples(file.output.get()), 2u);
        EXPECT_EQ(audio_output_finish(file.output.get()), AUDIO_WRITE_OK);
        EXPECT_EQ(file_bytes(file.path), header(c.format, 2, 16000) + c.expected);
    }
}

// Samples past the buffer leave in writes of its size; the order and the count survive the seams.
TEST(AudioWriter, SamplesBeyondTheBufferKeepTheirOrder) {
    TempDir dir;
    FileOutput file(AUDIO_AU, dir);
    const std::vector<int16_t> samples = ramp(3 * AUDIO_BUFFER_SIZE / 2 + 7);
    for (std::size_t at = 0; at < samples.size(); at += 1000) {
        std::size_t n = std::min<std::size_t>(1000, samples.size() - at);
        ASSERT_EQ(audio_output_write(file.output.get(), samples.data() + at, n), AUDIO_WRITE_OK);
    }
    EXPECT_EQ(audio_output_finish(file.output.get()), AUDIO_WRITE_OK);
    EXPECT_EQ(file_bytes(file.path), header(AUDIO_AU, samples.size(), 16000) + stored(samples, true));
}

TEST(AudioWriter, RefusedWritesAreReportedWithWhatWasTaken) {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    const std::vector<int16_t> samples = ramp(AUDIO_BUFFER_SIZE);  // two buffers' worth
    struct Case {
        const char* name;
        int errno_value;
        uint64_t taken;  // bytes the descriptor took
    } cases[] = {
        {"a full device", ENOSPC, 0},
        {"a pipe without a reader", EPIPE, 0},
        {"a file that may not grow past 1000 bytes", EFBIG, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        int fd = -1;
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (c.errno_value == ENOSPC) fd = open("/dev/full", O_WRONLY);
        if (c.errno_value == EPIPE) {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            fd = ends[1];
        }
        if (c.errno_value == EFBIG) {
            fd = audio_output_open_file(dir.file("limited.raw").c_str());
            rlimit limited = saved;
            limited.rlim_cur = 1000;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        ASSERT_GE(fd, 0);
        auto output = std::make_unique<AudioOutput>();
        audio_output_start(output.get(), fd, 1, AUDIO_RAW, 16000);
        errno = 0;
        EXPECT_EQ(audio_output_write(output.get(), samples.data(), samples.size()), AUDIO_WRITE_FAILED);
        EXPECT_EQ(errno, c.errno_value);
        EXPECT_EQ(output->written, c.taken);
        setrlimit(RLIMIT_FSIZE, &saved);
        if (c.errno_value == EFBIG) {
            const Bytes all = stored(samples, false);
            EXPECT_EQ(file_bytes(dir.file("limited.raw")), Bytes(all.begin(), all.begin() + 1000));
        }
        close(fd);
    }
}

// The limit is a field of the writer so that a few hundred kilobytes show what happens at 4 GiB.
// Past it the samples move 36 bytes on, through more than one buffer, for the ds64 chunk.
TEST(AudioWriter, WavBecomesRf64PastItsLimit) {
    TempDir dir;
    FileOutput file(AUDIO_WAV, dir);
    AudioOutput* output = file.output.get();
    const std::vector<int16_t> samples = ramp(AUDIO_BUFFER_SIZE + 5000);  // the data before the move: 2 buffers
    const std::size_t limit = AUDIO_BUFFER_SIZE + 1000;
    output->data_limit = 2 * limit;
    ASSERT_EQ(audio_output_write(output, samples.data(), limit - 10), AUDIO_WRITE_OK);
    ASSERT_EQ(audio_output_write(output, samples.data() + limit - 10, 10), AUDIO_WRITE_OK);  // at the limit: still a wav
    EXPECT_EQ(output->format, AUDIO_WAV);
    ASSERT_EQ(audio_output_write(output, samples.data() + limit, 1), AUDIO_WRITE_OK);
    EXPECT_EQ(output->format, AUDIO_RF64);
    EXPECT_EQ(output->header_size, AUDIO_RF64_HEADER_SIZE);
    // Whole at once: the header of the samples moved, then those samples.
    EXPECT_EQ(file_bytes(file.path), header(AUDIO_RF64, limit, 16000) +
                                         stored(std::vector<int16_t>(samples.begin(), samples.begin() + limit), false));
    ASSERT_EQ(audio_output_write(output, samples.data() + limit + 1, samples.size() - limit - 1), AUDIO_WRITE_OK);
    EXPECT_EQ(audio_output_finish(output), AUDIO_WRITE_OK);
    EXPECT_EQ(file_bytes(file.path), header(AUDIO_RF64, samples.size(), 16000) + stored(samples, false));
}

// A header that cannot count more stops the writer at its limit with the samples that fit, and the
// file is finished as a whole one: an aiff, and a wav that cannot be read back to move its data.
TEST(AudioWriter, FullAtTheLimitWhenTheHeaderCannotGrow) {
    struct Case {
        const char* name;
        AudioFormat format;
        int flags;  // 0: as the program opens it
    } cases[] = {
        {"aiff", AUDIO_AIFF, 0},
        {"aif", AUDIO_AIF, 0},
        {"wav that cannot be read", AUDIO_WAV, O_WRONLY},
    };
    const std::vector<int16_t> samples = ramp(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FileOutput file(c.format, dir, c.flags);
        file.output->data_limit = 2 * 1000;
        EXPECT_EQ(audio_output_write(file.output.get(), samples.data(), 600), AUDIO_WRITE_OK);
        EXPECT_EQ(audio_output_write(file.output.get(), samples.data() + 600, 900), AUDIO_WRITE_FULL);
        EXPECT_EQ(audio_output_samples(file.output.get()), 1000u);
        EXPECT_EQ(audio_output_finish(file.output.get()), AUDIO_WRITE_OK);
        EXPECT_EQ(file_bytes(file.path),
                  header(c.format, 1000, 16000) +
                      stored(std::vector<int16_t>(samples.begin(), samples.begin() + 1000), c.format != AUDIO_WAV));
    }
}

// What a SIGINT handler finds: samples on the file, more in the buffer. It writes them out and the
// header that counts them all, in the header's form of the moment.
TEST(AudioWriter, SignalFinishesTheFileWithTheBufferedSamples) {
    struct Case {
        const char* name;
        AudioFormat format;
        std::size_t count;
        std::size_t limit;  // samples; 0 for the container's own
    } cases[] = {
        {"wav, all in the buffer", AUDIO_WAV, 1000, 0},
        {"wav, written and buffered", AUDIO_WAV, AUDIO_BUFFER_SIZE / 2 + 1000, 0},
        {"au", AUDIO_AU, 1000, 0},
        {"aiff", AUDIO_AIFF, AUDIO_BUFFER_SIZE, 0},
        {"raw", AUDIO_RAW, 1000, 0},
        {"rf64", AUDIO_WAV, 3000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FileOutput file(c.format, dir);
        if (c.limit != 0) file.output->data_limit = 2 * c.limit;
        const std::vector<int16_t> samples = ramp(c.count);
        ASSERT_EQ(audio_output_write(file.output.get(), samples.data(), samples.size()), AUDIO_WRITE_OK);
        ASSERT_GT(file.output->pending, 0);
        const AudioFormat form = file.output->format;
        audio_output_on_signal(file.output.get());
        EXPECT_EQ(file_bytes(file.path), header(form, samples.size(), 16000) + stored(samples, audio_swaps_samples(c.format)));
    }
}

// A pipe's write could wait for its reader: the handler leaves it alone.
TEST(AudioWriter, SignalLeavesAStreamAlone) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    auto output = std::make_unique<AudioOutput>();
    audio_output_start(output.get(), ends[1], 1, AUDIO_WAV, 16000);
    EXPECT_EQ(output->named_file, 0);
    const std::vector<int16_t> samples = ramp(100);
    ASSERT_EQ(audio_output_write(output.get(), samples.data(), samples.size()), AUDIO_WRITE_OK);
    audio_output_on_signal(output.get());
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    // The program's own flush sends them, with the provisional header: a stream's is never rewritten.
    EXPECT_EQ(audio_output_finish(output.get()), AUDIO_WRITE_OK);
    Bytes got(44 + 200);
    EXPECT_EQ(read(ends[0], got.data(), got.size()), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, header(AUDIO_WAV, 0, 16000) + stored(samples, false));
    close(ends[0]);
    close(ends[1]);
}
