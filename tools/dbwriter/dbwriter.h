// Database file writer for fixtures and tools: turns a short in-memory description into the bytes
// of a diphone database (little-endian, every kind and variant the loader reads). Never linked into synth.
//
// The writer lays the file out from the description alone; it never looks at the loader's records, so a
// misread field shows up as a failing test instead of being mirrored. An inconsistent description (a name
// too long for a legacy entry, samples that do not fill the diphone's stored periods, ...) throws
// std::invalid_argument. Deliberately lying files are made with the override fields and the raw-byte
// escape hatch, never by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dbwriter {

enum class Kind {
    legacy_oldest,  // versions below "2.02": 16-byte entries, one byte per frame code, no duplicates
    legacy,         // "2.02" up to below "2.05": 8-byte entries and duplicates, packed codes
    raw,            // named entries, plain 16-bit samples
    coded,          // named entries with byte offsets, codebook section and coded periods
};

// One stored period of a coded diphone: header word r<<12 | g<<8 | f, then r passes of
// samples_per_period / vector_length words each (low index_bits bits: vector, above: amplitude index).
struct CodedPeriod {
    uint8_t passes = 0;      // r, 0..15
    uint8_t carry_gain = 0;  // g, 0..15
    uint8_t filter = 0;      // f, 0..255
    std::vector<uint16_t> words;
};

// Decoding tables at the start of a coded sample area. The counts are written from the table sizes
// unless overridden (an override changes only the number written, never the tables written).
struct CodebookSection {
    int16_t samples_per_period = 8;
    int16_t vector_length = 4;
    std::vector<float> carry_gains;                   // float32 each
    std::vector<float> amplitudes;                    // float32 each
    std::vector<std::pair<int16_t, int16_t>> filters;  // raw pairs; the reader divides them by 10240
    std::vector<int16_t> vectors;                     // vector_count x vector_length, one vector after another
    std::optional<int16_t> vector_count;              // default: vectors.size() / vector_length
    std::optional<int16_t> amplitude_count;
    std::optional<int16_t> carry_gain_count;
    std::optional<int16_t> filter_count;
};

struct DiphoneEntry {
    std::string left;   // at most two characters in legacy kinds
    std::string right;
    int16_t boundary = 0;
    std::vector<uint8_t> codes;  // one frame code per frame: 0..3 in packed kinds, any byte in the oldest
    // Raw and legacy kinds: the diphone's samples, stored period after stored period. Empty means
    // zeros; otherwise exactly stored periods x period_length samples.
    std::vector<int16_t> samples;
    // Coded kind: exactly one entry per stored period the codes imply.
    std::vector<CodedPeriod> periods;

    // Overrides for hostile files; each replaces only the number written in the entry.
    std::optional<uint8_t> frames;          // the entry's frame count (default codes.size())
    std::optional<uint8_t> stored_periods;  // raw and legacy: also sets how many samples are expected
    std::optional<int32_t> sample_offset;   // oldest and coded kinds
    std::optional<uint16_t> first_frame;    // oldest kind
};

// A diphone of the duplicate section: the new pair shares the frames and samples of the existing one.
struct DuplicateEntry {
    std::string existing_left, existing_right;
    std::string new_left, new_right;
};

struct Description {
    Kind kind = Kind::raw;
    std::string magic = "KORVIA";       // six bytes; shorter is padded with NUL
    std::optional<std::string> version;  // five bytes; default "2.01a", "2.04a" or "3.01h" by kind
    int16_t sample_rate = 16000;
    uint8_t period_length = 8;
    std::optional<uint8_t> coding;  // default 0 for legacy kinds, 1 raw, 3 coded

    // Header overrides: the field values written instead of the computed ones. diphone_count is the
    // field itself, so for the oldest kind it is already 16 x entries.
    std::optional<int16_t> diphone_count;
    std::optional<int32_t> frame_count;
    std::optional<int32_t> samples_size;
    // The 32-bit frame-count form (a 16-bit 0, then an int32); used anyway when the frame count is
    // outside 1..65535.
    bool wide_frame_count = false;

    std::vector<DiphoneEntry> diphones;
    std::vector<DuplicateEntry> duplicates;
    CodebookSection codebook;  // coded kind only

    std::vector<std::string> info;  // information strings, each ended by a NUL
    bool info_last_without_nul = false;

    // Escape hatch, applied last: append these bytes, then cut the file to this many bytes.
    std::string append;
    std::optional<std::size_t> cut_at;
};

// Where the sections of a written file begin (byte offsets from the start of the file).
struct Layout {
    std::size_t index_offset;         // first main entry, right after the header (23 or 27)
    std::size_t duplicates_offset;
    std::size_t frame_codes_offset;
    std::size_t samples_offset;       // the sample area
    std::size_t info_offset;          // samples_offset + sample area size
    std::vector<int32_t> sample_offsets;  // per main diphone: samples (raw, legacy) or bytes (coded)
    std::vector<int32_t> first_frames;    // per main diphone
};

// Stored periods a diphone with these codes holds: one per frame, one more before each voiced frame
// (bit of value 2) that follows an unvoiced one (never before the first frame), and one after an
// unvoiced last frame.
int stored_period_count(const std::vector<uint8_t>& codes);
// Frame codes four to a byte, the first in the two low bits; the last byte is padded with zero bits.
std::vector<uint8_t> pack_frame_codes(const std::vector<uint8_t>& codes);
uint16_t coded_header_word(const CodedPeriod& period);

std::string database_bytes(const Description& description, Layout* layout = nullptr);
// Writes the bytes to the path; throws std::runtime_error when the file cannot be written.
void write_database(const std::string& path, const Description& description);

}  // namespace dbwriter
