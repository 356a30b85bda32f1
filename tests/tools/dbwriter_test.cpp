// Database writer: the bytes of tiny files of every kind, checked against literals.
#include "dbwriter/dbwriter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>

#include "support/fixtures.h"
#include "support/support.h"

namespace {

// Checks the database writer by describing tiny databases, turning them into bytes and comparing
// these with literals. The Layout filled in by database_bytes tells where each section begins,
// which lets a test cut out one section and check it alone. Several tests change one description
// step by step, so later expectations rest on the earlier changes and their order matters.
// Literals are lists of ints narrowed to char, which allows values above 127 such as 0xFE.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

dbwriter::DiphoneEntry diphone(const char* left, const char* right, std::vector<uint8_t> codes) {
    return fixture_diphone(left, right, std::move(codes));
}

}  // namespace

// The expected counts are one period per code plus one for each unbroken run of the unvoiced codes
// 0 and 1. {0, 2, 2, 0} has four codes and two such runs, so 6; {0, 1, 0} is a single run, so 4.
TEST(DbWriter, StoredPeriodCountFollowsTheVoicing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> codes;
        int periods;
    } cases[] = {
        {"none", {}, 0},
        {"all voiced", {2, 3, 2}, 3},
        {"all unvoiced", {0, 1, 0}, 4},
        {"voiced after unvoiced, unvoiced last", {0, 2, 2, 0}, 6},
        {"alternating", {0, 2, 0, 2}, 6},
        {"voiced first then unvoiced", {2, 0}, 3},
        {"single unvoiced", {1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dbwriter::stored_period_count(c.codes), c.periods);
    }
}

TEST(DbWriter, PacksFourCodesToAByteLowBitsFirst) {
    // Code i of a byte sits at bit 2 * i: 0 + (1 << 2) + (2 << 4) + (3 << 6) = 228 = 0xE4. A fifth
    // code opens a new byte, and 4 does not fit in two bits.
    EXPECT_EQ(dbwriter::pack_frame_codes({0, 1, 2, 3}), (std::vector<uint8_t>{0xE4}));
    EXPECT_EQ(dbwriter::pack_frame_codes({0, 1, 2, 3, 3}), (std::vector<uint8_t>{0xE4, 0x03}));
    EXPECT_THROW(dbwriter::pack_frame_codes({4}), std::invalid_argument);
}

TEST(DbWriter, RawFileIsHeaderEntryCodesSamplesInfo) {
    dbwriter::Description db;
    db.diphones.push_back(diphone("a", "b", {2, 0}));  // 3 stored periods
    db.diphones[0].boundary = 5;
    db.period_length = 2;
    db.diphones[0].samples = {1, 2, 3, 4, -1, -2};
    db.info = {"hi"};
    dbwriter::Layout layout;
    std::string file = dbwriter::database_bytes(db, &layout);

    // Numbers are stored low byte first: 0x80, 0x3E is 16000. The size 12 is 3 stored periods of 2
    // samples of 2 bytes; the entry ends with boundary 5, 2 codes and 3 stored periods.
    std::string expected = "KORVIA3.01h" + bytes({1, 0, 2, 0, 12, 0, 0, 0, 0x80, 0x3E, 2, 1}) +  // header
                           "a" + bytes({0}) + "b" + bytes({0, 5, 0, 2, 3}) +                      // entry
                           bytes({0x02}) +                                                          // codes 2, 0
                           bytes({1, 0, 2, 0, 3, 0, 4, 0, 0xFF, 0xFF, 0xFE, 0xFF}) + "hi" + bytes({0});
    EXPECT_EQ(file, expected);
    // The header takes 11 bytes of text and 12 of numbers, the entry 8, the packed codes 1 and the
    // samples 12, which gives 23, 31, 32 and 44.
    EXPECT_EQ(layout.index_offset, 23u);
    EXPECT_EQ(layout.frame_codes_offset, 31u);
    EXPECT_EQ(layout.samples_offset, 32u);
    EXPECT_EQ(layout.info_offset, 44u);
}

TEST(DbWriter, RawOffsetsDuplicatesAndZeroSamples) {
    dbwriter::Description db;
    db.diphones = {diphone("a", "b", {2}), diphone("b", "a", {2, 2})};
    db.duplicates = {{"a", "b", "c", "d"}};
    dbwriter::Layout layout;
    std::string file = dbwriter::database_bytes(db, &layout);
    EXPECT_EQ(file.substr(11, 2), bytes({3, 0}));  // main and duplicate entries together
    // Raw offsets count samples, not bytes: the single period of a-b holds 8 samples, so b-a
    // starts at 8.
    EXPECT_EQ(layout.sample_offsets, (std::vector<int32_t>{0, 8}));
    EXPECT_EQ(layout.first_frames, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(file.substr(layout.duplicates_offset, layout.frame_codes_offset - layout.duplicates_offset),
              bytes({'a', 0, 'b', 0, 'c', 0, 'd', 0}));
    EXPECT_EQ(layout.info_offset - layout.samples_offset, 3u * 8 * 2);  // empty samples are zeros
    // With no info strings the file ends with the samples: 3 periods of 8 samples of 2 bytes are
    // 48 bytes.
    EXPECT_EQ(file.substr(layout.samples_offset), std::string(48, '\0'));
}

TEST(DbWriter, WideFrameCountMovesTheIndexToOffset27) {
    dbwriter::Description db;
    db.diphones.push_back(diphone("a", "b", {2}));
    db.wide_frame_count = true;
    dbwriter::Layout layout;
    std::string file = dbwriter::database_bytes(db, &layout);
    // A zero in the 16-bit field is followed by the count in 32 bits; these four extra bytes move
    // the index from 23 to 27.
    EXPECT_EQ(file.substr(13, 6), bytes({0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(layout.index_offset, 27u);
    EXPECT_EQ(file.substr(27, 2), bytes({'a', 0}));

    db.wide_frame_count = false;
    db.frame_count = 70000;  // does not fit the 16-bit field
    file = dbwriter::database_bytes(db, &layout);
    // 70000 is 0x00011170, so the wide form is used even though the flag is off.
    EXPECT_EQ(file.substr(13, 6), bytes({0, 0, 0x70, 0x11, 0x01, 0}));
    EXPECT_EQ(layout.index_offset, 27u);

    // The largest count that still fits the 16-bit field keeps the short header.
    db.frame_count = 65535;
    file = dbwriter::database_bytes(db, &layout);
    EXPECT_EQ(file.substr(13, 2), bytes({0xFF, 0xFF}));
    EXPECT_EQ(layout.index_offset, 23u);
}

TEST(DbWriter, LegacyEntriesAndNewPairFirstDuplicates) {
    dbwriter::Description db;
    db.kind = dbwriter::Kind::legacy;
    db.diphones.push_back(diphone("ab", "c", {0, 2}));  // 3 stored periods
    db.diphones[0].boundary = -2;
    db.duplicates = {{"ab", "c", "x", "yz"}};
    dbwriter::Layout layout;
    std::string file = dbwriter::database_bytes(db, &layout);
    EXPECT_EQ(file.substr(6, 5), "2.04a");
    EXPECT_EQ(file[22], '\0');  // coding
    // Names fill two bytes each, and a two-letter name has no NUL after it. Boundary -2 is stored
    // as 0xFE, 0xFF. The duplicate puts x-yz before the pair ab-c that it repeats, unlike the raw
    // kind, which keeps the order of the description.
    EXPECT_EQ(file.substr(23, 16), bytes({'a', 'b', 'c', 0, 0xFE, 0xFF, 2, 3,  //
                                          'x', 0, 'y', 'z', 'a', 'b', 'c', 0}));
    EXPECT_EQ(file.substr(39, 1), bytes({0x08}));  // codes 0, 2 packed
    // Three letters do not fit the two-byte name field, so the writer refuses the entry.
    db.diphones[0].left = "abc";
    EXPECT_THROW(dbwriter::database_bytes(db), std::invalid_argument);
}

TEST(DbWriter, OldestEntriesCarryOffsetsAndByteCodes) {
    dbwriter::Description db;
    db.kind = dbwriter::Kind::legacy_oldest;
    db.diphones = {diphone("a", "b", {2}), diphone("b", "a", {7, 2, 2})};
    db.diphones[1].boundary = 3;
    dbwriter::Layout layout;
    std::string file = dbwriter::database_bytes(db, &layout);
    EXPECT_EQ(file.substr(6, 5), "2.01a");
    EXPECT_EQ(file.substr(11, 4), bytes({32, 0, 4, 0}));  // 16 x entries, 4 frames
    // The second 16-byte entry starts at 23 + 16 = 39. It carries its sample offset 8, after the
    // one period of a-b, and its first frame 1, after that diphone's one code.
    EXPECT_EQ(file.substr(39, 16), bytes({'b', 0, 'a', 0, 8, 0, 0, 0, 3, 0, 1, 0, 3, 0, 0, 0}));
    // Each code has a byte of its own here, so 7 is kept, though it would not fit two packed bits.
    EXPECT_EQ(file.substr(layout.frame_codes_offset, 4), bytes({2, 7, 2, 2}));
    db.duplicates = {{"a", "b", "c", "d"}};
    EXPECT_THROW(dbwriter::database_bytes(db), std::invalid_argument);
}

TEST(DbWriter, CodedFileStartsItsSampleAreaWithTheCodebook) {
    dbwriter::Description db;
    db.kind = dbwriter::Kind::coded;
    db.codebook.samples_per_period = 8;
    db.codebook.vector_length = 4;
    db.codebook.vectors = {1, 2, 3, -1};
    db.codebook.amplitudes = {1.0f};
    db.codebook.carry_gains = {0.5f};
    db.codebook.filters = {{10240, -5120}};
    db.diphones.push_back(diphone("a", "b", {2}));
    db.diphones[0].periods = {{1, 0, 0, {0x0001, 0x0000}}};
    db.diphones.push_back(diphone("b", "a", {3}));
    db.diphones[1].periods = {{0, 2, 5, {}}};
    dbwriter::Layout layout;
    std::string file = dbwriter::database_bytes(db, &layout);
    EXPECT_EQ(file[22], '\3');
    EXPECT_EQ(file.substr(23, 12), bytes({'a', 0, 'b', 0, 0, 0, 1, 1, 32, 0, 0, 0}));
    // Coded offsets count bytes from the start of the sample area. The codebook takes 12 bytes of
    // counts, 8 of floats, 4 of filter and 8 of vector, so a-b starts at 32; its header word and
    // two code words take 6 bytes, so b-a starts at 38.
    EXPECT_EQ(layout.sample_offsets, (std::vector<int32_t>{32, 38}));
    std::string area = file.substr(layout.samples_offset);
    EXPECT_EQ(area, bytes({8, 0, 4, 0, 1, 0, 1, 0, 1, 0, 1, 0,                 // counts
                           0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F,                     // carry gain, amplitude
                           0, 0x28, 0, 0xEC,                                    // filter pair
                           1, 0, 2, 0, 3, 0, 0xFF, 0xFF,                        // vector
                           0, 0x10, 1, 0, 0, 0,                                 // a-b: one pass
                           5, 0x02}));                                          // b-a: no pass
    // The passes take the top four bits, the carry gain index the next four and the filter index
    // the low byte: {0, 2, 5} above became 0x0205, and the largest fields fill the word.
    EXPECT_EQ(dbwriter::coded_header_word({15, 15, 255, {}}), 0xFFFF);

    // A pass covers 8 samples with vectors of 4, so one word is too few.
    db.diphones[0].periods[0].words.pop_back();  // a pass is two words here
    EXPECT_THROW(dbwriter::database_bytes(db), std::invalid_argument);
}

TEST(DbWriter, OverridesInfoAndEscapeHatch) {
    dbwriter::Description db;
    db.diphones.push_back(diphone("a", "b", {2}));
    db.diphones[0].samples = {1, 2, 3};  // not one stored period of 8
    EXPECT_THROW(dbwriter::database_bytes(db), std::invalid_argument);
    db.diphones[0].samples.clear();
    // Cleared samples alone would be written as one period of zeros; a count of 0 leaves the
    // sample area empty, so the info follows the codes directly.
    db.diphones[0].stored_periods = 0;
    db.diphone_count = -3;
    db.samples_size = 99;
    db.magic = "KORVIX";
    db.version = "9.99z";
    db.coding = 4;
    db.info = {"a", "bc"};
    db.info_last_without_nul = true;
    std::string file = dbwriter::database_bytes(db);
    // The overrides reach the header unchecked: -3 becomes 0xFD, 0xFF, and the size says 99
    // although no samples follow.
    EXPECT_EQ(file.substr(0, 23), "KORVIX9.99z" + bytes({0xFD, 0xFF, 1, 0, 99, 0, 0, 0, 0x80, 0x3E, 8, 4}));
    EXPECT_EQ(file.substr(23 + 4 + 4), bytes({0x02, 'a', 0, 'b', 'c'}));

    db.append = "zz";
    EXPECT_EQ(dbwriter::database_bytes(db).substr(file.size()), "zz");
    // The cut keeps the first 13 bytes of the result, so the bytes still set in append do not
    // show.
    db.cut_at = 13;
    EXPECT_EQ(dbwriter::database_bytes(db), file.substr(0, 13));
}

TEST(DbWriter, WritesTheBytesToAFile) {
    TempDir dir;
    dbwriter::Description db;
    db.diphones.push_back(diphone("a", "b", {2}));
    dbwriter::write_database(dir.file("x.db"), db);
    EXPECT_EQ(read_file(dir.file("x.db")), dbwriter::database_bytes(db));
    // A missing parent directory is not created; the write throws instead.
    EXPECT_THROW(dbwriter::write_database(dir.file("no/such/x.db"), db), std::runtime_error);
}
