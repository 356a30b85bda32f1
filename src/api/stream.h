// The API's handles and the steps that its speaking calls share: what the phonetic and the text
// entry points both stand on. Internal to the library.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "base/diagnostics.h"
#include "synth/synth.h"

#define SYNTH_EXPORT extern "C" __attribute__((visibility("default")))

struct Database;
struct InputStream;
struct VoiceDescription;
struct PhoParser;
struct Synthesizer;

struct synth_voice {
    Database* database;  // null when the opening failed
    VoiceDescription* description;  // null when the voice has none
    std::string message;
};

// A stream's text input, made at its first text; the text entry points own its type.
struct TextSession;
using TextSessionFree = void (*)(TextSession* session);
// A mark of a text chunk, where its phone begins: the session reports what it stands for.
using TextSessionMark = int (*)(synth_stream* stream, const char* name);

struct synth_stream {
    synth_voice* voice;  // borrowed
    Synthesizer* synthesizer;
    synth_stream_options options;  // comment and flush point to the copies below
    std::string comment;
    std::string flush;
    bool has_comment;
    bool has_flush;
    float default_pitch;  // Hz, for phones without a pitch target
    Diagnostics diagnostics;
    synth_sink_fn sink;
    void* sink_user;
    std::atomic<int> reset_flag{0};
    std::atomic<int> cancel_flag{0};
    std::string message;
    TextSession* text;          // null until the first text
    TextSessionFree text_free;  // set with text
    TextSessionMark text_mark;  // set while a text chunk is spoken, else null
};

// Runs the operation; a failure thrown below becomes the status, its message kept in `message`.
template <typename Operation>
int guarded(std::string* message, Operation operation) {
    try {
        message->clear();
        return operation();
    } catch (const FatalError& failure) {
        try {
            *message = failure.message;
        } catch (const std::bad_alloc&) {
            message->clear();
        }
        return failure.code;
    } catch (const std::bad_alloc&) {
        message->clear();
        try {
            *message = "FATAL: out of memory\n";
        } catch (const std::bad_alloc&) {
        }
        return SYNTH_ERROR_MEMORY;
    }
}

[[noreturn]] void api_refuse_argument(const char* what);
// The common start of the speaking calls: a usable stream, and no cancel left from before.
void api_begin_speaking(synth_stream* stream);
// Hands an event to the stream's callback, at the samples delivered so far; its answer.
int api_report(synth_stream* stream, int type, const char* name, std::size_t offset = 0, std::size_t length = 0);
// A parser over phonetic lines with the stream's settings; comment and flush strings as given.
PhoParser* api_text_parser(synth_stream* stream, InputStream* input, const char* comment, const char* flush);
