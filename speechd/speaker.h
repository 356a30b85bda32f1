// The speaking thread of sd_synth: it speaks one message at a time through a stream of the library
// over the voice (borrowed), sending its audio in pieces of 20 ms and its marks in their places,
// while the reading thread goes on reading and may stop or pause it.
#pragma once

#include <vector>

#include <synth/synth.h>

#include "speechd/message.h"
#include "speechd/protocol_output.h"

// speech-dispatcher's settings, each from -100 to 100, that the stream's options are made from.
struct Prosody {
    int rate;
    int pitch;
    int pitch_range;
    int volume;
};

struct Speaker;

struct SpeakerOptions {
    double capital_rise;  // a spelled capital letter is spoken this many times as high (1: level)
    double audio_lead;    // s the audio may run ahead of real time; 0: sent as fast as it is made
};

// Starts the thread. The voice and the output must outlive the speaker.
Speaker* speaker_new(synth_voice* voice, ProtocolOutput* out, const SpeakerOptions& options);
// Stops what is spoken (with no 703 after it), ends the thread and frees the speaker; null does
// nothing.
void speaker_free(Speaker* speaker);

// Whether a message is being spoken: from its handing over to its last event (702, 703 or 704).
bool speaker_speaking(Speaker* speaker);
// Hands a message over to a speaker that is not speaking. The 701 event and the rest follow from
// the thread, so the message's reply must be written before.
void speaker_start(Speaker* speaker, std::vector<Segment> segments, const Prosody& prosody);
// STOP: nothing of the message's audio is written after this returns; 703 follows. Nothing
// happens when no message is spoken.
void speaker_stop(Speaker* speaker);
// PAUSE: the message ends after its next mark named "__spd_...", with 704.
void speaker_pause(Speaker* speaker);
