// The synthesis engine: the Synthesizer of a run and the two DiphoneSegments of its pipeline.
// The Synthesizer owns its segments and borrows the database, the parser, the sink's context, the
// flags and the diagnostics; a phone handed out by the parser is shared by two successive segments
// and released through the later one.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "database/database.h"

struct Diagnostics;
struct Phone;
struct PhoParser;

// Takes `count` samples, at most one chunk of them; returns 0 to go on, anything else to stop.
using SampleSink = int (*)(void* context, const int16_t* samples, int count);

// Receives one mark of a phone where the phone begins, `sample` samples after the first delivered;
// returns 0 to go on, anything else to stop. The name lives for the call.
using MarkSink = int (*)(void* context, const char* name, uint64_t sample);

// What synth_run returns besides the parser's PARSE_END and PARSE_FLUSH: the sink asked to stop, or
// the cancel flag was raised. Nothing more is delivered until synth_reset.
constexpr int RUN_STOPPED = 3;

static_assert(std::atomic<int>::is_always_lock_free, "the flags are raised from signal handlers");

constexpr int MAX_MARKS = 2000;
constexpr int WINDOW_CAPACITY = 2 * MAX_PERIOD_LENGTH;
constexpr int SMOOTH_MAX_SPAN = 6;
constexpr int SAMPLE_LIMIT = 32765;   // not the int16 bounds: part of the output contract

struct DiphoneSegment {
    int32_t      left_length;   // samples of the left half on the output time axis
    int32_t      right_length;
    Phone*       left_phone;    // its second part is the left half
    Phone*       right_phone;   // its first part is the right half
    int32_t      mark_count;
    int32_t      join_delta[WINDOW_CAPACITY];
    int32_t      join_valid;
    DiphoneData  data;          // what the database fetched
};
static_assert(std::is_trivial_v<DiphoneSegment>);

struct Synthesizer {
    Database*       database;  // borrowed
    PhoParser*      parser;    // borrowed
    DiphoneSegment* current;
    DiphoneSegment* next;
    int32_t         time_carry;       // samples requested but not yet produced
    int32_t         mark_frame[MAX_MARKS];
    int32_t         mark_position[MAX_MARKS];
    int32_t         smooth_start;
    int32_t         smooth_end;
    int32_t         saturated;
    float           ola_buffer[WINDOW_CAPACITY];
    int16_t         output_buffer[WINDOW_CAPACITY];
    float           window[WINDOW_CAPACITY];
    float           volume_ratio;
    int32_t         reverse_toggle;
    int32_t         period_cursor;
    int32_t         smoothing;
    int32_t         ignore_unknown;
    uint16_t        voice_freq;   // Hz
    float           voice_ratio;  // voice_freq / sample_rate
    SampleSink      sink;            // never null
    void*           sink_context;    // borrowed
    int32_t         chunk_samples;   // most samples of one delivery: 10 ms at the database's rate
    int32_t         stopped;         // 1 once the sink or the cancel flag stopped the input
    std::atomic<int>*       reset_flag;   // borrowed: raised from outside, cleared by synth_run
    const std::atomic<int>* cancel_flag;  // borrowed: raised from outside, read before each delivery
    const Diagnostics*      diagnostics;  // borrowed: the run's warnings
    MarkSink        mark_sink;       // never null
    void*           mark_context;    // borrowed
    uint64_t        delivered;       // samples delivered since the synthesizer was made
    const char*     pending_marks;   // borrowed from a phone that is still held; null for none
    uint64_t        pending_at;      // where they fall in delivered samples
};
static_assert(std::is_trivial_v<Synthesizer>);

DiphoneSegment* diphone_segment_new();
void diphone_segment_clear(DiphoneSegment* segment);  // releases its phones, forgets its diphone
void diphone_segment_free(DiphoneSegment* segment);
// Stored period p (from 1) and the span - 1 periods after it lie within what the fetch loaded.
inline bool diphone_segment_holds(const DiphoneSegment* segment, int p, int span, int period_length) {
    return p >= 1 && p - 1 + span <= segment->data.period_count &&
           (p - 1 + span) * period_length <= SEGMENT_SAMPLES;
}

// diagnostics is borrowed and may be null (warnings dropped).
Synthesizer* synth_new(Database* database, const Diagnostics* diagnostics);
void synth_free(Synthesizer* synthesizer);
int synth_reset(Synthesizer* synthesizer);  // the silence state before a chunk, not stopped; always 1
void synth_set_parser(Synthesizer* synthesizer, PhoParser* parser);
// Samples go to the sink in chunks of at most 10 ms. Until set, they are dropped.
void synth_set_sink(Synthesizer* synthesizer, SampleSink sink, void* context);
// Marks go to the sink as their phones begin. Until set, they are dropped.
void synth_set_mark_sink(Synthesizer* synthesizer, MarkSink sink, void* context);
// Reports the marks still held back (those of a chunk's last phones), where the samples stand now.
void synth_report_marks(Synthesizer* synthesizer);
// The flag that discards the rest of a chunk when raised; until set, one that is never raised.
void synth_set_reset_flag(Synthesizer* synthesizer, std::atomic<int>* flag);
// The flag that stops the input before the next delivery when raised; until set, none.
void synth_set_cancel_flag(Synthesizer* synthesizer, const std::atomic<int>* flag);
void synth_set_voice_freq(Synthesizer* synthesizer, uint16_t frequency);
uint16_t synth_get_voice_freq(const Synthesizer* synthesizer);
void synth_set_smoothing(Synthesizer* synthesizer, int flag);
int synth_get_smoothing(const Synthesizer* synthesizer);
void synth_set_ignore_unknown(Synthesizer* synthesizer, int flag);
int synth_get_ignore_unknown(const Synthesizer* synthesizer);
void synth_set_volume_ratio(Synthesizer* synthesizer, float ratio);
float synth_get_volume_ratio(const Synthesizer* synthesizer);
// Periodic Hann window of `length` entries with the gain folded in.
void synth_make_window(float* buffer, int length, float gain);

// Diphone sequencing and the synthesis loop.
int synth_next_diphone(Synthesizer* synthesizer);  // 0, or the parser's PARSE_END / PARSE_FLUSH
void synth_synthesize_current(Synthesizer* synthesizer);
int synth_run(Synthesizer* synthesizer);           // PARSE_END, PARSE_FLUSH or RUN_STOPPED

// Period mapping and join preparation.
int synth_period_length_at(const DiphoneSegment* segment, int position, int rate);  // samples
int synth_map_periods(Synthesizer* synthesizer);
void synth_prepare_join(Synthesizer* synthesizer);

// Overlap-add and sample output.
void synth_overlap_add(Synthesizer* synthesizer, int k);
void synth_emit_samples(Synthesizer* synthesizer, int count, int silence);

// Shared by the engine's modules.
// Code of frame `frame` (from 1; 0 is the frame before the diphone); 0 (unvoiced) for a frame
// outside the database's frame_codes.
int synth_frame_code(const Database* database, const DiphoneInfo* info, int frame);
// Stops (-22) naming the segment's diphone when its marks cannot be placed: marks piling up, a
// pitch whose period or a length whose position leaves the 32-bit sample axis.
[[noreturn]] void synth_concat_panic(const DiphoneSegment* segment);
// Stops (-22) naming the segment's diphone when the volume makes samples unrepresentable.
[[noreturn]] void synth_volume_panic(const DiphoneSegment* segment);
