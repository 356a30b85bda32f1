/* The synth library: a diphone voice opened once, and streams that turn phonetic text or phones into
 * 16-bit mono samples handed to a callback. Usable from C and C++.
 *
 * Ownership: every handle that a synth_*_open or synth_*_new call stores must be released with its
 * close or free call, also when the call failed (the handle then holds the failure's message and is
 * good for nothing else). Texts returned by the library belong to the handle and live until it is
 * released or, for messages, until the next call on it. Texts and arrays given to the library are
 * borrowed for the call only.
 *
 * Threads: a voice is read-only once open and may serve any number of streams in any threads at
 * once; it must outlive them. A stream is used by one thread at a time, except synth_stream_cancel
 * and synth_stream_reset, which any thread (or a signal handler) may call while it speaks.
 *
 * Errors: every call returns a status, SYNTH_OK or one of the codes below; the handle keeps the
 * message that goes with it. The library never prints, never exits and never throws. */
#ifndef SYNTH_SYNTH_H
#define SYNTH_SYNTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SYNTH_VERSION_MAJOR 0
#define SYNTH_VERSION_MINOR 1

/* Statuses. The negative codes are those with which the synth program exits on the same failure. */
enum {
    SYNTH_OK = 0,
    SYNTH_STOPPED = 1,                  /* a callback asked to stop, or the stream was cancelled */
    SYNTH_ERROR_MEMORY = -1,            /* out of memory; also a clone list that names a phoneme twice */
    SYNTH_ERROR_PITCH_PAIR = -2,        /* a pitch pair that cannot be read or is not finite */
    SYNTH_ERROR_PHONE = -3,             /* a phone without a name or a finite duration */
    SYNTH_ERROR_ARGUMENT = -7,          /* a null handle or pointer, an option out of its range */
    SYNTH_ERROR_NO_TEXT = -8,           /* a library built without its text front end */
    SYNTH_ERROR_CONCAT = -22,           /* pitch marks or samples that cannot be placed */
    SYNTH_ERROR_SEGMENT = -30,          /* a diphone longer than the engine holds */
    SYNTH_ERROR_READ = -31,             /* the voice's file ends inside a diphone */
    SYNTH_ERROR_FILE = -40,             /* a file that cannot be opened or read */
    SYNTH_ERROR_FORMAT = -41,           /* not a voice file of this machine's number format */
    SYNTH_ERROR_VERSION = -42,          /* a voice file newer than this library */
    SYNTH_ERROR_SILENCE = -43,          /* the voice has no silence diphone */
    SYNTH_ERROR_INFO = -44,             /* too many information strings */
    SYNTH_ERROR_DECODE = -60,           /* a kind or structure of voice file this library cannot decode */
    SYNTH_ERROR_PERIOD = -61,           /* a period length out of range */
    SYNTH_ERROR_UNKNOWN_DIPHONE = -63,  /* a diphone the voice lacks, without recovery */
    SYNTH_ERROR_INDEX = -64,            /* a diphone index that cannot be built */
    SYNTH_ERROR_CODEBOOK = -70          /* a codebook whose vector count is not a power of 2 */
};

typedef struct synth_voice synth_voice;
typedef struct synth_stream synth_stream;

/* Receives one warning: its code (the classification above, or a warning's own) and its complete
 * message with its line break. */
typedef void (*synth_warning_fn)(void* user, int code, const char* message);

/* Receives count samples (at most 10 ms of them) at the voice's rate; returns 0 to go on, anything
 * else to stop the call in progress, which then returns SYNTH_STOPPED. */
typedef int (*synth_sink_fn)(void* user, const int16_t* samples, size_t count);

enum {
    SYNTH_EVENT_CHUNK_END = 1,      /* a flush line, or the end of an input: the chunk's samples are all out */
    SYNTH_EVENT_MARK = 2,           /* a named mark, where the phone after it begins */
    SYNTH_EVENT_SENTENCE_START = 3, /* text: where a sentence's sound begins */
    SYNTH_EVENT_SENTENCE_END = 4,   /* text: after a sentence's last sample */
    SYNTH_EVENT_WORD = 5            /* text: where a word's first phone begins */
};
typedef struct synth_event {
    int type;
    uint64_t sample;    /* samples delivered by the stream before the event */
    size_t text_offset; /* text events: the byte offset of the word or sentence in the text given since
                           the stream was made or last flushed */
    size_t text_length; /* its length in bytes */
    const char* name;   /* SYNTH_EVENT_MARK: the mark's name, living for the callback; else null */
} synth_event;
/* Receives an event in its place among the samples; returns 0 to go on, anything else to stop. */
typedef int (*synth_event_fn)(void* user, const synth_event* event);

typedef struct synth_voice_options {
    size_t size;                /* sizeof(synth_voice_options): lets the structure grow */
    const char* rename;         /* "a A b B ...": phoneme a of the file is called A; null for none */
    const char* clone;          /* "a A ...": the diphones of a are also those of A; null for none */
    synth_warning_fn warning;   /* warnings of the loading; null drops them */
    void* warning_user;
} synth_voice_options;

/* The defaults: no lists, warnings dropped. */
void synth_voice_options_init(synth_voice_options* options);

/* Opens the voice file (options may be null). Stores a handle in *voice in every case but a null
 * voice pointer. */
int synth_voice_open(const char* path, const synth_voice_options* options, synth_voice** voice);
void synth_voice_close(synth_voice* voice); /* null does nothing */
/* The message of the last failure, or "". */
const char* synth_voice_message(const synth_voice* voice);
/* Information string `number` (from 0) of the voice (its name, its licence), or null past the last. */
const char* synth_voice_info(const synth_voice* voice, int number);
/* A value of the voice's description, the file NAME.voice beside NAME.db ("key = value" lines):
 * name, language (as "en-US"), gender, front_end ("english" where the library speaks its text),
 * names (the phone-name scheme: plain or cluster), f0_mean and f0_range (Hz, the text's pitch),
 * licence. Null when the voice has no description or the description no such key. */
const char* synth_voice_describe(const synth_voice* voice, const char* key);
/* 1 when synth_speak_text can speak for the voice: it opened and this library holds the front end of
 * its language (the description's front_end); 0 otherwise. */
int synth_voice_speaks_text(const synth_voice* voice);
/* Samples per second of the voice, 0 for a voice that failed to open. */
int synth_voice_rate(const synth_voice* voice);

typedef struct synth_stream_options {
    size_t size;              /* sizeof(synth_stream_options) */
    float volume_ratio;       /* multiplies the samples; > 0, default 1 */
    float time_ratio;         /* multiplies the durations; > 0, default 1 */
    float freq_ratio;         /* multiplies the pitch targets; > 0, default 1 */
    int output_rate;          /* Hz, 1000 to 48000: another voice quality at the same durations and
                                 pitch, played at this rate; 0 for the voice's rate */
    int smoothing;            /* smooth the joins between diphones (default 1) */
    int ignore_unknown;       /* a missing diphone becomes the silence, with a warning (default 0) */
    const char* comment;      /* comment string of the phonetic text, null for ";" */
    const char* flush;        /* flush string of the phonetic text, null for "#" */
    synth_warning_fn warning; /* warnings while speaking; null drops them */
    void* warning_user;
    synth_event_fn event;     /* null: no events */
    void* event_user;
    float text_rate;          /* text: speaking rate, durations divided by it, 0.25 to 10; 0 for 1 */
    float text_pitch;         /* text: mean of the pitch targets in Hz; 0 for the voice's f0_mean (95) */
    float text_range;         /* text: spread of the pitch targets in Hz; 0 for the voice's f0_range (6) */
} synth_stream_options;

void synth_stream_options_init(synth_stream_options* options);

/* A stream over the voice (borrowed: it must outlive the stream). The options are copied; null
 * takes the defaults. Stores a handle in *stream in every case but a null stream pointer. */
int synth_stream_new(synth_voice* voice, const synth_stream_options* options, synth_sink_fn sink, void* sink_user,
                     synth_stream** stream);
void synth_stream_free(synth_stream* stream); /* null does nothing */
const char* synth_stream_message(const synth_stream* stream);
/* The rate at which the stream's samples are to be played (output_rate, or the voice's). */
int synth_stream_rate(const synth_stream* stream);
/* Samples delivered since the stream was made. */
uint64_t synth_stream_samples(const synth_stream* stream);

/* Speaks one whole phonetic text, as the synth program speaks one phonetic file: every chunk that a
 * flush line ends is delivered before the next is read, and the end of the text ends the last. A
 * line ";; MARK name" (with the text's comment string) reports the name where the next phone begins. */
int synth_speak_phonetic(synth_stream* stream, const char* text, size_t length);

/* The same over lines that a callback reads as fgets does: at most size - 1 characters up to and with
 * a line break, NUL-terminated; null at the end of the input. For filters that read as they speak. */
typedef char* (*synth_read_line_fn)(void* user, char* buffer, int size);
int synth_speak_phonetic_lines(synth_stream* stream, synth_read_line_fn read_line, void* user);

/* A phone given as a structure: what a phone line holds, without its text. */
typedef struct synth_pitch_point {
    float percent;   /* position in percent of the phone */
    float frequency; /* Hz */
} synth_pitch_point;
typedef struct synth_phone {
    const char* name;
    float duration; /* ms */
    size_t point_count;
    const synth_pitch_point* points;
    const char* mark; /* reported as a SYNTH_EVENT_MARK where this phone begins; null for none */
} synth_phone;
/* Speaks the phones as one utterance: the same samples as a phonetic text of their lines. */
int synth_speak_phones(synth_stream* stream, const synth_phone* phones, size_t count);

/* Speaks UTF-8 text through the English front end, in the library (for a voice whose description
 * names another front end: SYNTH_ERROR_NO_TEXT): every sentence as soon as its
 * end has been given, the rest held until more text or synth_flush. Text events say where each
 * sentence and word begins, their offsets counted in bytes of the text given since the stream was
 * made or last flushed. A tag <mark name="NAME"/> in the text is a mark. Sentences are spoken with
 * the default comment and flush strings whatever the options say. */
int synth_speak_text(synth_stream* stream, const char* text, size_t length);
/* A named mark before the text that comes next, reported where its first word begins (or at the end
 * of the sentence when no word follows in it). */
int synth_speak_mark(synth_stream* stream, const char* name);
/* Ends the text: speaks what is held, and counts offsets from 0 again. */
int synth_flush(synth_stream* stream);

/* Stops the call in progress before its next delivery of samples; it returns SYNTH_STOPPED. A cancel
 * while no call is in progress is forgotten when the next call begins. Any thread, signal-safe. */
void synth_stream_cancel(synth_stream* stream);
/* Discards the rest of the chunk being spoken (a warning says so); speech goes on after the next
 * flush line. Any thread, signal-safe. */
void synth_stream_reset(synth_stream* stream);

#ifdef __cplusplus
}
#endif

#endif
