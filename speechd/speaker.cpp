// sd_synth's speaking thread. The library calls back with samples and events from inside its speak
// calls; they are cut into 20 ms audio events here, with the silence trimmed at each message's
// start and end, and every mark written after the audio before it.
#include "speechd/speaker.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int HOLD_CAPACITY = 48000;     // a second at the highest rate: longer silences go out as they are
constexpr double SILENCE_LEVEL = 100.0;  // at full volume the voice's pauses stay below 80
constexpr int BEEP_MS = 60;
constexpr double BEEP_HZ = 1000.0;
constexpr double BEEP_LEVEL = 6000.0;
constexpr double PI = 3.14159265358979323846;
constexpr double NORMAL_PITCH = 95.0;  // Hz, the English front end's mean, for a voice that names none
constexpr double NORMAL_RANGE = 12.0;  // Hz, its spread
constexpr int LETTER_GAP_MS = 60;      // after a raised capital, where the text's own pause was taken off

enum Outcome : int { OUTCOME_END = 0, OUTCOME_STOP = 1, OUTCOME_PAUSE = 2 };
const char* const OUTCOME_EVENTS[] = {"702 END", "703 STOP", "704 PAUSE"};

bool same(const Prosody& a, const Prosody& b) {
    return a.rate == b.rate && a.pitch == b.pitch && a.pitch_range == b.pitch_range && a.volume == b.volume;
}

// A number of the voice's description, or `otherwise`.
double described(synth_voice* voice, const char* key, double otherwise) {
    const char* text = synth_voice_describe(voice, key);
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return value > 0.0 && value <= 1000.0 ? value : otherwise;
}

// -100..100 onto the library's options: rate from half to five times the normal speed, pitch
// from 0.63 to 1.59 times the voice's mean (60 to 151 Hz for the English voice's 95), range from a
// third to three times its spread, and volume from a tenth (still heard) to the full level, in even
// steps of dB. At 0 the voice keeps its own defaults (the library's 0), so a plain message sounds as
// text2pho | synth makes it; `rise` above 1 raises the pitch by that ratio all the same.
void prosody_options(synth_voice* voice, const Prosody& p, double rise, synth_stream_options* o) {
    const double mean = described(voice, "f0_mean", NORMAL_PITCH);
    if (p.rate != 0)
        o->text_rate = static_cast<float>(p.rate > 0 ? std::pow(5.0, p.rate / 100.0) : std::pow(2.0, p.rate / 100.0));
    if (p.pitch != 0 || rise != 1.0) o->text_pitch = static_cast<float>(mean * std::pow(2.0, p.pitch / 150.0) * rise);
    if (p.pitch_range != 0)
        o->text_range = static_cast<float>(described(voice, "f0_range", NORMAL_RANGE) * std::pow(3.0, p.pitch_range / 100.0));
    if (p.volume != 100) o->volume_ratio = static_cast<float>(std::pow(10.0, (p.volume - 100) / 200.0));
}

}  // namespace

struct Speaker {
    synth_voice* voice;
    ProtocolOutput* out;
    SpeakerOptions options;
    std::thread thread;

    std::mutex lock;  // the fields up to `stream`; taken before the output's lock, never after
    std::condition_variable wake;
    bool quit = false;
    bool speaking = false;  // from the handing over of a message to its last event
    bool job_ready = false;
    std::vector<Segment> segments;
    Prosody prosody{};
    synth_stream* stream = nullptr;   // replaced by the thread only, cancelled by the reader
    synth_stream* capital = nullptr;  // the same, its pitch raised for spelled capitals

    std::atomic<bool> stop_requested{false};
    std::atomic<bool> pause_requested{false};

    // The thread's own, from here on.
    Prosody stream_prosody{};
    bool stream_usable = false;
    int rate = 0;
    int piece_samples = 0;
    int threshold = 1;
    float volume = 1.0f;
    bool leading = true;  // nothing audible sent yet since the message or a break began
    bool paused = false;
    bool output_stopped = false;           // the output refused the message's audio
    std::vector<std::string> marks_given;  // since the last flush
    std::size_t marks_reported = 0;
    std::vector<std::string> waiting_marks;  // reached inside held silence
    int piece_count = 0;
    int held_count = 0;
    int64_t sent_samples = 0;  // of the message, while its audio is paced
    std::chrono::steady_clock::time_point first_sent;
    int16_t piece[MAX_PIECE_SAMPLES];
    int16_t held[HOLD_CAPACITY];  // quiet samples after audible ones: sent if sound follows, else dropped
};

namespace {

bool stopping(const Speaker* s) { return s->stop_requested.load() || s->output_stopped; }

void send_piece(Speaker* s) {
    if (s->piece_count == 0) return;
    // The server plays what it is sent, so what it holds is what a stop has to silence: the audio
    // runs at most the lead ahead of real time, counted from the message's first piece.
    if (s->options.audio_lead > 0.0) {
        const auto now = std::chrono::steady_clock::now();
        if (s->sent_samples == 0) s->first_sent = now;
        const double ahead = static_cast<double>(s->sent_samples) / s->rate -
                             std::chrono::duration<double>(now - s->first_sent).count();
        if (ahead > s->options.audio_lead) {
            std::unique_lock<std::mutex> hold(s->lock);
            s->wake.wait_for(hold, std::chrono::duration<double>(ahead - s->options.audio_lead),
                             [s] { return s->stop_requested.load(); });
        }
        s->sent_samples += s->piece_count;
    }
    if (!protocol_write_audio(s->out, s->piece, s->piece_count, s->rate)) s->output_stopped = true;
    s->piece_count = 0;
}

void put(Speaker* s, int16_t sample) {
    s->piece[s->piece_count++] = sample;
    if (s->piece_count == s->piece_samples) send_piece(s);
}

// The marks that wait behind held silence, after the audio before them.
void write_waiting_marks(Speaker* s) {
    send_piece(s);
    for (const std::string& name : s->waiting_marks) {
        if (!protocol_write_mark(s->out, name.c_str())) {
            s->output_stopped = true;
            break;
        }
    }
    s->waiting_marks.clear();
}

// Sound follows: the held silence was a pause inside the message.
void release_held(Speaker* s) {
    for (int i = 0; i < s->held_count; ++i) put(s, s->held[i]);
    s->held_count = 0;
    if (!s->waiting_marks.empty()) write_waiting_marks(s);
}

// The text ends (the message, or before a break): its last silence goes.
void drop_held(Speaker* s) {
    s->held_count = 0;
    if (!s->waiting_marks.empty()) write_waiting_marks(s);
}

int on_samples(void* user, const int16_t* samples, std::size_t count) {
    auto* s = static_cast<Speaker*>(user);
    if (stopping(s)) return 1;
    const int hold_limit = s->rate < HOLD_CAPACITY ? s->rate : HOLD_CAPACITY;
    for (std::size_t i = 0; i < count; ++i) {
        const int sample = samples[i];
        if ((sample < 0 ? -sample : sample) >= s->threshold) {
            s->leading = false;
            release_held(s);
            put(s, samples[i]);
        } else if (!s->leading) {
            if (s->held_count == hold_limit) release_held(s);
            s->held[s->held_count++] = samples[i];
        }
    }
    return stopping(s) ? 1 : 0;
}

// Writes the mark after the audio before it, or holds it back behind held silence, whose fate
// (sent or dropped) is known only later; true when the message is to end here (a pause asked for,
// or the output closed).
bool report_mark(Speaker* s, const char* name) {
    if (s->pause_requested.load() && std::strncmp(name, "__spd_", 6) == 0) {
        drop_held(s);
        send_piece(s);
        if (protocol_write_mark(s->out, name)) s->paused = true;
        return true;
    }
    if (s->held_count > 0) {
        s->waiting_marks.emplace_back(name);
        return false;
    }
    send_piece(s);
    if (protocol_write_mark(s->out, name)) return false;
    s->output_stopped = true;
    return true;
}

int on_event(void* user, const synth_event* event) {
    auto* s = static_cast<Speaker*>(user);
    if (event->type != SYNTH_EVENT_MARK) return 0;
    ++s->marks_reported;
    return report_mark(s, event->name) ? 1 : 0;
}

// A stream of the voice with the prosody's options and the pitch raised by `rise`; null when it
// cannot be made.
synth_stream* new_stream(Speaker* s, const Prosody& prosody, double rise, synth_stream_options* options) {
    synth_stream_options_init(options);
    prosody_options(s->voice, prosody, rise, options);
    options->event = on_event;
    options->event_user = s;
    synth_stream* fresh = nullptr;
    if (synth_stream_new(s->voice, options, on_samples, s, &fresh) != SYNTH_OK) {
        std::fprintf(stderr, "sd_synth: %s", synth_stream_message(fresh));
        synth_stream_free(fresh);
        return nullptr;
    }
    return fresh;
}

// The streams with the prosody's options, made anew only when they changed (the options of a
// stream are fixed) or the last ones failed.
bool prepare_stream(Speaker* s, const Prosody& prosody) {
    if (s->stream != nullptr && s->stream_usable && same(prosody, s->stream_prosody)) return true;
    synth_stream_options options, raised;
    synth_stream* fresh = new_stream(s, prosody, 1.0, &options);
    synth_stream* capital = fresh != nullptr ? new_stream(s, prosody, s->options.capital_rise, &raised) : nullptr;
    if (capital == nullptr) {
        synth_stream_free(fresh);
        return false;
    }
    synth_stream* old = nullptr;
    synth_stream* old_capital = nullptr;
    {
        const std::lock_guard<std::mutex> hold(s->lock);
        old = s->stream;
        old_capital = s->capital;
        s->stream = fresh;
        s->capital = capital;
    }
    synth_stream_free(old);
    synth_stream_free(old_capital);
    s->stream_prosody = prosody;
    s->stream_usable = true;
    s->volume = options.volume_ratio;
    s->rate = synth_stream_rate(fresh);
    s->piece_samples = s->rate / 50;
    if (s->piece_samples > MAX_PIECE_SAMPLES) s->piece_samples = MAX_PIECE_SAMPLES;
    if (s->piece_samples < 1) s->piece_samples = 1;
    const double level = SILENCE_LEVEL * static_cast<double>(options.volume_ratio);
    s->threshold = level > 1.0 ? static_cast<int>(level) : 1;
    return true;
}

Outcome outcome_of(Speaker* s, synth_stream* stream, int status) {
    if (status < 0) {
        std::fprintf(stderr, "sd_synth: %s", synth_stream_message(stream));
        s->stream_usable = false;
        return OUTCOME_STOP;
    }
    if (s->stop_requested.load() || s->output_stopped) return OUTCOME_STOP;
    return s->paused ? OUTCOME_PAUSE : OUTCOME_STOP;
}

// Speaks what the text held and reports the marks that the library had no word to place after.
int finish_text(Speaker* s, synth_stream* stream) {
    const int status = synth_flush(stream);
    if (status != SYNTH_OK) return status;
    while (s->marks_reported < s->marks_given.size()) {
        const std::string& name = s->marks_given[s->marks_reported++];
        if (report_mark(s, name.c_str())) return SYNTH_STOPPED;
    }
    s->marks_given.clear();
    s->marks_reported = 0;
    return SYNTH_OK;
}

// A break or a beep: the silence that the front end ended its text with gives way to it.
void add_sound(Speaker* s, const Segment& segment) {
    drop_held(s);
    const bool beep = segment.kind == SEGMENT_BEEP;
    const int64_t count = static_cast<int64_t>(beep ? BEEP_MS : segment.milliseconds) * s->rate / 1000;
    const int64_t fade = s->rate / 200;  // 5 ms in and out, so the tone starts and ends without a click
    for (int64_t i = 0; i < count && !stopping(s); ++i) {
        double value = 0.0;
        if (beep) {
            const int64_t edge = std::min(std::min(i, count - 1 - i), fade);
            value = BEEP_LEVEL * static_cast<double>(s->volume) * static_cast<double>(edge) /
                    static_cast<double>(fade) * std::sin(2.0 * PI * BEEP_HZ * static_cast<double>(i) / s->rate);
        }
        put(s, static_cast<int16_t>(value));
    }
    s->leading = true;
}

// A capital letter at its raised pitch, between the text before it and after it without their
// pauses: a short gap instead, as between letters spelled.
int add_capital(Speaker* s, const Segment& segment) {
    drop_held(s);
    s->leading = true;
    int status = synth_speak_text(s->capital, segment.text.data(), segment.text.size());
    if (status == SYNTH_OK) status = finish_text(s, s->capital);
    if (status != SYNTH_OK) return status;
    add_sound(s, Segment{SEGMENT_BREAK, "", LETTER_GAP_MS});
    return SYNTH_OK;
}

Outcome speak(Speaker* s, const std::vector<Segment>& segments) {
    s->leading = true;
    s->paused = false;
    s->output_stopped = false;
    s->piece_count = 0;
    s->sent_samples = 0;
    s->held_count = 0;
    s->waiting_marks.clear();
    s->marks_given.clear();
    s->marks_reported = 0;
    for (const Segment& segment : segments) {
        if (stopping(s)) return OUTCOME_STOP;
        int status = SYNTH_OK;
        synth_stream* stream = s->stream;
        switch (segment.kind) {
            case SEGMENT_TEXT: status = synth_speak_text(s->stream, segment.text.data(), segment.text.size()); break;
            case SEGMENT_MARK:
                s->marks_given.push_back(segment.text);
                status = synth_speak_mark(s->stream, segment.text.c_str());
                break;
            case SEGMENT_BREAK:
            case SEGMENT_BEEP:
                status = finish_text(s, s->stream);
                if (status == SYNTH_OK) add_sound(s, segment);
                break;
            case SEGMENT_CAPITAL:
                status = finish_text(s, s->stream);
                if (status == SYNTH_OK) {
                    stream = s->capital;
                    status = add_capital(s, segment);
                }
                break;
        }
        if (status != SYNTH_OK) return outcome_of(s, stream, status);
    }
    const int status = finish_text(s, s->stream);
    if (status != SYNTH_OK) return outcome_of(s, s->stream, status);
    drop_held(s);
    send_piece(s);
    return stopping(s) ? OUTCOME_STOP : OUTCOME_END;
}

void run(Speaker* s) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals are the reading thread's
    for (;;) {
        std::vector<Segment> segments;
        Prosody prosody{};
        {
            std::unique_lock<std::mutex> hold(s->lock);
            s->wake.wait(hold, [s] { return s->job_ready || s->quit; });
            if (!s->job_ready) return;
            s->job_ready = false;
            segments = std::move(s->segments);
            prosody = s->prosody;
        }
        protocol_write_line(s->out, "701 BEGIN");
        const Outcome outcome = prepare_stream(s, prosody) ? speak(s, segments) : OUTCOME_STOP;
        const std::lock_guard<std::mutex> hold(s->lock);
        s->speaking = false;
        if (!s->quit) protocol_write_line(s->out, OUTCOME_EVENTS[outcome]);
    }
}

}  // namespace

Speaker* speaker_new(synth_voice* voice, ProtocolOutput* out, const SpeakerOptions& options) {
    auto* s = new Speaker;
    s->voice = voice;
    s->out = out;
    s->options = options;
    s->thread = std::thread(run, s);
    return s;
}

void speaker_free(Speaker* s) {
    if (s == nullptr) return;
    {
        // The message being spoken ends without its last event: the module is leaving.
        const std::lock_guard<std::mutex> hold(s->lock);
        s->quit = true;
        s->job_ready = false;
    }
    speaker_stop(s);
    s->wake.notify_all();
    s->thread.join();
    synth_stream_free(s->stream);
    synth_stream_free(s->capital);
    delete s;
}

bool speaker_speaking(Speaker* s) {
    const std::lock_guard<std::mutex> hold(s->lock);
    return s->speaking;
}

void speaker_start(Speaker* s, std::vector<Segment> segments, const Prosody& prosody) {
    {
        const std::lock_guard<std::mutex> hold(s->lock);
        s->speaking = true;
        s->segments = std::move(segments);
        s->prosody = prosody;
        s->stop_requested = false;
        s->pause_requested = false;
        protocol_set_audio_closed(s->out, false);
        s->job_ready = true;
    }
    s->wake.notify_all();
}

void speaker_stop(Speaker* s) {
    const std::lock_guard<std::mutex> hold(s->lock);
    if (!s->speaking) return;
    s->stop_requested = true;
    s->wake.notify_all();
    protocol_set_audio_closed(s->out, true);
    if (s->stream != nullptr) synth_stream_cancel(s->stream);
    if (s->capital != nullptr) synth_stream_cancel(s->capital);
}

void speaker_pause(Speaker* s) {
    const std::lock_guard<std::mutex> hold(s->lock);
    if (s->speaking) s->pause_requested = true;
}
