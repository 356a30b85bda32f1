// The frame-to-period map and the fetch of plain samples: its limits and its short reads.
#include <gtest/gtest.h>

#include <vector>

#include "database/load_fixture.h"
#include "phonetic/phone.h"

namespace {

using dbwriter::Description;

// One diphone's frame codes with the map and count they must give. A voiced frame (code 2 or 3)
// takes one stored period; a run of unvoiced frames (0 or 1) takes one per frame and one more
// after its last. So 0, 2, 0, 2 puts the frames at periods 1, 3, 4 and 6, six periods in all.
struct MapCase {
    const char* name;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> period_of_frame;  // entries 0 to frame_count
    int period_count;
};

TEST(Fetch, FramesMapToStoredPeriods) {
    std::vector<uint8_t> all_voiced(255, 2);
    std::vector<uint8_t> all_voiced_map;
    // Entry 0 belongs to no frame and holds 1. With voiced frames only, frame i sits at period i,
    // up to 255, the largest value a byte takes.
    for (int i = 0; i <= 255; ++i) all_voiced_map.push_back(static_cast<uint8_t>(i == 0 ? 1 : i));
    const MapCase cases[] = {
        {"unvoiced, voiced, voiced, unvoiced", {0, 2, 2, 0}, {1, 1, 3, 4, 5}, 6},
        {"alternating", {0, 2, 0, 2}, {1, 1, 3, 4, 6}, 6},
        {"all voiced, codes 2 and 3", {2, 3, 3, 2}, {1, 1, 2, 3, 4}, 4},
        {"all unvoiced, codes 0 and 1", {0, 1, 1}, {1, 1, 2, 3}, 4},
        {"voiced first frame gets no period before it", {3, 0}, {1, 1, 2}, 3},
        {"255 voiced frames", all_voiced, all_voiced_map, 255},
        {"no frame", {}, {1}, 0},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A map built from the first code of the database instead of first_frame would count these
        // two voiced frames and miss the unvoiced start of the first case.
        std::vector<uint8_t> codes = {3, 3};  // frames of another diphone before this one
        codes.insert(codes.end(), c.codes.begin(), c.codes.end());
        Database db{};
        db.frame_codes = codes.data();
        db.frame_count = static_cast<int32_t>(codes.size());
        DiphoneInfo info{};
        info.first_frame = 2;
        info.frame_count = static_cast<uint8_t>(c.codes.size());
        DataPtr data = new_data();
        data->info = &info;
        database_map_periods(&db, data.get());
        EXPECT_EQ(data->period_count, c.period_count);
        // The map has one entry more than the diphone has frames; without frames just entry 0 is
        // compared.
        EXPECT_EQ(std::vector<uint8_t>(data->period_of_frame, data->period_of_frame + c.codes.size() + 1),
                  c.period_of_frame);
    }
}

TEST(Fetch, MoreThan255StoredPeriodsAreRefused) {
    std::vector<uint8_t> codes(255, 0);  // 255 unvoiced frames and the period after the last: 256
    Database db{};
    db.frame_codes = codes.data();
    db.frame_count = 255;
    char left[] = "a";
    char right[] = "b";
    DiphoneInfo info{left, right, 0, 0, 0, 255};
    DataPtr data = new_data();
    data->info = &info;
    // The number in the message is the limit, 255, not the 256 periods the frames need.
    EXPECT_TRUE(fails_with([&] { database_map_periods(&db, data.get()); }, -30, "FATAL ERROR: phone a-b -> 255\n"));
}

// Each voiced frame is one period of 200 samples, so 50 frames fill 10000 samples and 51 need
// 10200.
Description long_diphone(int frames) {
    Description d;
    d.period_length = 200;
    d.diphones = {raw_diphone("a", "b", std::vector<uint8_t>(static_cast<std::size_t>(frames), 2), 200, -5000),
                  raw_diphone("_", "_", {2}, 200)};
    return d;
}

TEST(Fetch, ARawDiphoneOfExactlyTheSegmentsCapacityIsRead) {
    TempDir dir;
    Database* db = open_fixture(dir, long_diphone(50));
    DataPtr data = new_data();
    std::vector<int16_t> samples = fetch_samples(db, data.get(), "a", "b");
    EXPECT_EQ(data->period_count, 50);
    EXPECT_EQ(samples, ramp(-5000, SEGMENT_SAMPLES));
    db->close(db);
}

TEST(Fetch, ARawDiphoneBeyondTheSegmentIsRefused) {
    TempDir dir;
    Database* db = open_fixture(dir, long_diphone(51));
    DataPtr data = new_data();
    EXPECT_TRUE(fails_with([&] { fetch_samples(db, data.get(), "a", "b"); }, -30, "FATAL ERROR: phone a-b -> 10000\n"));
    // The same data object is used again, so a refused fetch must leave nothing in it that spoils
    // the next.
    EXPECT_EQ(fetch_samples(db, data.get(), "_", "_"), ramp(1, 200));  // the database still serves fetches
    db->close(db);
}

TEST(Fetch, RawDataPastTheEndOfTheFileNamesThePhonesAskedFor) {
    Description d;
    d.period_length = 8;
    d.diphones = {raw_diphone("_", "_", {2}, 8), raw_diphone("a", "b", {2, 2, 2}, 8)};
    d.diphones[1].stored_periods = 2;  // the file holds two of its three periods
    d.diphones[1].samples = ramp(1, 16);
    TempDir dir;
    Database* db = open_fixture(dir, d);
    DataPtr data = new_data();
    data->info = diphone_index_at(db->index, diphone_index_find(db->index, "a", "b"));
    // The names the caller asked for, which a rename or a replacement makes differ from the entry's.
    EXPECT_TRUE(fails_with([&] { db->fetch(db, data.get(), "x", "y"); }, -31, "PANIC when reading phone x-y\n"));
    db->close(db);
}

TEST(Fetch, EachFetchSeeksToItsOwnDiphone) {
    Description d;
    d.period_length = 8;
    d.diphones = {raw_diphone("a", "b", {0, 2}, 8, 1), raw_diphone("b", "a", {2}, 8, 500),
                  raw_diphone("_", "_", {2, 0}, 8, 900)};
    TempDir dir;
    Database* db = open_fixture(dir, d);
    DataPtr data = new_data();
    // The fetches go last, first, middle, and the ramps do not overlap, so reading on from the
    // previous position would not give these values. Codes 2, 0 need 1 + 2 periods, hence 24
    // samples.
    EXPECT_EQ(fetch_samples(db, data.get(), "_", "_"), ramp(900, 24));
    EXPECT_EQ(fetch_samples(db, data.get(), "a", "b"), ramp(1, 24));
    EXPECT_EQ(fetch_samples(db, data.get(), "b", "a"), ramp(500, 8));
    // The parentheses round the expected vector keep the comma in its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(std::vector<uint8_t>(data->period_of_frame, data->period_of_frame + 2),
              (std::vector<uint8_t>{1, 1}));
    db->close(db);
}

}  // namespace
