// Reader of a grouped LPC diphone voice: an ASCII index, then one binary LPC track and one µ-law
// residual per diphone. Everything is copied into plain containers; the file is not kept open.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A missing, unreadable or malformed group file; the text names the file and what is wrong.
struct GroupFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GroupDiphone {
    std::string left, right;       // the index name split at its first '-'
    int middle_frame = 0;          // frame (from 0) at the phone boundary
    std::vector<double> marks;     // pitch mark of each frame, in samples from the residual's start
    int order = 0;                 // predictor coefficients per frame
    std::vector<double> power;     // channel 0 of each frame
    std::vector<double> coefs;     // frame f holds a_1..a_order at f * order: y[n] = e[n] + sum a_k y[n-k]
    int sample_rate = 0;           // of the residual, Hz
    std::vector<double> residual;  // linear 16-bit scale
};

struct GroupFile {
    std::vector<GroupDiphone> diphones;  // in index order
    std::vector<std::string> warnings;   // what was repaired while reading, one line each
    // What was accepted or repaired, counted for the summary: diphones whose first pitch mark is at
    // 0, diphones that lost marks past the end of their residual, and index names met again.
    long first_mark_at_zero = 0, marks_past_residual = 0, repeated_names = 0;
};

// How the track's frame times count: seconds (times the residual's rate give samples) or samples.
enum MarkUnit { MARKS_IN_SECONDS, MARKS_IN_SAMPLES };

// Parses the bytes of a group file; `name` only labels the error messages. Throws GroupFileError.
// Index lines may carry fields after the middle frame (ignored). The track's power is the channel
// named lpc_0 (else channel 0), the coefficients lpc_1..lpc_N by name (else the other channels in
// order). A residual is 8-bit µ-law, 8-bit linear, 16-bit linear or 8-bit A-law.
// Repaired and listed in `warnings`: a frame whose coefficients are not finite or whose filter is
// unstable is replaced by the diphone's previous good frame (a zero filter when there is none);
// pitch marks past the end of the residual are dropped with their frames (the middle frame then
// moves to the last one left); an index name met again is ignored, the first entry is kept.
GroupFile group_file_parse(const std::string& bytes, const std::string& name, MarkUnit unit = MARKS_IN_SECONDS);
// Reads and parses the file at `path`. Throws GroupFileError.
GroupFile group_file_read(const std::string& path, MarkUnit unit = MARKS_IN_SECONDS);

// Whether y[n] = e[n] + sum a_k y[n-k] is stable: every reflection coefficient of the step-down
// recursion inside (-1, 1). False for a non-finite coefficient. `coefs` holds a_1..a_order.
bool group_file_stable_filter(const double* coefs, int order);

// G.711 µ-law byte to a linear sample (-32124..32124).
int16_t group_file_ulaw_decode(uint8_t byte);
// G.711 A-law byte to a linear sample (-32256..32256).
int16_t group_file_alaw_decode(uint8_t byte);
