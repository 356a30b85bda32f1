// Audio containers and the output writer. Headers are composed byte by byte in the container's byte
// order, into a caller's array, so that a signal handler can compose one too; samples gather in the
// writer's buffer, byte-swapped there when the container asks, and leave in large writes.
#include "audio/audio_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"

const char* const audio_extensions[] = {".raw", ".wav", ".au", ".aif", ".aiff", nullptr};

namespace {

// Plain loops rather than memcpy: all of this runs inside a signal handler too.
struct Cursor {
    uint8_t* at;
};

void put_tag(Cursor* c, const char* tag) {
    for (int i = 0; i < 4; ++i) *c->at++ = static_cast<uint8_t>(tag[i]);
}

void put_le(Cursor* c, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *c->at++ = static_cast<uint8_t>(value >> (8 * i));
}

void put_be(Cursor* c, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) *c->at++ = static_cast<uint8_t>(value >> (8 * i));
}

// The rate as an 80-bit extended-precision number: exponent 16383 + e, then the rate shifted so that
// its highest bit is the explicit integer bit. A rate of 0 has no highest bit and is written as +0.
void put_extended_rate(Cursor* c, uint16_t rate) {
    if (rate == 0) {
        put_be(c, 0, 2);
        put_be(c, 0, 8);
        return;
    }
    int e = 15;
    while ((rate >> e) == 0) --e;
    put_be(c, 16383u + static_cast<uint32_t>(e), 2);
    put_be(c, static_cast<uint64_t>(rate) << (63 - e), 8);
}

void put_wav_format(Cursor* c, uint16_t rate) {
    put_tag(c, "fmt ");
    put_le(c, 16, 4);
    put_le(c, 1, 2);  // linear PCM
    put_le(c, 1, 2);  // mono
    put_le(c, rate, 4);
    put_le(c, 2u * rate, 4);
    put_le(c, 2, 2);
    put_le(c, 16, 2);
}

void put_wav(Cursor* c, uint64_t n, uint16_t rate) {
    put_tag(c, "RIFF");
    put_le(c, 2 * n + 36, 4);
    put_tag(c, "WAVE");
    put_wav_format(c, rate);
    put_tag(c, "data");
    put_le(c, 2 * n, 4);
}

// RF64: the 32-bit sizes say 0xFFFFFFFF and the ds64 chunk, which must come first, holds them in 64 bits.
void put_rf64(Cursor* c, uint64_t n, uint16_t rate) {
    put_tag(c, "RF64");
    put_le(c, 0xFFFFFFFFu, 4);
    put_tag(c, "WAVE");
    put_tag(c, "ds64");
    put_le(c, 28, 4);
    put_le(c, 2 * n + AUDIO_RF64_HEADER_SIZE - 8, 8);  // RIFF size
    put_le(c, 2 * n, 8);                               // data size
    put_le(c, n, 8);                                   // sample frames
    put_le(c, 0, 4);                                   // no table of other chunk sizes
    put_wav_format(c, rate);
    put_tag(c, "data");
    put_le(c, 0xFFFFFFFFu, 4);
}

void put_au(Cursor* c, uint64_t n, uint16_t rate) {
    put_tag(c, ".snd");
    put_be(c, 28, 4);
    // 0xFFFFFFFF is "size unknown": while the size is not known yet, and for a size past the field.
    put_be(c, n == 0 || 2 * n > 0xFFFFFFFEu ? 0xFFFFFFFFu : 2 * n, 4);
    put_be(c, 3, 4);  // 16-bit linear PCM
    put_be(c, rate, 4);
    put_be(c, 1, 4);
    put_tag(c, "KRVP");
}

void put_aiff(Cursor* c, uint64_t n, uint16_t rate) {
    put_tag(c, "FORM");
    put_be(c, 2 * n + 46, 4);
    put_tag(c, "AIFF");
    put_tag(c, "COMM");
    put_be(c, 18, 4);
    put_be(c, 1, 2);
    put_be(c, n, 4);
    put_be(c, 16, 2);
    put_extended_rate(c, rate);
    put_tag(c, "SSND");
    put_be(c, 2 * n + 8, 4);
    put_be(c, 0, 4);
    put_be(c, 0, 4);
}

// The loops below take what a descriptor accepts in pieces, and return how much it took in all; a
// shortfall leaves errno as the refusal set it. Async-signal-safe.
std::size_t write_all(int fd, const uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t pwrite_all(int fd, const uint8_t* bytes, std::size_t size, uint64_t at) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t pread_all(int fd, uint8_t* bytes, std::size_t size, uint64_t at) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

uint64_t data_bytes(const AudioOutput* output) {
    return output->written + static_cast<uint64_t>(output->pending) - output->header_size;
}

// While the writer changes what audio_output_on_signal reads (the bytes written, the header's form),
// every signal waits: the handler then sees either the state before or the state after. Only for a
// named file, the one output the handler touches: a write to a pipe may wait for its reader for ever,
// and must not keep a terminating signal out meanwhile.
void block_signals(const AudioOutput* output, sigset_t* saved) {
    if (!output->named_file) return;
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, saved);
}

void restore_signals(const AudioOutput* output, const sigset_t* saved) {
    if (!output->named_file) return;
    const int kept = errno;  // the caller reports a write's refusal by it
    sigprocmask(SIG_SETMASK, saved, nullptr);
    errno = kept;
}

// A wav outgrowing its 32-bit sizes becomes RF64. Its ds64 chunk must precede the format chunk, so
// the samples move 36 bytes on, from the end backwards through the emptied buffer, and the RF64 header
// takes the first 80 bytes. Signals wait until the file is whole again. When the file cannot be read
// back (nothing has moved then), the wav stays as it is, full: AUDIO_WRITE_FULL.
AudioWriteResult become_rf64(AudioOutput* output) {
    if (!output->readable) return AUDIO_WRITE_FULL;
    if (audio_output_flush(output) != AUDIO_WRITE_OK) return AUDIO_WRITE_FAILED;
    sigset_t saved;
    block_signals(output, &saved);
    constexpr uint64_t SHIFT = AUDIO_RF64_HEADER_SIZE - AUDIO_WAV_HEADER_SIZE;
    const uint64_t samples = data_bytes(output) / 2;
    AudioWriteResult result = AUDIO_WRITE_OK;
    for (uint64_t end = output->written; end > AUDIO_WAV_HEADER_SIZE;) {
        const uint64_t left = end - AUDIO_WAV_HEADER_SIZE;
        const std::size_t n = left < AUDIO_BUFFER_SIZE ? static_cast<std::size_t>(left) : AUDIO_BUFFER_SIZE;
        const uint64_t from = end - n;
        if (pread_all(output->fd, output->buffer, n, from) != n) {
            result = end == output->written ? AUDIO_WRITE_FULL : AUDIO_WRITE_FAILED;
            break;
        }
        if (pwrite_all(output->fd, output->buffer, n, from + SHIFT) != n) {
            result = AUDIO_WRITE_FAILED;
            break;
        }
        end = from;
    }
    if (result == AUDIO_WRITE_OK) {
        output->format = AUDIO_RF64;
        output->header_size = AUDIO_RF64_HEADER_SIZE;
        output->written += SHIFT;
        output->data_limit = UINT64_MAX;
        uint8_t header[AUDIO_HEADER_CAPACITY];
        const std::size_t size = audio_header(AUDIO_RF64, samples, output->rate, header);
        if (pwrite_all(output->fd, header, size, 0) != size) result = AUDIO_WRITE_FAILED;
    }
    restore_signals(output, &saved);
    return result;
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

std::size_t audio_header(AudioFormat format, uint64_t sample_count, uint16_t sample_rate, uint8_t* out) {
    Cursor c{out};
    switch (format) {
    case AUDIO_WAV:
        if (sample_count > AUDIO_WAV_MAX_SAMPLES) return 0;
        put_wav(&c, sample_count, sample_rate);
        break;
    case AUDIO_RF64:
        put_rf64(&c, sample_count, sample_rate);
        break;
    case AUDIO_AU:
        put_au(&c, sample_count, sample_rate);
        break;
    case AUDIO_AIF:
    case AUDIO_AIFF:
        if (sample_count > AUDIO_AIFF_MAX_SAMPLES) return 0;
        put_aiff(&c, sample_count, sample_rate);
        break;
    default:
        break;
    }
    return static_cast<std::size_t>(c.at - out);
}

int audio_output_open_file(const char* path) {
    // Reading lets a wav move its samples to grow into RF64. A FIFO opened for reading as well would
    // not wait for its reader, and a device may not read, so those are opened for writing only.
    struct stat status;
    if (stat(path, &status) != 0 || S_ISREG(status.st_mode)) {
        int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0 || errno != EACCES) return fd;  // EACCES: a file that may be written but not read
    }
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

void audio_output_start(AudioOutput* output, int fd, int rewrite_header, AudioFormat format, uint16_t rate) {
    output->fd = fd;
    output->format = format;
    output->rate = rate;
    output->swap = audio_swaps_samples(format);
    output->named_file = rewrite_header && lseek(fd, 0, SEEK_CUR) >= 0 ? 1 : 0;
    const int flags = fcntl(fd, F_GETFL);
    output->readable = flags >= 0 && (flags & O_ACCMODE) == O_RDWR ? 1 : 0;
    output->header_size = audio_header(format, 0, rate, output->buffer);
    output->written = 0;
    output->pending = static_cast<std::sig_atomic_t>(output->header_size);
    // A header that is never written again counts nothing: a stream may go on past any size.
    output->data_limit = UINT64_MAX;
    if (output->named_file && format == AUDIO_WAV) output->data_limit = 2 * AUDIO_WAV_MAX_SAMPLES;
    if (output->named_file && (format == AUDIO_AIF || format == AUDIO_AIFF)) output->data_limit = 2 * AUDIO_AIFF_MAX_SAMPLES;
}

AudioWriteResult audio_output_write(AudioOutput* output, const int16_t* samples, std::size_t count) {
    AudioWriteResult limit = AUDIO_WRITE_OK;
    const uint64_t room = output->data_limit - data_bytes(output);
    if (2 * static_cast<uint64_t>(count) > room) {
        // Past its limit a wav turns into RF64; an aiff (or a wav that cannot) keeps what fits.
        limit = output->format == AUDIO_WAV ? become_rf64(output) : AUDIO_WRITE_FULL;
        if (limit == AUDIO_WRITE_FAILED) return limit;
        if (limit == AUDIO_WRITE_FULL) count = static_cast<std::size_t>(room / 2);
    }
    for (std::size_t at = 0; at < count;) {
        const std::size_t filled = static_cast<std::size_t>(output->pending);
        const std::size_t space = (AUDIO_BUFFER_SIZE - filled) / 2;
        const std::size_t n = count - at < space ? count - at : space;
        uint8_t* to = output->buffer + filled;
        std::memcpy(to, samples + at, 2 * n);
        if (output->swap) {
            for (std::size_t i = 0; i < 2 * n; i += 2) {
                const uint8_t first = to[i];
                to[i] = to[i + 1];
                to[i + 1] = first;
            }
        }
        // The bytes are in place before the handler may count them.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        output->pending = static_cast<std::sig_atomic_t>(filled + 2 * n);
        at += n;
        if (static_cast<std::size_t>(output->pending) == AUDIO_BUFFER_SIZE &&
            audio_output_flush(output) != AUDIO_WRITE_OK)
            return AUDIO_WRITE_FAILED;
    }
    return limit;
}

AudioWriteResult audio_output_flush(AudioOutput* output) {
    if (output->pending == 0) return AUDIO_WRITE_OK;
    sigset_t saved;
    block_signals(output, &saved);
    const std::size_t size = static_cast<std::size_t>(output->pending);
    // A named file is written at its offsets: the move into RF64 leaves the file position behind.
    const std::size_t done = output->named_file ? pwrite_all(output->fd, output->buffer, size, output->written)
                                                : write_all(output->fd, output->buffer, size);
    output->written += done;
    output->pending = 0;
    restore_signals(output, &saved);
    return done == size ? AUDIO_WRITE_OK : AUDIO_WRITE_FAILED;
}

AudioWriteResult audio_output_finish(AudioOutput* output) {
    if (audio_output_flush(output) != AUDIO_WRITE_OK) return AUDIO_WRITE_FAILED;
    if (!output->named_file) return AUDIO_WRITE_OK;
    uint8_t header[AUDIO_HEADER_CAPACITY];
    const std::size_t size = audio_header(output->format, audio_output_samples(output), output->rate, header);
    sigset_t saved;
    block_signals(output, &saved);
    const std::size_t done = pwrite_all(output->fd, header, size, 0);
    restore_signals(output, &saved);
    return done == size ? AUDIO_WRITE_OK : AUDIO_WRITE_FAILED;
}

uint64_t audio_output_samples(const AudioOutput* output) { return data_bytes(output) / 2; }

void audio_output_on_signal(AudioOutput* output) {
    if (!output->named_file) return;
    const std::size_t pending = static_cast<std::size_t>(output->pending);
    const uint64_t end = output->written + pwrite_all(output->fd, output->buffer, pending, output->written);
    // The header counts the samples that reached the file, whatever a refused write left out.
    const uint64_t data = end > output->header_size ? end - output->header_size : 0;
    uint8_t header[AUDIO_HEADER_CAPACITY];
    const std::size_t size = audio_header(output->format, data / 2, output->rate, header);
    pwrite_all(output->fd, header, size, 0);
}
