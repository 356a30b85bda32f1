// Small voices for the fuzz targets and their seeds: every pair of the phonemes _, a and b, in each
// database kind, with short ramps as samples.
#pragma once

#include <vector>

#include "dbwriter/dbwriter.h"

// Raw (period 8), coded (period 8), legacy (period 16) and raw with the longest period (200).
std::vector<dbwriter::Description> fuzz_voices();
