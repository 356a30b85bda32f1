// The voices of the fuzz targets: nine diphones each, voiced and unvoiced frames mixed so that the
// extra stored periods, the joins and the unvoiced periods all occur.
#include "voices.h"

#include <cstdint>

namespace {

const char* const PHONEMES[] = {"_", "a", "b"};

// Frame codes of the diphone left-right: silence is unvoiced, the rest mostly voiced.
std::vector<uint8_t> codes_of(int left, int right) {
    if (left == 0 && right == 0) return {0, 0};
    return {static_cast<uint8_t>(left == 0 ? 0 : 2), 3, static_cast<uint8_t>(right == 0 ? 1 : 2)};
}

dbwriter::Description voice(dbwriter::Kind kind, uint8_t period_length) {
    dbwriter::Description db;
    db.kind = kind;
    db.period_length = period_length;
    db.sample_rate = 16000;
    // The silence pair comes last: the last main entry names the database's silence phoneme.
    for (int pair = 8; pair >= 0; --pair) {
        dbwriter::DiphoneEntry d;
        const int left = (pair + 1) % 3;  // pair 8 is _-_
        const int right = (pair / 3 + 1) % 3;
        d.left = PHONEMES[left];
        d.right = PHONEMES[right];
        d.codes = codes_of(left, right);
        const int periods = dbwriter::stored_period_count(d.codes);
        d.boundary = static_cast<int16_t>(periods * period_length / 2);
        if (kind == dbwriter::Kind::coded) {
            // One pass of two words per period: vector p % 2 at amplitude 0, vector 1 at amplitude 1.
            for (int p = 0; p < periods; ++p)
                d.periods.push_back({1, static_cast<uint8_t>(p % 2), 0, {static_cast<uint16_t>(p % 2), 3}});
        } else {
            for (int i = 0; i < periods * period_length; ++i)
                d.samples.push_back(static_cast<int16_t>((left == 0 ? 0 : 3000) * ((i % period_length) - period_length / 2) /
                                                         period_length + right * 100));
        }
        db.diphones.push_back(d);
    }
    if (kind == dbwriter::Kind::coded) {
        db.codebook.samples_per_period = period_length;
        db.codebook.vector_length = 4;
        db.codebook.vectors = {100, 2000, -1500, 300, -50, 800, 1200, -900};
        db.codebook.amplitudes = {1.0f, 2.5f};
        db.codebook.carry_gains = {0.25f, 0.5f};
        db.codebook.filters = {{5120, -2048}};
    }
    db.info = {"fuzz voice"};
    return db;
}

}  // namespace

std::vector<dbwriter::Description> fuzz_voices() {
    return {voice(dbwriter::Kind::raw, 8), voice(dbwriter::Kind::coded, 8), voice(dbwriter::Kind::legacy, 16),
            voice(dbwriter::Kind::raw, 200)};
}
