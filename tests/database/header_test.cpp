// Database header: the checks in their order, the 16- and 32-bit frame counts, truncated headers,
// and the binary readers on short input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "database/database_internal.h"
#include "database/load_fixture.h"

namespace {

// A raw database of one two-frame diphone; tests change what they probe.
dbwriter::Description one_diphone() {
    // Magic, version and coding stay at the writer's defaults, which the first test expects to be
    // KORVIA, 3.01h and raw.
    dbwriter::Description db;
    dbwriter::DiphoneEntry d;
    d.left = "_";
    d.right = "_";
    d.codes = {2, 2};
    db.diphones.push_back(d);
    db.sample_rate = 22050;
    db.period_length = 8;
    return db;
}

// One Database serves a whole test: open() releases what the previous file left before it reads
// the next, so a loop over cases can call it repeatedly, also after a read that failed.
class Header : public ::testing::Test {
protected:
    TempDir dir;
    Database database{};

    // Writes the file and reads its header; the stream stays open for the test to inspect.
    void read(const dbwriter::Description& db) {
        std::string path = dir.file("x.db");
        dbwriter::write_database(path, db);
        open(path);
    }
    void open(const std::string& path) {
        close();
        // database_read_header opens the file itself from file_name. The name is a heap copy
        // because close() frees it.
        database.file_name = checked_strdup(path.c_str());
        database_read_header(&database);
    }
    void close() {
        // The stream can still be null here, as before the first open, and fclose must not be
        // given null; free accepts it.
        if (database.file) std::fclose(database.file);
        std::free(database.file_name);
        // Clearing the pointers keeps the next close(), from open() or TearDown(), from releasing
        // them twice.
        database = Database{};
    }
    void TearDown() override { close(); }
};

// The incompatibility messages end with a line of blanks and the home page.
std::string format_error(const std::string& path) {
    return "Binary number format error\nYou are probably using a version of " + path +
           " incompatible\nwith your machine architecture.\nGet the right one from the KORVIA project homepage :\n   " +
           home_page() + "\n";
}
std::string too_new() {
    return "This program is not compatible with your database\nGet the last version of korvia at www address :\n    " +
           home_page() + "\n";
}

}  // namespace

TEST_F(Header, ReadsEveryFieldAndStopsAtTheIndex) {
    dbwriter::Description db = one_diphone();
    // This size does not match the file's one diphone: the header reader stores it as it stands,
    // and checks against the file belong to the loader.
    db.samples_size = 123456;
    read(db);
    EXPECT_STREQ(database.version, "3.01h");
    EXPECT_EQ(std::memcmp(database.magic, "KORVIA", 6), 0);
    EXPECT_EQ(database.diphone_count, 1);
    EXPECT_EQ(database.frame_count, 2);
    EXPECT_EQ(database.samples_size, 123456);
    EXPECT_EQ(database.sample_rate, 22050);
    EXPECT_EQ(database.period_length, 8);
    EXPECT_EQ(database.coding, DATABASE_RAW);
    // The index starts at this position, so a byte too many or too few read here would shift its
    // entries.
    EXPECT_EQ(std::ftell(database.file), 23);
}

// A 16-bit count gives a 23-byte header; the 32-bit form adds four bytes, making 27. The writer
// takes the long form for 70000 and 0 without being asked. Read as signed, 65535 would come out as
// -1.
TEST_F(Header, FrameCountForms) {
    struct Case {
        const char* name;
        int32_t frames;
        bool wide;
        long index_offset;
    } cases[] = {
        {"65535 fits the 16-bit field unsigned", 65535, false, 23},
        {"above 65535 takes the 32-bit form", 70000, false, 27},
        {"a small count in the 32-bit form", 2, true, 27},
        {"0 can only be given in the 32-bit form", 0, false, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbwriter::Description db = one_diphone();
        db.frame_count = c.frames;
        db.wide_frame_count = c.wide;
        read(db);
        EXPECT_EQ(database.frame_count, c.frames);
        EXPECT_EQ(std::ftell(database.file), c.index_offset);
        EXPECT_EQ(database.period_length, 8);  // the fields after it are in place
    }
}

// From 2.05a on the coding byte selects the kind: 1 raw, 2 reserved, 3 coded. Earlier versions are
// legacy whatever it holds, so 2.04z gives the same with 1 and 3. The byte 0xFF is -1 as a signed
// char and would sort before the letter a; the expected raw kind needs it to count as later.
TEST_F(Header, AcceptedVersionsAndTheLegacyKind) {
    struct Case {
        const char* version;
        uint8_t coding_byte;
        uint8_t coding;
    } cases[] = {
        {"3.01h", 3, DATABASE_CODED}, {"3.00z", 1, DATABASE_RAW}, {"2.06a", 3, DATABASE_CODED},
        {"2.05\xFF", 1, DATABASE_RAW}, {"2.05a", 2, DATABASE_RESERVED}, {"2.04z", 1, DATABASE_LEGACY},
        {"2.04z", 3, DATABASE_LEGACY}, {"1.00a", 255, DATABASE_LEGACY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " coding " + std::to_string(c.coding_byte));
        dbwriter::Description db = one_diphone();
        db.version = c.version;
        db.coding = c.coding_byte;
        read(db);
        EXPECT_EQ(database.coding, c.coding);
        // The sixth byte is the NUL behind the five characters, so the stored version must end
        // there.
        EXPECT_EQ(std::memcmp(database.version, c.version, 6), 0);
    }
}

TEST_F(Header, PeriodOf200IsTheLongestAccepted) {
    dbwriter::Description db = one_diphone();
    db.period_length = 200;
    read(db);
    EXPECT_EQ(database.period_length, 200);
}

// The magic is checked first, then the version, then the period: 3.02a with period 255 fails as
// too new, -42, and not as too long, -61. 3.01h is accepted, and one letter more is refused.
TEST_F(Header, RefusalsInTheirOrder) {
    struct Case {
        const char* name;
        const char* magic;
        const char* version;
        uint8_t period;
        int code;
        std::string message;  // empty: the format error naming the file
    } cases[] = {
        {"3.01i is too new", "KORVIA", "3.01i", 8, -42, too_new()},
        {"3.02a is too new", "KORVIA", "3.02a", 8, -42, too_new()},
        {"period 201", "KORVIA", "3.01h", 201, -61, "FATAL ERROR: Period 201 too long\n"},
        {"version before period", "KORVIA", "3.02a", 255, -42, too_new()},
        {"last letter of the magic", "KORVIX", "3.01h", 8, -41, ""},
        {"magic before version and period", "korvia", "9.99z", 255, -41, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbwriter::Description db = one_diphone();
        db.magic = c.magic;
        db.version = c.version;
        db.period_length = c.period;
        std::string path = dir.file("bad.db");
        dbwriter::write_database(path, db);
        EXPECT_TRUE(fails_with([&] { open(path); }, c.code, c.message.empty() ? format_error(path) : c.message));
    }
}

TEST_F(Header, MissingFileIsNamed) {
    std::string path = dir.file("none.db");
    EXPECT_TRUE(fails_with([&] { open(path); }, -40, "FATAL ERROR : cannot find file " + path + " !\n"));
}

// A file cut short: the magic check refuses a partial magic; after it, any missing byte is reported
// as a truncated header before the version and period checks, whose fields would be garbage.
TEST_F(Header, FileEndingInsideTheHeader) {
    std::string path = dir.file("cut.db");
    // cut_at is the number of bytes kept: 0 leaves an empty file, 5 leaves KORVI.
    for (std::size_t cut : {0, 5}) {
        SCOPED_TRACE(cut);
        dbwriter::Description db = one_diphone();
        db.cut_at = cut;
        dbwriter::write_database(path, db);
        EXPECT_TRUE(fails_with([&] { open(path); }, -41, format_error(path)));
    }
    const std::string truncated = "FATAL ERROR : file " + path + " ends inside its header !\n";
    // 6 leaves the whole magic and nothing more; 22 lacks just the last byte of the 23-byte
    // header.
    for (std::size_t cut : {6, 8, 12, 14, 22}) {
        SCOPED_TRACE(cut);
        dbwriter::Description db = one_diphone();
        db.cut_at = cut;
        dbwriter::write_database(path, db);
        EXPECT_TRUE(fails_with([&] { open(path); }, -41, truncated));
    }
    dbwriter::Description wide = one_diphone();
    wide.wide_frame_count = true;
    wide.cut_at = 26;  // inside the 32-bit form's longer header
    dbwriter::write_database(path, wide);
    EXPECT_TRUE(fails_with([&] { open(path); }, -41, truncated));

    dbwriter::Description exact = one_diphone();
    exact.cut_at = 23;  // a header and nothing else is a complete header
    read(exact);
    EXPECT_EQ(database.coding, DATABASE_RAW);
}

class BinaryReaders : public ::testing::Test {
protected:
    std::FILE* stream = nullptr;
    void feed(const std::string& bytes) {
        stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        // A stream open for both needs repositioning between writing and reading; this also puts
        // the readers at the first byte.
        std::rewind(stream);
    }
    void TearDown() override {
        if (stream) std::fclose(stream);
    }
};

// The readers return 1 for a full number and 0 for a short one. The bytes 78 56 34 12 give
// 0x12345678, lowest byte first; FF FF is -1 signed and 65535 unsigned.
TEST_F(BinaryReaders, LittleEndianNumbersAndShortReads) {
    feed(std::string("\xFF\xFF\xFF\xFF\x78\x56\x34\x12\x2A", 9));
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    EXPECT_EQ(database_read_int16(&i16, stream), 1);
    EXPECT_EQ(i16, -1);
    EXPECT_EQ(database_read_uint16(&u16, stream), 1);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(database_read_int32(&i32, stream), 1);
    EXPECT_EQ(i32, 0x12345678);
    EXPECT_EQ(database_read_int32(&i32, stream), 0);  // one byte left
    EXPECT_EQ(i32, 0x2A);                             // what was there, zeros after: never stale
    EXPECT_EQ(database_read_int16(&i16, stream), 0);
    EXPECT_EQ(i16, 0);
}

// Five bytes hold two samples and half of a third. The lone 03 is dropped and its place reads 0,
// unlike in database_read_int32, which keeps a partial value. The 9s would show an element left
// untouched.
TEST_F(BinaryReaders, SamplesCountWholeSamplesAndZeroTheRest) {
    // The explicit length is needed because the data contains NULs, at which a plain C string
    // would end.
    feed(std::string("\x01\x00\x02\x00\x03", 5));
    int16_t samples[4] = {9, 9, 9, 9};
    EXPECT_EQ(database_read_samples(samples, 4, stream), 2);
    EXPECT_EQ(samples[0], 1);
    EXPECT_EQ(samples[1], 2);
    EXPECT_EQ(samples[2], 0);
    EXPECT_EQ(samples[3], 0);
}

TEST_F(BinaryReaders, StringsGrowWithoutLimitAndEndAtNulOrEnd) {
    std::string longer(1000, 'x');
    feed(longer + std::string("\0\0ab", 4));
    char* texts[4];
    // The fourth read starts at the end of the file and still yields an empty string, not null.
    // The caller owns the results, so the test frees all four.
    for (char*& text : texts) text = database_read_string(stream);
    EXPECT_EQ(texts[0], longer);
    EXPECT_STREQ(texts[1], "");
    EXPECT_STREQ(texts[2], "ab");  // the end of the file ends it like a NUL
    EXPECT_STREQ(texts[3], "");
    for (char* text : texts) std::free(text);
}
