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
};

// Where the distribution's package installs the voice; the voice's directory is also what the
// interpreter answers for (cdr (assoc 'kal_diphone voice-locations)).
constexpr const char* GROUP_FILE_DEFAULT = "/usr/share/festival/voices/english/kal_diphone/group/kallpc16k.group";

// Parses the bytes of a group file; `name` only labels the error messages. Throws GroupFileError.
GroupFile group_file_parse(const std::string& bytes, const std::string& name);
// Reads and parses the file at `path`. Throws GroupFileError.
GroupFile group_file_read(const std::string& path);

// G.711 µ-law byte to a linear sample (-32124..32124).
int16_t group_file_ulaw_decode(uint8_t byte);
