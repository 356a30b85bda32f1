// Shared fixture pieces of the tests.
#include "support/fixtures.h"

#include <utility>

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
    for (int i = 0; i < count; ++i) samples.push_back(static_cast<int16_t>(first + step * i));
    return samples;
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
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}
