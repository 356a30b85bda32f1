// The shared helpers of the fuzz targets: memfd files, line split and the checks of the C API.
#include "fuzz_support.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/synthesizer.h"

// Gives the fuzz targets in-memory input files and a recorder that checks what a speech stream
// does against fixed rules, aborting on the first broken one. fuzz_speech_new hooks three
// callbacks to one FuzzSpeech, which must therefore stay in place while the stream lives. Each
// speaking call goes between fuzz_speech_begin, which clears the per-call fields, and
// fuzz_speech_end, which compares the status with what the callbacks noted. Samples, events,
// warnings and the final status run into one digest in the order they arrive.
FuzzFile::FuzzFile(const char* name) : fd_(memfd_create(name, 0)) {
    if (fd_ < 0) throw std::runtime_error("memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FuzzFile::~FuzzFile() { close(fd_); }

// Emptying the file first keeps the tail of a longer earlier input from surviving: after 10 bytes,
// a write of 4 leaves 4. pwrite takes its own offset, so the descriptor's position plays no part,
// and a short write throws too.
void FuzzFile::write(const void* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))
        throw std::runtime_error("cannot write the fuzz file");
}

FuzzVoice::FuzzVoice(const std::string& bytes) : file_("voice"), voice_(nullptr) {
    file_.write(bytes.data(), bytes.size());
    if (synth_voice_open(file_.path(), nullptr, &voice_) != SYNTH_OK)
        throw std::runtime_error(std::string("a fuzz voice does not open: ") + synth_voice_message(voice_));
}

// The body runs before the members are destroyed, so the voice is closed while file_ is still
// open.
FuzzVoice::~FuzzVoice() { synth_voice_close(voice_); }

std::string fuzz_take_line(const uint8_t*& data, const uint8_t* end) {
    const uint8_t* stop = data;
    while (stop != end && *stop != '\n') ++stop;
    std::string line(data, stop);
    // Only a found newline is stepped over; without one the cursor stops at end, and further calls
    // return empty lines. From a, newline, b the first call gives a and leaves the cursor on b.
    data = stop == end ? end : stop + 1;
    return line;
}

void fuzz_fail(const char* rule) {
    __sanitizer_report_error_summary(rule);
    std::abort();
}

namespace {

constexpr int STATUSES[] = {
    SYNTH_OK,           SYNTH_STOPPED,       SYNTH_ERROR_MEMORY,  SYNTH_ERROR_PITCH_PAIR, SYNTH_ERROR_PHONE,
    SYNTH_ERROR_ARGUMENT, SYNTH_ERROR_NO_TEXT, SYNTH_ERROR_CONCAT, SYNTH_ERROR_SEGMENT,  SYNTH_ERROR_READ,
    SYNTH_ERROR_FILE,   SYNTH_ERROR_FORMAT,  SYNTH_ERROR_VERSION, SYNTH_ERROR_SILENCE,    SYNTH_ERROR_INFO,
    SYNTH_ERROR_DECODE, SYNTH_ERROR_PERIOD,  SYNTH_ERROR_UNKNOWN_DIPHONE, SYNTH_ERROR_INDEX, SYNTH_ERROR_CODEBOOK,
};

int record_samples(void* user, const int16_t* samples, std::size_t count) {
    auto* speech = static_cast<FuzzSpeech*>(user);
    fuzz_require(!speech->stop_asked, "the sink was called again after it asked to stop");
    fuzz_require(!(speech->interrupted && speech->interrupt == INTERRUPT_CANCEL),
                 "samples were delivered after a cancel");
    fuzz_require(samples != nullptr && count > 0 && count <= speech->chunk_limit,
                 "a delivery of no samples or of more than 10 ms");
    for (std::size_t i = 0; i < count; ++i)
        fuzz_require(samples[i] >= -SAMPLE_LIMIT && samples[i] <= SAMPLE_LIMIT, "a sample beyond the output's bounds");
    // The bytes are hashed without the delivery's length, so the same samples cut into different
    // chunks give the same digest.
    speech->digest = fuzz_digest(speech->digest, samples, count * sizeof(int16_t));
    speech->samples += count;
    speech->call_samples += count;
    if (speech->interrupt != INTERRUPT_NONE && !speech->interrupted && speech->call_samples >= speech->interrupt_at) {
        // The flag goes up before the stream is called, so a warning raised inside that call would
        // already count as later than the interrupt. It also limits the interrupt to one per
        // speaking call.
        speech->interrupted = true;
        if (speech->interrupt == INTERRUPT_CANCEL) synth_stream_cancel(speech->stream);
        else synth_stream_reset(speech->stream);
    }
    // The limit is tested after counting, so the delivery that reaches it is kept whole: with a
    // limit of 1000 and chunks of 160, the seventh brings 1120 and stops the call.
    if (speech->call_samples < speech->call_limit) return 0;
    speech->stop_asked = true;
    return 1;
}

int record_event(void* user, const synth_event* event) {
    auto* speech = static_cast<FuzzSpeech*>(user);
    fuzz_require(event != nullptr && event->type >= SYNTH_EVENT_CHUNK_END && event->type <= SYNTH_EVENT_WORD,
                 "an event of no known type");
    // speech->samples counts what the sink has received, so an event must arrive after the samples
    // before its position and ahead of those that follow.
    fuzz_require(event->sample == speech->samples, "an event away from its place among the samples");
    fuzz_require((event->name != nullptr) == (event->type == SYNTH_EVENT_MARK),
                 "a mark without a name or a name without a mark");
    speech->digest = fuzz_digest(speech->digest, &event->type, sizeof event->type);
    // The terminating NUL is hashed too, marking where the name ends.
    if (event->name != nullptr) speech->digest = fuzz_digest(speech->digest, event->name, std::strlen(event->name) + 1);
    return 0;
}

void record_warning(void* user, int code, const char* message) {
    fuzz_check_warning(nullptr, code, message);
    auto* speech = static_cast<FuzzSpeech*>(user);
    if (speech->interrupted) speech->warned_since = true;
    speech->digest = fuzz_digest(speech->digest, &code, sizeof code);
    speech->digest = fuzz_digest(speech->digest, message, std::strlen(message));
}

}  // namespace

void fuzz_check_status(int status, const char* message) {
    bool listed = false;
    for (int known : STATUSES) listed = listed || status == known;
    fuzz_require(listed, "a status that synth.h does not list");
    fuzz_require(message != nullptr, "a null message");
    if (status < 0) fuzz_require(message[0] != '\0', "a failure without a message");
}

uint64_t fuzz_digest(uint64_t digest, const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Unsigned overflow wraps modulo 2^64, and hashing two pieces in turn equals hashing them
    // joined.
    for (std::size_t i = 0; i < size; ++i) digest = (digest ^ p[i]) * 1099511628211ull;
    return digest;
}

void fuzz_check_warning(void*, int, const char* message) {
    fuzz_require(message != nullptr && message[0] != '\0', "an empty warning");
    fuzz_require(message[std::strlen(message) - 1] == '\n', "a warning without its line break");
}

synth_stream* fuzz_speech_new(FuzzSpeech* speech, synth_voice* voice, synth_stream_options options,
                              uint64_t call_limit, FuzzInterrupt interrupt, uint64_t interrupt_at) {
    *speech = FuzzSpeech{};
    // 10 ms at the voice's rate; a voice with a rate below 100 Hz fails the first delivery.
    speech->chunk_limit = static_cast<std::size_t>(synth_voice_rate(voice) / 100);
    speech->call_limit = call_limit;
    speech->interrupt = interrupt;
    speech->interrupt_at = interrupt_at;
    speech->digest = FUZZ_DIGEST_START;
    options.warning = record_warning;
    options.warning_user = speech;
    options.event = record_event;
    options.event_user = speech;
    synth_stream* stream = nullptr;
    const int status = synth_stream_new(voice, &options, record_samples, speech, &stream);
    fuzz_require(stream != nullptr, "synth_stream_new stored no handle");
    fuzz_check_status(status, synth_stream_message(stream));
    fuzz_require(status == SYNTH_OK || status < 0, "synth_stream_new stopped");
    // A refused stream still has a handle, needed for the message check and freed here;
    // speech->stream stays null.
    if (status != SYNTH_OK) {
        synth_stream_free(stream);
        return nullptr;
    }
    const int rate = options.output_rate != 0 ? options.output_rate : synth_voice_rate(voice);
    fuzz_require(synth_stream_rate(stream) == rate, "a stream rate other than the output rate or the voice's");
    fuzz_require(synth_stream_samples(stream) == 0, "a new stream that has delivered samples");
    speech->stream = stream;
    return stream;
}

void fuzz_speech_begin(FuzzSpeech* speech) {
    speech->call_samples = 0;
    speech->stop_asked = false;
    speech->interrupted = false;
    speech->warned_since = false;
}

int fuzz_speech_end(FuzzSpeech* speech, int status) {
    fuzz_check_status(status, synth_stream_message(speech->stream));
    fuzz_require(synth_stream_samples(speech->stream) == speech->samples,
                 "synth_stream_samples disagrees with the samples delivered");
    if (speech->stop_asked) fuzz_require(status == SYNTH_STOPPED, "a call that the sink stopped did not say so");
    // A reset needs its warning only when the call ended normally; one that failed or was stopped
    // is exempt.
    if (speech->interrupted && speech->interrupt == INTERRUPT_RESET && status == SYNTH_OK && !speech->stop_asked)
        fuzz_require(speech->warned_since, "a reset that no warning reported");
    const int32_t tag = status;
    speech->digest = fuzz_digest(speech->digest, &tag, sizeof tag);
    return status;
}
