// The voices of the whole-program target, in the order its flag byte selects them; also seeds of the
// database target.
#pragma once

#include <vector>

#include "dbwriter/small_voice.h"

inline std::vector<dbwriter::Description> fuzz_voices() {
    using dbwriter::Kind;
    return {dbwriter::small_voice(Kind::raw, 8), dbwriter::small_voice(Kind::coded, 8),
            dbwriter::small_voice(Kind::legacy, 16), dbwriter::small_voice(Kind::raw, 200)};
}
