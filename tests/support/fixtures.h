// Fixture pieces that several test programs share: diphone entries for the database writer, and
// numbers read from and written to byte strings in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbwriter/dbwriter.h"

// An entry of the named diphone with its frame codes, its phoneme boundary (samples from its start)
// and its samples, stored period after stored period (empty: zeros).
dbwriter::DiphoneEntry fixture_diphone(const std::string& left, const std::string& right, std::vector<uint8_t> codes,
                                       int16_t boundary = 0, std::vector<int16_t> samples = {});
// `count` samples from `first` on, `step` apart: legible in failure output.
std::vector<int16_t> fixture_ramp(int first, int count, int step = 1);

std::string le32(uint32_t value);
std::string be32(uint32_t value);
// The little-endian 32-bit number at `at` of a byte string.
uint32_t le32_at(const std::string& bytes, std::size_t at);
