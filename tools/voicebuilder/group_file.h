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
};

// Where the distribution's package installs the voice; the voice's directory is also what the
// interpreter answers for (cdr (assoc 'kal_diphone voice-locations)).
constexpr const char* GROUP_FILE_DEFAULT = "/usr/share/festival/voices/english/kal_diphone/group/kallpc16k.group";

// Parses the bytes of a group file; `name` only labels the error messages. Throws GroupFileError.
// A frame whose coefficients are not finite or whose filter is unstable is replaced by the diphone's
// previous good frame (a zero filter when there is none), and an index line that repeats an earlier
// one exactly is dropped; both are listed in `warnings`. Two different lines of one name are refused.
GroupFile group_file_parse(const std::string& bytes, const std::string& name);
// Reads and parses the file at `path`. Throws GroupFileError.
GroupFile group_file_read(const std::string& path);

// Whether y[n] = e[n] + sum a_k y[n-k] is stable: every reflection coefficient of the step-down
// recursion inside (-1, 1). False for a non-finite coefficient. `coefs` holds a_1..a_order.
bool group_file_stable_filter(const double* coefs, int order);

// G.711 µ-law byte to a linear sample (-32124..32124).
int16_t group_file_ulaw_decode(uint8_t byte);
