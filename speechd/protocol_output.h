// sd_synth's standard output, shared by the reading thread (replies) and the speaking thread
// (events and audio): every write is whole under one lock, so no event falls inside a reply, and a
// stopped message's audio is refused from the moment the stop is recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr int MAX_PIECE_SAMPLES = 960;  // 20 ms at 48000 Hz, the highest rate the library plays
// The lines of one 705 event around its data, and the data escaped (at most two bytes a byte).
constexpr std::size_t AUDIO_EVENT_CAPACITY = 256 + 4 * MAX_PIECE_SAMPLES;

struct ProtocolOutput {
    std::mutex lock;
    int fd;
    bool failed;        // a write failed: the reader went away
    bool audio_closed;  // the message being spoken was stopped: its audio and marks are dropped
    char event[AUDIO_EVENT_CAPACITY];
};

// Writes the bytes whole (they end with a line break).
void protocol_write(ProtocolOutput* out, const char* text, std::size_t length);
void protocol_write_line(ProtocolOutput* out, const char* line);  // adds the line break

// For the message being spoken: a 700 index mark event, and a 705 audio event of count samples
// (at most MAX_PIECE_SAMPLES, 16-bit mono in the host's order) at rate Hz. Both return false and
// write nothing once the message is closed or the output failed.
bool protocol_write_mark(ProtocolOutput* out, const char* name);
bool protocol_write_audio(ProtocolOutput* out, const int16_t* samples, int count, int rate);

// Opens the output to a new message's audio, or closes it to the one being spoken.
void protocol_set_audio_closed(ProtocolOutput* out, bool closed);
