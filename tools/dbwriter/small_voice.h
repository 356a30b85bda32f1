// Small complete voices for tests and fuzzing: a diphone for every pair of the phonemes _, a and b,
// voiced and unvoiced frames mixed, short ramps (or, coded, two-vector codebook periods) as samples.
#pragma once

#include <cstdint>

#include "dbwriter/dbwriter.h"

namespace dbwriter {

// Nine diphones of the kind at the period length (at most 200); the silence pair _-_ is the last
// main entry, so _ is the silence phoneme. Sample rate 16000, one information string.
Description small_voice(Kind kind, uint8_t period_length);

}  // namespace dbwriter
