// Loading every kind: index sections, frame codes, information strings, the loader table, the
// duplicate faults and the rename and clone maps, each through files made by the writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ when the address sanitizer is on. In a build without the
// sanitizer SYNTH_LEAK_CHECK stays undefined, which #if reads as 0, so the leak check at the end
// of these tests drops out.
#define SYNTH_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature instead. The question is nested under the defined() test
// because a preprocessor without __has_feature could not parse the call in the same condition.
#define SYNTH_LEAK_CHECK 1
#endif
#endif
#if SYNTH_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "database/load_fixture.h"
#include "driver/settings.h"

namespace {

using dbwriter::Description;
using dbwriter::DuplicateEntry;
using dbwriter::Kind;

constexpr int P = 8;

// One kind of file to write and the coding the opened database must report. Kind picks the file
// format, coding is what the loader makes of it, so both legacy kinds share DATABASE_LEGACY.
struct KindCase {
    const char* name;
    Kind kind;
    // Set in one raw row only; the expectations are the same with and without it, so the width of
    // the count must not show in the loaded database.
    bool wide_frame_count;
    uint8_t coding;
};

// Each kind is written from the same sample, opened, and compared with the description and the
// writer's layout. The expectations part by kind in three places: the upgrade warning, the
// duplicate entry and the comparison of samples.
TEST(Loading, EveryKindRoundTripsThroughTheWriter) {
    const KindCase cases[] = {
        {"raw", Kind::raw, false, DATABASE_RAW},
        {"raw, 32-bit frame count", Kind::raw, true, DATABASE_RAW},
        {"coded", Kind::coded, false, DATABASE_CODED},
        {"legacy", Kind::legacy, false, DATABASE_LEGACY},
        {"oldest legacy", Kind::legacy_oldest, false, DATABASE_LEGACY},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Description d = sample_database(c.kind);
        d.wide_frame_count = c.wide_frame_count;
        dbwriter::Layout layout;
        // Called for the layout alone; the bytes are dropped. It has to follow the last change to
        // d, or the offsets would describe another file than the one opened below.
        dbwriter::database_bytes(d, &layout);
        WarningLog log;
        Database* db = open_fixture(dir, d, nullptr, nullptr, &log.diagnostics);
        const bool legacy = c.kind == Kind::legacy || c.kind == Kind::legacy_oldest;
        EXPECT_EQ(log.text, legacy ? "Think of upgrading your database!\n" : "");

        // Three main entries and the duplicate c-a; the oldest legacy kind comes without the
        // duplicate.
        const int entries = c.kind == Kind::legacy_oldest ? 3 : 4;
        EXPECT_EQ(db->coding, c.coding);
        EXPECT_EQ(db->diphone_count, entries);
        EXPECT_EQ(db->index->size, entries);
        EXPECT_EQ(db->samples_offset, static_cast<int32_t>(layout.samples_offset));
        EXPECT_STREQ(db->default_phoneme, "_");
        // The codes of the main entries one after another. There are seven whether or not the
        // duplicate is present, since it points at its source's frames and adds none.
        const std::vector<uint8_t> codes = {2, 2, 3, 0, 2, 0, 2};
        // An assertion that stops the test, because the next line reads seven codes through a bare
        // pointer.
        ASSERT_EQ(db->frame_count, 7);
        EXPECT_EQ(std::vector<uint8_t>(db->frame_codes, db->frame_codes + 7), codes);
        for (std::size_t i = 0; i < d.diphones.size(); ++i) {
            const auto& entry = d.diphones[i];
            int16_t slot = diphone_index_find(db->index, entry.left.c_str(), entry.right.c_str());
            // A pair that is not in the index gives a negative slot, which must not reach
            // diphone_index_at.
            ASSERT_GE(slot, 0) << entry.left << "-" << entry.right;
            const DiphoneInfo* info = diphone_index_at(db->index, slot);
            EXPECT_EQ(info->boundary, entry.boundary);
            EXPECT_EQ(info->frame_count, entry.codes.size());
            EXPECT_EQ(info->first_frame, layout.first_frames[i]);
            EXPECT_EQ(info->sample_offset, layout.sample_offsets[i]);
        }
        // The third string is the empty one between the last NUL and the end of the file. The
        // count is asserted first so that the three reads stay within what was loaded.
        ASSERT_EQ(db->info_count, 3);
        EXPECT_STREQ(db->info_strings[0], "voice");
        EXPECT_STREQ(db->info_strings[1], "x");
        EXPECT_STREQ(db->info_strings[2], "");

        DataPtr data = new_data();
        std::vector<int16_t> ba = fetch_samples(db, data.get(), "b", "a");
        // Coded speech is not held against the description's samples; for that kind b-a serves
        // only as the reference for its duplicate c-a below.
        if (c.kind != Kind::coded) {
            EXPECT_EQ(fetch_samples(db, data.get(), "a", "b"), d.diphones[0].samples);
            EXPECT_EQ(ba, d.diphones[1].samples);
        }
        // A duplicate is a second record with the same positions, so both the fields and the
        // fetched samples must match those of b-a.
        if (c.kind != Kind::legacy_oldest) {
            int16_t copy = diphone_index_find(db->index, "c", "a");
            ASSERT_GE(copy, 0);
            // The slot of b-a needs no check here: the loop over the main entries has already
            // asserted that it is found.
            const DiphoneInfo* source = diphone_index_at(db->index, diphone_index_find(db->index, "b", "a"));
            const DiphoneInfo* info = diphone_index_at(db->index, copy);
            EXPECT_EQ(info->sample_offset, source->sample_offset);
            EXPECT_EQ(info->first_frame, source->first_frame);
            EXPECT_EQ(info->boundary, source->boundary);
            EXPECT_EQ(info->frame_count, source->frame_count);
            EXPECT_EQ(fetch_samples(db, data.get(), "c", "a"), ba);
        }
        db->close(db);
    }
}

// Checks the packing on both sides: first the bytes the writer makes, then the codes the loader
// unpacks from them. The codes of both diphones form one run, so the fifth code starts a new byte
// although it belongs to another diphone.
TEST(Loading, PackedFrameCodesTakeTwoBitsEachFromTheLowBitsUp) {
    Description d;
    d.period_length = P;
    d.diphones = {raw_diphone("a", "b", {0, 1, 2, 3}, P), raw_diphone("_", "_", {2}, P)};
    dbwriter::Layout layout;
    const std::string bytes = dbwriter::database_bytes(d, &layout);
    ASSERT_EQ(layout.samples_offset - layout.frame_codes_offset, 2u);  // five codes take two bytes
    // Code i of a byte sits at bit 2 * i: 0 + (1 << 2) + (2 << 4) + (3 << 6) = 4 + 32 + 192 =
    // 0xE4. The fifth code, 2, fills the low bits of the next byte.
    EXPECT_EQ(static_cast<uint8_t>(bytes[layout.frame_codes_offset]), 0xE4);
    EXPECT_EQ(static_cast<uint8_t>(bytes[layout.frame_codes_offset + 1]), 0x02);
    TempDir dir;
    Database* db = open_fixture(dir, d);
    // The parentheses around the braced vector keep the preprocessor from taking its commas as
    // separators of macro arguments.
    EXPECT_EQ(std::vector<uint8_t>(db->frame_codes, db->frame_codes + 5), (std::vector<uint8_t>{0, 1, 2, 3, 2}));
    db->close(db);
}

TEST(Loading, RawFileWithFiveHundredMainAndTwentyDuplicateEntries) {
    Description d;
    d.period_length = P;
    for (int i = 0; i < 500; ++i)
        d.diphones.push_back(raw_diphone("l" + std::to_string(i), "r" + std::to_string(i), {2, 0}, P, i));
    // A duplicate entry names the source pair first and the new pair after it: l0-r0 is given
    // again as dl0-x.
    for (int i = 0; i < 20; ++i)
        d.duplicates.push_back({"l" + std::to_string(i), "r" + std::to_string(i), "dl" + std::to_string(i), "x"});
    TempDir dir;
    Database* db = open_fixture(dir, d);

    ASSERT_EQ(db->index->size, 520);
    // The table has exactly as many slots as entries, 500 + 20, so not one may be left empty.
    for (int slot = 0; slot < 520; ++slot) EXPECT_EQ(db->index->slots[slot].used, SLOT_USED) << slot;
    for (int i = 0; i < 500; ++i)
        EXPECT_GE(diphone_index_find(db->index, ("l" + std::to_string(i)).c_str(), ("r" + std::to_string(i)).c_str()), 0);
    EXPECT_STREQ(db->default_phoneme, "l499");  // the last main entry, not the last entry of the file
    DataPtr data = new_data();
    EXPECT_EQ(fetch_samples(db, data.get(), "dl19", "x"), fetch_samples(db, data.get(), "l19", "r19"));
    // Equality with the duplicate alone would also hold if both were wrong; this pins the samples
    // to those made for i = 19, 3 * 8 = 24 of them.
    EXPECT_EQ(fetch_samples(db, data.get(), "l19", "r19"), ramp(19, 3 * P));
    db->close(db);
}

// In these kinds a faulty duplicate is logged and the reading goes on, so one open reports every
// fault; the failure that ends it carries only the closing message.
TEST(Loading, FaultyDuplicatesOfNamedEntryFilesAreAllReportedThenFatal) {
    for (Kind kind : {Kind::raw, Kind::coded}) {
        Description d = sample_database(kind);
        d.duplicates = {{"z", "z", "c", "a"}, {"a", "b", "b", "a"}};  // a missing source, then an existing pair
        TempDir dir;
        WarningLog log;
        EXPECT_TRUE(fails_with([&] { open_fixture(dir, d, nullptr, nullptr, &log.diagnostics); }, -64,
                               "Fatal error: No recovery\n"));
        EXPECT_EQ(log.text, "Fatal error: Can't duplicate z-z segment\n"
                            "Fatal error: duplicate b-a segment allready exist\n");
    }
}

// Here the fault's text travels with the failure itself and the log keeps just the upgrade
// warning. Each case has a second faulty entry, which must leave no trace.
TEST(Loading, LegacyFilesWarnBeforeTheIndexAndStopAtTheFirstFaultyDuplicate) {
    struct Case {
        const char* name;
        std::vector<DuplicateEntry> duplicates;
        const char* message;
    };
    const Case cases[] = {
        {"missing source", {{"z", "z", "c", "a"}, {"y", "y", "d", "a"}}, "Fatal error: Can't duplicate z-z segment\n"},
        {"existing pair", {{"a", "b", "b", "a"}, {"z", "z", "d", "a"}},
         "Fatal error: duplicate b-a segment allready exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Description d = sample_database(Kind::legacy);
        d.duplicates = c.duplicates;
        TempDir dir;
        WarningLog log;
        EXPECT_TRUE(fails_with([&] { open_fixture(dir, d, nullptr, nullptr, &log.diagnostics); }, -64, c.message));
        EXPECT_EQ(log.text, "Think of upgrading your database!\n");
    }
}

TEST(Loading, OldestLegacyCountIsSixteenTimesItsEntriesAndCodesTakeAByteEach) {
    Description d;
    d.kind = Kind::legacy_oldest;
    d.period_length = P;
    // Two letters give 26 * 26 distinct pairs, enough for 200 entries. Entry 199 is 7 * 26 + 17,
    // which makes h and r.
    for (int i = 0; i < 200; ++i) {
        std::string left(1, static_cast<char>('a' + i / 26));
        std::string right(1, static_cast<char>('a' + i % 26));
        // Codes run from 0 to 7. Those above 3 would not survive packing into two bits, so they
        // show that this kind stores whole bytes.
        d.diphones.push_back(raw_diphone(left, right, {static_cast<uint8_t>(i % 8)}, P, i));
    }
    TempDir dir;
    WarningLog log;
    Database* db = open_fixture(dir, d, nullptr, nullptr, &log.diagnostics);
    EXPECT_EQ(log.text, "Think of upgrading your database!\n");
    EXPECT_EQ(db->diphone_count, 200);  // the header held 3200
    EXPECT_EQ(db->index->size, 200);
    EXPECT_GE(diphone_index_find(db->index, "h", "r"), 0);  // entry 199
    ASSERT_EQ(db->frame_count, 200);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(db->frame_codes[i], i % 8) << i;
    db->close(db);
}

TEST(Loading, UndecodableKindsAreRefusedBeforeTheIndex) {
    // The refusal's last line is the home page alone.
    const std::string page = home_page();
    // Stops the test on an empty page, since front() on an empty string is undefined.
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.front(), ' ');
    for (uint8_t coding : {2, 4, 255}) {
        SCOPED_TRACE(coding);
        Description d = sample_database(Kind::raw);
        // The file is otherwise a well-formed raw one; only its coding value is changed, so
        // nothing else can cause the refusal.
        d.coding = coding;
        d.duplicates = {{"z", "z", "c", "a"}};  // read, this entry would warn
        TempDir dir;
        WarningLog log;
        EXPECT_TRUE(fails_with([&] { open_fixture(dir, d, nullptr, nullptr, &log.diagnostics); }, -60,
                               cannot_decode_message()));
        // An empty log shows that the duplicate z-z was never looked at, so the refusal came
        // before the index was read.
        EXPECT_EQ(log.text, "");
    }
}

// Strings are separated by NULs and the end of the file closes the last one. A final NUL therefore
// leaves one more, empty string behind it, and a file with no strings at all still yields one
// empty string.
TEST(Loading, InformationStringsEndAtTheEndOfTheFile) {
    struct Case {
        const char* name;
        std::vector<std::string> info;
        bool last_without_nul;
        std::vector<std::string> expected;
    };
    // Nine strings with their NULs plus the empty one make ten, as do ten without a final NUL.
    // Both sit right at the limit that the next test crosses.
    const std::vector<std::string> nine = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    std::vector<std::string> nine_and_empty = nine;
    nine_and_empty.push_back("");
    std::vector<std::string> ten = nine;
    ten.push_back("10");
    const Case cases[] = {
        {"two strings and the empty one after the last NUL", {"a", "b"}, false, {"a", "b", ""}},
        {"none", {}, false, {""}},
        {"last string ended by the end of the file", {"a", "bc"}, true, {"a", "bc"}},
        {"nine and the empty one", nine, false, nine_and_empty},
        {"ten without a final NUL", ten, true, ten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Description d = sample_database(Kind::raw);
        d.info = c.info;
        d.info_last_without_nul = c.last_without_nul;
        TempDir dir;
        Database* db = open_fixture(dir, d);
        std::vector<std::string> read;
        // With a null buffer the call returns the size needed, NUL included. An empty string thus
        // gives 1, and 0 can only mean that there is no string n, which ends the loop.
        for (int n = 0; database_info_string(db, nullptr, 0, n) != 0; ++n) {
            std::vector<char> buffer(static_cast<std::size_t>(database_info_string(db, nullptr, 0, n)));
            database_info_string(db, buffer.data(), static_cast<int>(buffer.size()), n);
            read.emplace_back(buffer.data());
        }
        EXPECT_EQ(read, c.expected);
        db->close(db);
    }
}

TEST(Loading, AnEleventhInformationStringIsFatal) {
    Description d = sample_database(Kind::raw);
    d.info = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};  // the NUL of the tenth makes an eleventh
    TempDir dir;
    EXPECT_TRUE(fails_with([&] { open_fixture(dir, d); }, -44, "Too many information strings"));
}

TEST(Loading, InformationStringCopiesIntoABufferOfAnySize) {
    Description d = sample_database(Kind::raw);
    // The literal is split because a hex escape takes every hex digit that follows, and a and b
    // are hex digits.
    d.info = {"0123456789", "\xFF" "ab"};
    TempDir dir;
    Database* db = open_fixture(dir, d);
    char buffer[16];
    // The two ways of calling count differently: without a buffer the result is the room needed,
    // 10 + 1 = 11; with one it is the characters copied without the NUL, so a buffer of 4 gives 3.
    EXPECT_EQ(database_info_string(db, nullptr, 0, 0), 11);
    EXPECT_EQ(database_info_string(db, buffer, 4, 0), 3);
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(database_info_string(db, buffer, 1, 0), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(database_info_string(db, buffer, 0, 0), 0);  // no room even for the NUL
    // A leading 0xFF byte reads as an empty string; the length is the copy's.
    EXPECT_EQ(database_info_string(db, buffer, sizeof buffer, 1), 3);
    // The copy holds a NUL where the file has 0xFF, while the two characters after it are kept and
    // counted, hence the length 3.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_STREQ(buffer + 1, "ab");
    EXPECT_EQ(database_info_string(db, buffer, sizeof buffer, 3), 0);  // strings 0, 1 and the empty 2
    EXPECT_EQ(database_info_string(db, nullptr, 0, 2), 1);
    EXPECT_EQ(database_info_string(db, nullptr, 0, -1), 0);
    db->close(db);
}

// Lets a unique_ptr release a map through phoneme_map_free, so the maps go away even when an
// assertion leaves the test early.
struct MapDeleter {
    void operator()(PhonemeMap* map) const { phoneme_map_free(map); }
};
using MapPtr = std::unique_ptr<PhonemeMap, MapDeleter>;

// Adds the pairs in the order given and hands the map over to the caller.
MapPtr map_of(const std::vector<std::pair<const char*, const char*>>& pairs) {
    MapPtr map(phoneme_map_new());
    for (const auto& [source, target] : pairs) phoneme_map_add(map.get(), source, target, 1);
    return map;
}

// After the renames a is x and _ is #. The clone a to q then finds nothing to copy, while x to y
// copies the renamed records. In the other order q-b would exist and y-b would not.
TEST(Loading, RenamesComeBeforeClonesAndRenameTheSilencePhoneme) {
    TempDir dir;
    MapPtr renames = map_of({{"_", "#"}, {"a", "x"}});
    MapPtr clones = map_of({{"a", "q"}, {"x", "y"}});  // no a is left to clone
    Database* db = open_fixture(dir, sample_database(Kind::raw), renames.get(), clones.get());
    EXPECT_STREQ(db->default_phoneme, "#");
    EXPECT_GE(diphone_index_find(db->index, "#", "#"), 0);
    EXPECT_EQ(diphone_index_find(db->index, "_", "_"), -1);
    EXPECT_GE(diphone_index_find(db->index, "x", "b"), 0);
    EXPECT_GE(diphone_index_find(db->index, "y", "b"), 0);
    EXPECT_GE(diphone_index_find(db->index, "c", "y"), 0);  // the duplicate c-a, renamed, then cloned
    EXPECT_EQ(diphone_index_find(db->index, "q", "b"), -1);
    EXPECT_EQ(diphone_index_find(db->index, "a", "b"), -1);
    db->close(db);
}

// A voice that cannot be loaded makes the open throw and free whatever the loading had made by then,
// at every stage; under the address sanitizer a leak check right after the opens says that it did.
TEST(Loading, ADamagedVoiceThrowsAndLeavesNothingAllocated) {
    struct Case {
        const char* name;
        Kind kind;
        // Receives the layout of the undamaged file, so that a cut can be placed relative to a
        // section, such as three bytes into the duplicates.
        std::function<void(Description&, const dbwriter::Layout&)> damage;  // null: no file at all
        int code;
        std::string message;  // "%s" stands for the file's path
    };
    const std::string undecodable = cannot_decode_message();
    const Case cases[] = {
        {"missing file", Kind::raw, nullptr, -40, "FATAL ERROR : cannot find file %s !\n"},
        {"header cut short", Kind::raw, [](Description& d, const dbwriter::Layout&) { d.cut_at = 12; }, -41,
         "FATAL ERROR : file %s ends inside its header !\n"},
        {"reserved kind", Kind::raw, [](Description& d, const dbwriter::Layout&) { d.coding = 2; }, -60, undecodable},
        {"kind past the loaders", Kind::raw, [](Description& d, const dbwriter::Layout&) { d.coding = 4; }, -60,
         undecodable},
        {"cut inside a duplicate entry", Kind::raw,
         [](Description& d, const dbwriter::Layout& layout) { d.cut_at = layout.duplicates_offset + 3; }, -60,
         undecodable},
        {"faulty duplicate", Kind::raw,
         [](Description& d, const dbwriter::Layout&) { d.duplicates = {{"z", "z", "c", "a"}}; }, -64,
         "Fatal error: No recovery\n"},
        {"legacy duplicate of a missing pair", Kind::legacy,
         [](Description& d, const dbwriter::Layout&) { d.duplicates = {{"z", "z", "c", "a"}}; }, -64,
         "Fatal error: Can't duplicate z-z segment\n"},
        {"legacy duplicate of an existing pair", Kind::legacy,
         [](Description& d, const dbwriter::Layout&) { d.duplicates = {{"a", "b", "b", "a"}}; }, -64,
         "Fatal error: duplicate b-a segment allready exist\n"},
        {"eleventh information string", Kind::raw,
         [](Description& d, const dbwriter::Layout&) { d.info = std::vector<std::string>(10, "i"); }, -44,
         "Too many information strings"},
        {"codebook of three vectors", Kind::coded,
         [](Description& d, const dbwriter::Layout&) { d.codebook.vector_count = 3; }, -70, "PANIC :Need a power of 2"},
        {"codebook unlike the period", Kind::coded,
         [](Description& d, const dbwriter::Layout&) {
             // Only the codebook changes and the description keeps its own period, so the two
             // disagree in an otherwise complete file.
             d.codebook.samples_per_period = 12;
             for (auto& entry : d.diphones)
                 for (auto& period : entry.periods) period = dbwriter::CodedPeriod{0, 0, 0, {}};  // no pass to size
         },
         -60, undecodable},
    };
    TempDir dir;
    // One path serves all the cases in turn; each write replaces the file of the case before.
    const std::string path = dir.file("damaged.db");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.damage) {
            Description d = sample_database(c.kind);
            dbwriter::Layout layout;
            dbwriter::database_bytes(d, &layout);
            // The order matters: the layout is computed from the intact description, the damage
            // may use its offsets, and only then is the file written.
            c.damage(d, layout);
            dbwriter::write_database(path, d);
        } else {
            // Makes sure that no file is at the path, wherever in the table this case stands. The
            // result is ignored, as there may be nothing to remove.
            std::remove(path.c_str());
        }
        std::string message = c.message;
        // The path is known only at run time, so it is put in here; messages without the mark are
        // compared as they stand.
        if (const std::size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
        EXPECT_TRUE(fails_with([&] { database_open(path.c_str(), nullptr, nullptr, nullptr); }, c.code, message));
    }
#if SYNTH_LEAK_CHECK
    // Returns nonzero when leaks are found and lets the process go on, so a leak fails this test
    // rather than ending the run. It looks at the whole process, so memory lost by an earlier test
    // in the same run counts too.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
