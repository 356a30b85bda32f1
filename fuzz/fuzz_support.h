// What the fuzz targets share besides the library: inputs written where fopen finds them, the split
// of an input into its leading lines, and the rules of the C API that the targets check on every
// call. A broken rule aborts, which the fuzzer records as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "synth/synth.h"

// An in-memory file with a path that fopen accepts; its contents are replaced on each write.
class FuzzFile {
public:
    explicit FuzzFile(const char* name);
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;
    void write(const void* data, std::size_t size);
    const char* path() const { return path_.c_str(); }

private:
    int fd_;
    std::string path_;
};

// A voice opened from the bytes of a voice file that must open, kept for the life of the process by
// the targets that speak: the file stays, since the voice reads its diphones from it.
class FuzzVoice {
public:
    explicit FuzzVoice(const std::string& bytes);
    ~FuzzVoice();
    FuzzVoice(const FuzzVoice&) = delete;
    FuzzVoice& operator=(const FuzzVoice&) = delete;
    synth_voice* get() const { return voice_; }

private:
    FuzzFile file_;
    synth_voice* voice_;
};

// The bytes up to the next newline (or the end); moves the cursor past the newline.
std::string fuzz_take_line(const uint8_t*& data, const uint8_t* end);

// Reports the rule through the sanitizer's report stream (the fuzzer may have closed standard
// error) and aborts.
[[noreturn]] void fuzz_fail(const char* rule);
inline void fuzz_require(bool holds, const char* rule) {
    if (!holds) fuzz_fail(rule);
}

// A status that synth.h lists and, for a failure, a message that says something.
void fuzz_check_status(int status, const char* message);

// FNV-1a over the bytes, continued from `digest`.
uint64_t fuzz_digest(uint64_t digest, const void* bytes, std::size_t size);
constexpr uint64_t FUZZ_DIGEST_START = 14695981039346656037ull;

// A warning callback that checks the message's form and drops it.
void fuzz_check_warning(void* user, int code, const char* message);

// What a stream raises from inside its sink once a number of samples is out, as another thread or a
// signal handler would.
enum FuzzInterrupt : int { INTERRUPT_NONE = 0, INTERRUPT_CANCEL = 1, INTERRUPT_RESET = 2 };

// The record of one stream's deliveries, events and warnings, kept in order in `digest` so that two
// streams that must speak alike can be compared. The sink stops a call once `call_limit` samples
// are out in it: a duration of hours would otherwise hold the fuzzer for minutes.
struct FuzzSpeech {
    synth_stream* stream;       // the stream recorded; set by fuzz_speech_new
    std::size_t chunk_limit;    // most samples of one delivery: 10 ms at the voice's rate
    uint64_t call_limit;
    FuzzInterrupt interrupt;
    uint64_t interrupt_at;      // samples of the call after which the interrupt is raised
    uint64_t samples;           // since the stream was made
    uint64_t digest;
    // Of the call in progress:
    uint64_t call_samples;
    bool stop_asked;            // the sink returned non-zero
    bool interrupted;           // the interrupt was raised
    bool warned_since;          // a warning came after the interrupt
};

// Makes the stream over the voice with the options (their sink, event and warning hooks are the
// record's) and checks the result; the stream is null when it was refused. Free it with
// synth_stream_free.
synth_stream* fuzz_speech_new(FuzzSpeech* speech, synth_voice* voice, synth_stream_options options,
                              uint64_t call_limit, FuzzInterrupt interrupt, uint64_t interrupt_at);
// Before and after each speaking call of the stream: the status, the message and the rules of what
// the call delivered. Returns the status.
void fuzz_speech_begin(FuzzSpeech* speech);
int fuzz_speech_end(FuzzSpeech* speech, int status);
