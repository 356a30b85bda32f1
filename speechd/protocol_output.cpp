// The writes of sd_synth's protocol: plain lines, index marks and audio events in the server-audio
// form, whose data may hold any byte but a line break.
#include "speechd/protocol_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr unsigned char ESCAPE = 0x7D;

void write_locked(ProtocolOutput* out, const char* text, std::size_t length) {
    while (length > 0 && !out->failed) {
        const ssize_t written = ::write(out->fd, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            out->failed = true;
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool big_endian_host() {
    const uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

}  // namespace

void protocol_write(ProtocolOutput* out, const char* text, std::size_t length) {
    const std::lock_guard<std::mutex> hold(out->lock);
    write_locked(out, text, length);
}

void protocol_write_line(ProtocolOutput* out, const char* line) {
    std::string text(line);
    text += '\n';
    protocol_write(out, text.data(), text.size());
}

bool protocol_write_mark(ProtocolOutput* out, const char* name) {
    std::string text = "700-";
    // A line break in the name would end the event early: the server reads lines.
    for (const char* c = name; *c != '\0'; ++c) text += *c == '\n' || *c == '\r' ? ' ' : *c;
    text += "\n700 INDEX MARK\n";
    const std::lock_guard<std::mutex> hold(out->lock);
    if (out->audio_closed || out->failed) return false;
    write_locked(out, text.data(), text.size());
    return !out->failed;
}

bool protocol_write_audio(ProtocolOutput* out, const int16_t* samples, int count, int rate) {
    const std::lock_guard<std::mutex> hold(out->lock);
    if (out->audio_closed || out->failed) return false;
    char* event = out->event;
    int used = std::snprintf(event, AUDIO_EVENT_CAPACITY,
                             "705-bits=16\n705-num_channels=1\n705-sample_rate=%d\n705-num_samples=%d\n"
                             "705-big_endian=%d\n705-AUDIO",
                             rate, count, big_endian_host() ? 1 : 0);
    std::size_t at = static_cast<std::size_t>(used);
    event[at++] = '\0';  // the data start after a NUL, as the server reads them
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
    // HDLC-like escaping: a line break or the escape byte itself goes as the escape and the byte
    // with its bit 5 flipped.
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) * 2; ++i) {
        if (bytes[i] == '\n' || bytes[i] == ESCAPE) {
            event[at++] = static_cast<char>(ESCAPE);
            event[at++] = static_cast<char>(bytes[i] ^ 0x20);
        } else {
            event[at++] = static_cast<char>(bytes[i]);
        }
    }
    static const char tail[] = "\n705 AUDIO\n";
    std::memcpy(event + at, tail, sizeof tail - 1);
    at += sizeof tail - 1;
    write_locked(out, event, at);
    return !out->failed;
}

void protocol_set_audio_closed(ProtocolOutput* out, bool closed) {
    const std::lock_guard<std::mutex> hold(out->lock);
    out->audio_closed = closed;
}
