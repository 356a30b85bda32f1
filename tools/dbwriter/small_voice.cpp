// Small voices: voiced and unvoiced frames mixed so that the extra stored periods, the joins and the
// unvoiced periods all occur.
#include "dbwriter/small_voice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dbwriter {
namespace {

const char* const PHONEMES[] = {"_", "a", "b"};

// Frame codes of the diphone left-right: silence is unvoiced, the rest mostly voiced.
std::vector<uint8_t> codes_of(int left, int right) {
    if (left == 0 && right == 0) return {0, 0};
    return {static_cast<uint8_t>(left == 0 ? 0 : 2), 3, static_cast<uint8_t>(right == 0 ? 1 : 2)};
}

}  // namespace

Description small_voice(Kind kind, uint8_t period_length) {
    Description db;
    db.kind = kind;
    db.period_length = period_length;
    db.sample_rate = 16000;
    // The silence pair comes last: the last main entry names the database's silence phoneme.
    for (int pair = 0; pair < 9; ++pair) {
        DiphoneEntry d;
        const int left = (pair + 1) % 3;  // pair 8 is _-_
        const int right = (pair / 3 + 1) % 3;
        d.left = PHONEMES[left];
        d.right = PHONEMES[right];
        d.codes = codes_of(left, right);
        const int periods = stored_period_count(d.codes);
        d.boundary = static_cast<int16_t>(periods * period_length / 2);
        if (kind == Kind::coded) {
            // One pass per period: words alternate vector p % 2 at amplitude 0 and vector 1 at amplitude 1.
            for (int p = 0; p < periods; ++p) {
                std::vector<uint16_t> words(period_length / 4);
                for (std::size_t k = 0; k < words.size(); ++k) words[k] = static_cast<uint16_t>(k % 2 == 0 ? p % 2 : 3);
                d.periods.push_back({1, static_cast<uint8_t>(p % 2), 0, words});
            }
        } else {
            // A saw tooth per period, silent for diphones that start with the silence.
            const int height = left == 0 ? 0 : 3000;
            for (int i = 0; i < periods * period_length; ++i)
                d.samples.push_back(static_cast<int16_t>(height * (i % period_length - period_length / 2) / period_length +
                                                         right * 100));
        }
        db.diphones.push_back(d);
    }
    if (kind == Kind::coded) {
        db.codebook.samples_per_period = period_length;
        db.codebook.vector_length = 4;
        db.codebook.vectors = {100, 2000, -1500, 300, -50, 800, 1200, -900};
        db.codebook.amplitudes = {1.0f, 2.5f};
        db.codebook.carry_gains = {0.25f, 0.5f};
        db.codebook.filters = {{5120, -2048}};
    }
    db.info = {"small voice"};
    return db;
}

}  // namespace dbwriter
