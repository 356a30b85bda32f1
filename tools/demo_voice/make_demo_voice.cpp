// Writes a tiny synthetic voice for the bundled example: every diphone of the phonemes "_ h e l o",
// built from one generated period per phoneme (pulses, sawtooth, noise), at 16 kHz with 100 Hz periods.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "dbwriter/dbwriter.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int RATE = 16000;
constexpr int PERIOD = 160;          // 100 Hz
constexpr int FRAMES_PER_HALF = 4;   // 40 ms of database per half diphone

struct Phoneme {
    const char* name;
    bool voiced;
};
// The silence comes last: the left phoneme of the last diphone is the database's silence.
const Phoneme phonemes[] = {{"h", false}, {"e", true}, {"l", true}, {"o", true}, {"_", false}};

// One stored period of a phoneme; `seed` varies the noise from period to period.
std::vector<int16_t> period_of(const std::string& name, uint32_t seed) {
    std::vector<int16_t> period(PERIOD, 0);
    for (int i = 0; i < PERIOD; ++i) {
        double phase = static_cast<double>(i) / PERIOD;
        double value = 0.0;
        if (name == "e") {
            value = 7000.0 * (1.0 - 2.0 * phase);  // sawtooth: bright
        } else if (name == "o") {
            value = 9000.0 * std::exp(-6.0 * phase) * std::cos(2.0 * PI * 3.0 * phase);  // damped pulse: dark
        } else if (name == "l") {
            value = 5000.0 * std::exp(-10.0 * phase);  // soft pulse
        } else if (name == "h") {
            seed = seed * 1664525u + 1013904223u;
            value = static_cast<double>(static_cast<int32_t>(seed >> 16) - 32768) / 12.0;  // breath noise
        }
        period[static_cast<std::size_t>(i)] = static_cast<int16_t>(value);
    }
    return period;
}

dbwriter::DiphoneEntry diphone(const Phoneme& left, const Phoneme& right) {
    dbwriter::DiphoneEntry entry;
    entry.left = left.name;
    entry.right = right.name;
    entry.boundary = FRAMES_PER_HALF * PERIOD;
    std::vector<std::string> frame_phoneme;
    for (int i = 0; i < 2 * FRAMES_PER_HALF; ++i) {
        const Phoneme& p = i < FRAMES_PER_HALF ? left : right;
        entry.codes.push_back(p.voiced ? 2 : 0);
        frame_phoneme.emplace_back(p.name);
    }
    // Stored periods in file order: an extra one before a voiced frame after an unvoiced one, one per
    // frame, and an extra one after an unvoiced last frame.
    uint32_t seed = 12345;
    auto add = [&](const std::string& name) {
        std::vector<int16_t> period = period_of(name, seed);
        seed = seed * 22695477u + 1u;
        entry.samples.insert(entry.samples.end(), period.begin(), period.end());
    };
    for (std::size_t i = 0; i < entry.codes.size(); ++i) {
        if (i > 0 && (entry.codes[i] & 2) && !(entry.codes[i - 1] & 2)) add(frame_phoneme[i]);
        add(frame_phoneme[i]);
    }
    if (!(entry.codes.back() & 2)) add(frame_phoneme.back());
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.db\n", argv[0]);
        return 2;
    }
    dbwriter::Description description;
    description.kind = dbwriter::Kind::raw;
    description.sample_rate = RATE;
    description.period_length = PERIOD;
    for (const Phoneme& left : phonemes)
        for (const Phoneme& right : phonemes) description.diphones.push_back(diphone(left, right));
    description.info = {"synth demo voice: synthetic periods for the phonemes _ h e l o, 16000 Hz"};
    description.info_last_without_nul = true;  // a NUL at the very end would read as a further, empty string
    try {
        dbwriter::write_database(argv[1], description);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_demo_voice: %s\n", error.what());
        return 1;
    }
    return 0;
}
