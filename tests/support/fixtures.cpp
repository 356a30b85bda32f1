// Shared fixture pieces of the tests.
#include "support/fixtures.h"

#include <utility>

// Builds small database-writer inputs for tests and converts integers to and from byte strings. A
// coded entry takes two steps in order: fixture_diphone stores the codes, then
// fixture_coded_periods counts the stored periods those codes call for and appends one coded
// period for each.
dbwriter::DiphoneEntry fixture_diphone(const std::string& left, const std::string& right, std::vector<uint8_t> codes,
                                       int16_t boundary, std::vector<int16_t> samples) {
    dbwriter::DiphoneEntry entry;
    entry.left = left;
    entry.right = right;
    entry.boundary = boundary;
    entry.codes = std::move(codes);
    entry.samples = std::move(samples);
    return entry;
}

std::vector<int16_t> fixture_ramp(int first, int count, int step) {
    std::vector<int16_t> samples;
    // The sum is narrowed to 16 bits, so every value must fit; first 10, count 3 and step 5 give
    // 10, 15, 20.
    for (int i = 0; i < count; ++i) samples.push_back(static_cast<int16_t>(first + step * i));
    return samples;
}

dbwriter::Description fixture_coded_voice() {
    dbwriter::Description d;
    d.kind = dbwriter::Kind::coded;
    d.period_length = 8;
    d.codebook.samples_per_period = 8;
    d.codebook.vector_length = 4;
    d.codebook.vectors = {100, 200, 300, 400, 1000, 0, -1000, 0, 3000, 0, 0, 0, 0, 0, 0, 0};
    d.codebook.amplitudes = {1.0f, 0.5f, 2.0f};
    d.codebook.carry_gains = {0.5f, 0.0f, 0.9f};
    d.codebook.filters = {{0, 0}, {-5120, 0}, {0, 2560}};
    return d;
}

void fixture_coded_periods(dbwriter::DiphoneEntry& entry, int seed) {
    for (int p = 0; p < dbwriter::stored_period_count(entry.codes); ++p) {
        // Three amplitudes times four vectors make 12 combinations, so w runs from 0 to 11 and 11
        // - w stays in the same range: seed 5 at p 0 gives the pair 5 and 6. The seed must not be
        // negative, or the remainder would be too.
        const auto w = static_cast<uint16_t>((seed + p) % 12);  // amplitude index and vector
        entry.periods.push_back(dbwriter::CodedPeriod{1, static_cast<uint8_t>((seed + p) % 3), static_cast<uint8_t>(p % 3),
                                                      {w, static_cast<uint16_t>(11 - w)}});
    }
}

std::string le32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

std::string be32(uint32_t value) {
    std::string bytes;
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

uint32_t le32_at(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    // Starts at the highest byte so that each shift makes room for the next lower one; at() throws
    // if fewer than four bytes remain.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

std::vector<int16_t> le16_samples(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    // Going through uint8_t keeps a low byte of 0x80 or more from sign-extending over the high
    // byte: FF 00 reads as 255, not -1.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
}
