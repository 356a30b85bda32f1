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
// A coded voice of period 8 with a small codebook (four vectors of 4, three gains, three filters)
// and no diphones yet.
dbwriter::Description fixture_coded_voice();
// One coded period per stored period of the entry's codes, each a pass of its own drawn from `seed`
// on, so that no two diphones decode alike.
void fixture_coded_periods(dbwriter::DiphoneEntry& entry, int seed);

std::string le32(uint32_t value);
// The 16-bit little-endian samples of a byte string (a raw output), a last odd byte left out.
std::vector<int16_t> le16_samples(const std::string& bytes);
std::string be32(uint32_t value);
// The little-endian 32-bit number at `at` of a byte string.
uint32_t le32_at(const std::string& bytes, std::size_t at);
