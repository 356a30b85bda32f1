// Files whose counts, offsets and indices lie: each stops with a fixed code and message, and none
// reads out of bounds, loops without end, divides by zero or leaks (the sanitizer build runs them too).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "database/load_fixture.h"

namespace {

using dbwriter::CodedPeriod;
using dbwriter::Description;
using dbwriter::Kind;

const std::string CANNOT_DECODE = cannot_decode_message();
const std::string UPGRADE = "Think of upgrading your database!\n";

// What opening a file and fetching every diphone came to: the failure's code (0 when both went
// through), and the warnings followed by the failure's message.
struct Outcome {
    int code;
    std::string text;
};

Outcome open_and_fetch_all(const std::string& path) {
    WarningLog log;
    try {
        DatabasePtr db(database_open(path.c_str(), nullptr, nullptr, &log.diagnostics));
        fetch_every_diphone(db.get());
    } catch (const FatalError& failure) {
        return {failure.code, log.text + failure.message};
    }
    return {0, log.text};
}

// Used where a case changes the codebook or the period: words written for the old sizes would be a
// second fault in the file and could hide the one under test.
void no_words(Description& d) {  // coded periods of header words only, whatever the pass length
    for (auto& entry : d.diphones)
        for (auto& period : entry.periods) period = CodedPeriod{0, 0, 0, {}};
}

// Explicit samples are sized for the old period length; without them the writer's zeros fit
// whatever the case has set.
void silent(Description& d) {  // raw samples left to the writer's zeros, whatever the period length
    for (auto& entry : d.diphones) entry.samples.clear();
}

// One voiced-only diphone a-b of `frames` frames at period 200 before the silence diphone.
void long_voiced_diphone(Description& d, std::size_t frames) {
    d.period_length = 200;
    d.codebook.samples_per_period = 200;
    d.diphones[0].codes.assign(frames, 2);
    d.diphones[0].periods.assign(frames, CodedPeriod{});
    silent(d);
    no_words(d);
}

struct HostileCase {
    const char* name;
    Kind kind;
    std::function<void(Description&)> lie;
    int code;
    std::string text;  // the warnings and the failure's message
};

const HostileCase hostile_cases[] = {
    // Header values the engine divides by.
    {"period length 0", Kind::raw, [](Description& d) { d.period_length = 0; silent(d); }, -61,
     "FATAL ERROR: Period 0 too short\n"},
    {"sample rate 999", Kind::raw, [](Description& d) { d.sample_rate = 999; }, -60, CANNOT_DECODE},
    {"negative sample rate", Kind::coded, [](Description& d) { d.sample_rate = -16000; }, -60, CANNOT_DECODE},
    // Counts of the index.
    {"no index entry", Kind::raw, [](Description& d) { d.diphone_count = 0; }, -60, CANNOT_DECODE},
    {"negative entry count", Kind::coded, [](Description& d) { d.diphone_count = -4; }, -60, CANNOT_DECODE},
    {"oldest count below 16", Kind::legacy_oldest, [](Description& d) { d.diphone_count = 15; }, -60,
     UPGRADE + CANNOT_DECODE},
    {"no frame: empty main section", Kind::raw, [](Description& d) { d.frame_count = 0; }, -60, CANNOT_DECODE},
    {"negative frame count", Kind::legacy, [](Description& d) { d.frame_count = -7; }, -60,
     UPGRADE + CANNOT_DECODE},
    {"frame codes past the end", Kind::raw, [](Description& d) { d.frame_count = 100000000; }, -60, CANNOT_DECODE},
    {"diphone frames past the frame codes", Kind::raw, [](Description& d) { d.diphones[0].frames = 200; }, -60,
     CANNOT_DECODE},
    {"legacy frames past the frame codes", Kind::legacy, [](Description& d) { d.diphones[2].frames = 2; }, -60,
     UPGRADE + CANNOT_DECODE},
    {"oldest first frame past the frame codes", Kind::legacy_oldest,
     [](Description& d) { d.diphones[1].first_frame = 5; }, -60,
     UPGRADE + CANNOT_DECODE},
    // The sample area.
    {"negative sample area", Kind::raw, [](Description& d) { d.samples_size = -2; }, -60, CANNOT_DECODE},
    {"sample area past the end", Kind::coded, [](Description& d) { d.samples_size = 5000; }, -60, CANNOT_DECODE},
    {"coded offset past the end", Kind::coded, [](Description& d) { d.diphones[0].sample_offset = 1 << 30; }, -31,
     "PANIC when reading phone a-b\n"},
    {"negative coded offset", Kind::coded, [](Description& d) { d.diphones[0].sample_offset = -100000; }, -60,
     CANNOT_DECODE},
    {"oldest offset past the end", Kind::legacy_oldest, [](Description& d) { d.diphones[0].sample_offset = 1 << 30; },
     -31, UPGRADE + "PANIC when reading phone a-b\n"},
    {"negative oldest offset", Kind::legacy_oldest, [](Description& d) { d.diphones[0].sample_offset = -1; }, -60,
     UPGRADE + CANNOT_DECODE},
    // Diphones beyond the segment.
    {"raw diphone of 256 stored periods", Kind::raw,
     [](Description& d) {
         d.diphones[0].codes.assign(255, 0);
         d.diphones[0].stored_periods = 0;
         silent(d);
     },
     -30, "FATAL ERROR: phone a-b -> 255\n"},
    {"coded diphone of 256 stored periods", Kind::coded,
     [](Description& d) {
         d.diphones[0].codes.assign(255, 0);
         d.diphones[0].stored_periods = 0;  // the entry's byte cannot say 256; coded files ignore it
         d.diphones[0].periods.assign(256, CodedPeriod{});
         no_words(d);
     },
     -30, "FATAL ERROR: phone a-b -> 255\n"},
    {"coded diphone of 10000 samples", Kind::coded, [](Description& d) { long_voiced_diphone(d, 50); }, 0, ""},
    {"coded diphone beyond 10000 samples", Kind::coded, [](Description& d) { long_voiced_diphone(d, 51); }, -30,
     "FATAL ERROR: phone a-b -> 10000\n"},
    // Codebook counts.
    {"samples per period unlike the period", Kind::coded,
     [](Description& d) {
         d.codebook.samples_per_period = 12;
         no_words(d);
     },
     -60, CANNOT_DECODE},
    {"no sample per period", Kind::coded,
     [](Description& d) {
         d.codebook.samples_per_period = 0;
         no_words(d);
     },
     -60, CANNOT_DECODE},
    {"vector length 0", Kind::coded,
     [](Description& d) {
         d.codebook.vector_length = 0;
         d.codebook.vector_count = 2;
         no_words(d);
     },
     -60, CANNOT_DECODE},
    {"more than 50 words a pass", Kind::coded,
     [](Description& d) {
         long_voiced_diphone(d, 2);
         d.codebook.vector_length = 2;
         d.codebook.vectors = {1, 2, 3, 4};
     },
     -60, CANNOT_DECODE},
    {"50 words a pass", Kind::coded,
     [](Description& d) {
         long_voiced_diphone(d, 2);
         d.diphones[0].periods[1] = CodedPeriod{1, 0, 0, std::vector<uint16_t>(50, 1)};
     },
     0, ""},
    {"no amplitude", Kind::coded, [](Description& d) { d.codebook.amplitude_count = 0; }, -60, CANNOT_DECODE},
    {"no carry gain", Kind::coded, [](Description& d) { d.codebook.carry_gain_count = 0; }, -60, CANNOT_DECODE},
    {"negative filter count", Kind::coded, [](Description& d) { d.codebook.filter_count = -1; }, -60, CANNOT_DECODE},
    {"tables longer than the file", Kind::coded, [](Description& d) { d.codebook.amplitude_count = 30000; }, -60,
     CANNOT_DECODE},
    // Coded indices past their tables, found as the periods are read.
    {"carry gain index past its table", Kind::coded,
     [](Description& d) { d.diphones[1].periods[2].carry_gain = 1; }, -60, CANNOT_DECODE},
    {"filter index past its table", Kind::coded, [](Description& d) { d.diphones[1].periods[0].filter = 255; }, -60,
     CANNOT_DECODE},
    {"amplitude index past its table", Kind::coded,
     [](Description& d) { d.diphones[2].periods[0].words[1] = 2 << 1; }, -60, CANNOT_DECODE},
    {"decoded value beyond 32 bits", Kind::coded, [](Description& d) { d.codebook.amplitudes[1] = 3e9f; }, -60,
     CANNOT_DECODE},
    // Values a consistent file may hold.
    {"sample rate 1000", Kind::raw, [](Description& d) { d.sample_rate = 1000; }, 0, ""},
    {"frame total short of the header", Kind::raw,
     [](Description& d) {
         d.duplicates.clear();
         d.frame_count = 8;
     },
     0, ""},
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, StopsWithItsCodeOrLoadsAndFetchesEverything) {
    const HostileCase& c = GetParam();
    Description d = sample_database(c.kind);
    c.lie(d);
    TempDir dir;
    std::string path = dir.write("hostile.db", dbwriter::database_bytes(d));
    const Outcome outcome = open_and_fetch_all(path);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Files, Hostile, testing::ValuesIn(hostile_cases),
                         [](const testing::TestParamInfo<HostileCase>& param) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "period length 0" becomes period_length_0. Names must
                             // stay distinct after this: two cases that differ only in punctuation
                             // would collide.
                             std::string name;
                             // The cast in the loop matters because isalnum is undefined for
                             // negative values other than EOF, which a plain char can hold.
                             for (const char* p = param.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

const Kind every_kind[] = {Kind::raw, Kind::coded, Kind::legacy, Kind::legacy_oldest};

std::string kind_name(const testing::TestParamInfo<Kind>& info) {
    // Indexed by the numeric value of Kind, so this order has to follow the enum and not the order
    // of every_kind above; a new kind needs its name added at the matching place.
    const char* names[] = {"oldest_legacy", "legacy", "raw", "coded"};
    return names[static_cast<int>(info.param)];
}

class CutFile : public testing::TestWithParam<Kind> {};

// The header is refused by its reader, the index, frame codes and sample area by the loader; a
// cut among the information strings only shortens the last one.
TEST_P(CutFile, EveryCutStopsWhereTheFileEnds) {
    Description d = sample_database(GetParam());
    dbwriter::Layout layout;
    const std::string bytes = dbwriter::database_bytes(d, &layout);
    TempDir dir;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string path = dir.write("cut.db", bytes.substr(0, cut));
        int code = cut < layout.index_offset ? -41 : cut < layout.info_offset ? -60 : 0;
        EXPECT_EQ(open_and_fetch_all(path).code, code);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CutFile, testing::ValuesIn(every_kind), kind_name);

// Ends with one of the database's own codes, or loads: never a crash or a sanitizer report.
bool database_code(int code) {
    for (int known : {0, -30, -31, -41, -42, -44, -60, -61, -64, -70})
        if (code == known) return true;
    return false;
}

class FlippedByte : public testing::TestWithParam<Kind> {};

TEST_P(FlippedByte, EveryByteInvertedStillEndsCleanly) {
    const std::string bytes = dbwriter::database_bytes(sample_database(GetParam()));
    TempDir dir;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        SCOPED_TRACE(at);
        std::string lying = bytes;
        lying[at] = static_cast<char>(~lying[at]);
        std::string path = dir.write("flipped.db", lying);
        const Outcome outcome = open_and_fetch_all(path);
        EXPECT_TRUE(database_code(outcome.code)) << outcome.code << ": " << outcome.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FlippedByte, testing::ValuesIn(every_kind), kind_name);

}  // namespace
