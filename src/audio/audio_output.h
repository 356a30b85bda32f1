// Audio containers and the output writer: 16-bit mono PCM as raw, wav (RF64 past 4 GiB), au or aiff.
// The writer holds its samples in a buffer of its own, so that a signal handler can write them out
// and finish the header of a file before the process ends.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <type_traits>

enum AudioFormat : int {
    AUDIO_RAW = 0,
    AUDIO_WAV = 1,
    AUDIO_AU = 2,
    AUDIO_AIF = 3,
    AUDIO_AIFF = 4,
    AUDIO_RF64 = 5,  // a wav whose data outgrew the 32-bit sizes; no extension names it
};

extern const char* const audio_extensions[];  // ".raw", ".wav", ".au", ".aif", ".aiff", then null

constexpr std::size_t AUDIO_HEADER_CAPACITY = 80;  // the RF64 header, the longest
constexpr std::size_t AUDIO_WAV_HEADER_SIZE = 44;
constexpr std::size_t AUDIO_RF64_HEADER_SIZE = 80;
// The most samples that the 32-bit size fields can count: the RIFF size is 36 + 2n, the FORM size 46 + 2n.
constexpr uint64_t AUDIO_WAV_MAX_SAMPLES = 2147483629;
constexpr uint64_t AUDIO_AIFF_MAX_SAMPLES = 2147483624;

// The container named by the extension (case ignored); AUDIO_RAW when none matches.
AudioFormat audio_format_from_name(const char* name);
// 1 when the container stores its samples big-endian (au and aiff), else 0.
int audio_swaps_samples(AudioFormat format);
// Fills `out` (AUDIO_HEADER_CAPACITY bytes) with the header for sample_count samples; returns its
// length in bytes: 0 for raw, and 0 for a wav or aiff count that its fields cannot hold. An au count
// past its 32-bit size says "size unknown", as readers then read to the end. Async-signal-safe.
std::size_t audio_header(AudioFormat format, uint64_t sample_count, uint16_t sample_rate, uint8_t* out);

constexpr std::size_t AUDIO_BUFFER_SIZE = 128 * 1024;  // the samples leave in writes of this size

enum AudioWriteResult : int {
    AUDIO_WRITE_OK = 0,
    AUDIO_WRITE_FAILED = 1,  // the descriptor refused the bytes (errno says why); what it took stays
    AUDIO_WRITE_FULL = 2,    // the header cannot count more samples: those that fit were taken
};

struct AudioOutput {
    int         fd;            // borrowed: whoever opened it closes it
    AudioFormat format;        // AUDIO_WAV turns into AUDIO_RF64 when its data outgrow the 32-bit sizes
    uint16_t    rate;          // Hz, as the header declares it
    int         swap;          // 1 when the samples are stored big-endian
    int         named_file;    // 1 for a named file that can be repositioned: the header is rewritten
    int         readable;      // 1 when the descriptor reads too, so that the data can move for RF64
    uint64_t    header_size;   // bytes before the first sample
    uint64_t    written;       // bytes on the descriptor, header included
    uint64_t    data_limit;    // bytes of samples that the header can count; written + pending - header_size <= it
    volatile std::sig_atomic_t pending;  // bytes of buffer not yet written; read by audio_output_on_signal
    uint8_t     buffer[AUDIO_BUFFER_SIZE];
};
static_assert(std::is_trivial_v<AudioOutput>);

// Creates or truncates the file, readable as well when it is (or will be) a regular file; the
// descriptor, or -1 with errno.
int audio_output_open_file(const char* path);
// Starts the output on fd, with the provisional header (0 samples) in the buffer. rewrite_header is
// 1 for a named output; the header is then written again at the end if the file can be repositioned.
void audio_output_start(AudioOutput* output, int fd, int rewrite_header, AudioFormat format, uint16_t rate);
// Takes count samples, in the container's byte order.
AudioWriteResult audio_output_write(AudioOutput* output, const int16_t* samples, std::size_t count);
// Writes out what the buffer holds.
AudioWriteResult audio_output_flush(AudioOutput* output);
// Flushes, then writes the final header of a named file; the descriptor stays open.
AudioWriteResult audio_output_finish(AudioOutput* output);
// Samples taken so far, those still in the buffer included.
uint64_t audio_output_samples(const AudioOutput* output);
// For a signal handler that ends the process: writes out the buffer and the header that the samples
// on the file then make. Does nothing for an output that is not a named file (a pipe could block).
// Async-signal-safe; the flushes of the writer block signals, so it always sees a whole state.
void audio_output_on_signal(AudioOutput* output);
