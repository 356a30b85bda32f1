// Settings: the option-text setters and the initialization file reader, in-process.
#include "driver/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/support.h"

namespace {

// Whether the setter refuses the text as a setting error: status 1, exactly the message, and the
// stream that the program prints it on.
::testing::AssertionResult refuses(void (*setter)(const char*), const char* text, const std::string& message,
                                   bool to_stdout) {
    // A setter that returns normally falls through to the "accepted" failure at the end.
    // Exceptions of other types are not caught here and fail the test on their own.
    try {
        setter(text);
    } catch (const FatalError& failure) {
        if (failure.code == 1 && failure.message == message && failure.to_stdout == to_stdout)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "refused with " << failure.code << " \"" << failure.message
                                             << "\" for " << (failure.to_stdout ? "standard output" : "the error stream");
    }
    return ::testing::AssertionFailure() << "accepted";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The map is one flat array of names with each source followed by its target, and count is the
// number of names, not of pairs. With count 4 the result is names[0] to names[1], then names[2] to
// names[3].
Pairs pairs_of(const PhonemeMap* map) {
    Pairs pairs;
    for (int32_t i = 0; i + 1 < map->count; i += 2) pairs.emplace_back(map->names[i], map->names[i + 1]);
    return pairs;
}

// What a file must leave in the settings, or refused when one of its commands ends the run.
struct InitExpected {
    // When this is set the other fields are not compared; the test then requires just that the
    // reader throws.
    bool refused = false;
    Pairs renames, clones;
    // Stands for a null pointer, which text_or_none turns into the same text, so an unset string
    // differs from an empty one.
    std::string flush = "(none)", comment = "(none)";
    float time_ratio = 1.0f, freq_ratio = 1.0f, volume_ratio = 1.0f;
    uint16_t voice_freq = 0;
    int ignore_unknown = 0;
};

// The value is narrowed to float before it is checked, so 1e-50 becomes 0 and is refused. A NaN
// fails the first comparison. The field is written even when the result is false.
bool reference_ratio(float* field, const char* word) {
    *field = static_cast<float>(std::atof(word));
    return *field > 0.0f && std::isfinite(*field);
}

// Pieces of at most 254 characters; in each the first of the command words, in their fixed order, that
// occurs anywhere decides, and its pattern is read with sscanf from where the word starts. A command
// whose word is missing changes nothing.
InitExpected init_reference(const std::string& text) {
    // The order is the search priority, and the index also selects the pattern and the branch
    // below, so both arrays and the numbers compared with w must change together.
    static const char* const words[] = {"RENAME", "CLONE", "FLUSH", "COMMENT", "TIME", "FREQ", "VOLUME", "VOICE",
                                        "IGNORE"};
    // The blank in a pattern matches any run of white space, even an empty one. "TIMESTAMP 2"
    // therefore reads as TIME with the word "STAMP", which atof turns into 0, a refusal.
    static const char* const patterns[] = {"RENAME %s %s", "CLONE %s %s", "FLUSH %s", "COMMENT %s", "TIME %s",
                                           "FREQ %s", "VOLUME %s", "VOICE %s", ""};
    InitExpected e;
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    // fgets keeps one byte for the NUL, which gives pieces of at most 254 characters. Both word
    // buffers below are larger than a piece, so the unbounded %s cannot overrun them.
    char line[255];
    while (!e.refused && std::fgets(line, sizeof line, file) != nullptr) {
        for (int w = 0; w < 9; ++w) {
            const char* at = std::strstr(line, words[w]);
            if (at == nullptr) continue;
            char first[256], second[256];
            // IGNORE takes no argument, so its empty pattern is not scanned and finding the word
            // is enough.
            const int count = w == 8 ? 0 : std::sscanf(at, patterns[w], first, second);
            if (w == 8) e.ignore_unknown = 1;
            if (w <= 1 && count == 2) {
                if (w == 1) {
                    // A second CLONE of the same source is refused whatever its target, and the
                    // pair is not recorded. RENAME has no such check and keeps repeats in order.
                    for (const auto& pair : e.clones) e.refused |= pair.first == first;
                    if (!e.refused) e.clones.emplace_back(first, second);
                } else {
                    e.renames.emplace_back(first, second);
                }
            }
            if (w >= 2 && w <= 7 && count == 1) {
                if (w == 2) e.flush = first;
                if (w == 3) e.comment = first;
                if (w == 4) e.refused |= !reference_ratio(&e.time_ratio, first);
                if (w == 5) e.refused |= !reference_ratio(&e.freq_ratio, first);
                if (w == 6) e.refused |= !reference_ratio(&e.volume_ratio, first);
                if (w == 7) {
                    // The cast keeps the low 16 bits before the range check: 66536 becomes 1000
                    // and passes, while 65536 becomes 0 and is refused.
                    e.voice_freq = static_cast<uint16_t>(std::atoi(first));
                    e.refused |= e.voice_freq < 1000 || e.voice_freq > 48000;
                }
            }
            // The first word found ends the search even if its arguments were missing, so a later
            // command word in the same piece is not tried.
            break;
        }
    }
    std::fclose(file);
    return e;
}

// Builds small command files from a seeded generator, mixing valid commands with near misses, so
// that real reader and reference meet the same odd input.
class InitFileMaker {
public:
    explicit InitFileMaker(unsigned seed) : rng_(seed) {}
    std::string file() {
        // "RENAMEd" and "TIMESTAMP" contain a command word and must act as one; "rename" must not,
        // because the search is case-sensitive.
        static const char* const words[] = {"RENAME", "CLONE", "FLUSH", "COMMENT", "TIME", "FREQ", "VOLUME",
                                            "VOICE", "IGNORE", "RENAMEd", "TIMESTAMP", "rename", ""};
        // The repeated empty entries make a line without a prefix more likely. "COMMENT" and
        // "FLUSH " put a second command word into the line, which exercises the search order.
        static const char* const prefixes[] = {"", "", "", "x ", "speed: ", "#", "COMMENT", "FLUSH ", "\t"};
        static const char* const args[] = {"a", "b", "A", "pau", "x-y", "0.8", "2", "1.5x", "3e-1", "16000",
                                           "22050x", "1000", "RENAME", "TIME", "CLONE", "IGNORE", ";", "##", ""};
        std::string s;
        for (int i = 0, lines = static_cast<int>(rng_() % 8); i < lines; ++i) {
            s += pick(prefixes) + pick(words);
            // Zero to three arguments, so commands often lack a word they need. space() may return
            // nothing, which glues an argument to the text before it.
            for (unsigned n = rng_() % 4; n > 0; --n) s += space() + pick(args);
            s += space() + "\n";
            // A long line whose pieces split a command or its word, near the 254-character read.
            if (rng_() % 10 == 0) s += std::string(245 + rng_() % 10, 'z') + "TIME 25 RENAME qq r\n";
        }
        return s;
    }

private:
    // The array is taken by reference so that N is deduced, and lists can grow without a separate
    // count.
    template <std::size_t N>
    std::string pick(const char* const (&words)[N]) {
        return words[rng_() % N];
    }
    // Gives zero to two characters. A line feed is not among them, so a gap cannot end the line
    // early, and the modulus leaves out the literal's closing NUL.
    std::string space() {
        static const char kinds[] = " \t\v\r";
        std::string s;
        for (unsigned n = rng_() % 3; n > 0; --n) s += kinds[rng_() % 4];
        return s;
    }
    std::mt19937 rng_;
};

std::string text_or_none(const char* text) { return text == nullptr ? "(none)" : text; }
}  // namespace

// The settings are one global object, so each test starts from fresh defaults with two empty maps
// and releases what it stored.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Overwrites the whole object without freeing anything, so earlier texts and maps must
        // have been released by TearDown before this runs again.
        settings = Settings{1.0f, 1.0f, 1.0f, 1, 0, nullptr, nullptr, 0, phoneme_map_new(), phoneme_map_new()};
    }
    void TearDown() override {
        settings_release();
        phoneme_map_free(settings.rename_map);
        phoneme_map_free(settings.clone_map);
        // Cleared because TearDown is also called in the middle of a test, and stale pointers must
        // not be freed twice.
        settings.rename_map = settings.clone_map = nullptr;
    }
    void read_init(const std::string& text) { settings_read_init_file(dir.write("init.txt", text).c_str()); }
    TempDir dir;
};

// Ties a setter to the global field it writes and to the start of its refusal message, so one loop
// can cover the three ratios. The refused text and a line break complete the message.
struct RatioSetter {
    const char* name;
    void (*set)(const char*);
    float* field;
    const char* message;
};

const RatioSetter RATIO_SETTERS[] = {
    {"volume", settings_set_volume_ratio, &settings.volume_ratio, "Error in the format of the volume ratio : "},
    {"freq", settings_set_freq_ratio, &settings.freq_ratio, "Error in the format of the frequency ratio : "},
    {"time", settings_set_time_ratio, &settings.time_ratio, "Error in the format of the time ratio : "},
};

TEST_F(SettingsTest, RatiosFollowAtofInSinglePrecision) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"1.5x", 1.5f}, {"  2", 2.0f}, {"+.5", 0.5f}, {"1e-3", 1e-3f}, {"0.1", 0.1f},
        {"3.4e38", 3.4e38f}, {"1e-45", 1e-45f},  // the smallest positive single-precision value
    };
    for (const RatioSetter& setter : RATIO_SETTERS) {
        SCOPED_TRACE(setter.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            setter.set(c.text);
            // Compared exactly, not within a tolerance: the stored value must be the nearest
            // float. Text after the number is dropped, so "1.5x" gives 1.5.
            EXPECT_EQ(*setter.field, c.value);
        }
    }
}

TEST_F(SettingsTest, RatiosNotPositiveOrNotFiniteAreRefusedForStandardOutput) {
    // 1e-50 is positive but 0 in single precision; 1e39 is infinite there.
    for (const char* text : {"0", "-2", "abc", "", "1e-50", "1e39", "inf", "nan", "%s%n"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(refuses(settings_set_volume_ratio, text, std::string(RATIO_SETTERS[0].message) + text + "\n", true));
    }
    for (const RatioSetter& setter : RATIO_SETTERS) {
        SCOPED_TRACE(setter.name);
        // Negative zero equals zero, so it is not positive; the message repeats the text as given,
        // sign included.
        EXPECT_TRUE(refuses(setter.set, "-0.0", std::string(setter.message) + "-0.0\n", true));
    }
}

TEST_F(SettingsTest, VoiceFrequencyKeepsTheLow16BitsOfAtoi) {
    const struct {
        const char* text;
        uint16_t value;
    } cases[] = {
        {"1000", 1000}, {"48000", 48000}, {"16000Hz", 16000}, {" +22050", 22050},
        {"-64536", 1000},       // -64536 + 65536
        {"4294983296", 16000},  // 2^32 + 16000
    };
    // Reduction to 16 bits comes before the range check, which is why a negative text can be
    // accepted. Both ends of the range, 1000 and 48000, are valid.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        settings_set_voice_freq(c.text);
        EXPECT_EQ(settings.voice_freq, c.value);
    }
}

TEST_F(SettingsTest, VoiceFrequencyRefusalsGoToTheErrorStream) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"0", "Error in the format of the Voice ratio : "},
        {"abc", "Error in the format of the Voice ratio : "},
        {"65536", "Error in the format of the Voice ratio : "},
        {"-99999999999999999999999", "Error in the format of the Voice ratio : "},  // saturates: low bits 0
        {"999", "The Voice ratio is a sampling frequency : "},
        {"48001", "The Voice ratio is a sampling frequency : "},
        {"-1", "The Voice ratio is a sampling frequency : "},
        {"99999999999999999999999", "The Voice ratio is a sampling frequency : "},  // saturates: 65535
        {"%n%s", "Error in the format of the Voice ratio : "},
    };
    // The message depends on the low 16 bits: zero is a format error, and another value outside
    // 1000 to 48000 is a frequency error. So "65536" gets the first message and "-1", which
    // becomes 65535, the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(refuses(settings_set_voice_freq, c.text, std::string(c.message) + c.text + "\n", false));
    }
}

TEST_F(SettingsTest, TextsAreCopiesThatALaterSetterReplaces) {
    char text[] = "#";
    settings_set_comment(text);
    // Changing the caller's buffer afterwards shows that the setter kept a copy and not the
    // pointer.
    text[0] = '!';
    EXPECT_STREQ(settings.comment, "#");
    settings_set_comment("%%");
    settings_set_comment(settings.comment);  // its own text: copied before the old one goes
    EXPECT_STREQ(settings.comment, "%%");
    settings_set_flush("sync");
    // An empty text is stored as an empty string and does not return the setting to null.
    settings_set_flush("");
    EXPECT_STREQ(settings.flush, "");
    settings_release();
    EXPECT_EQ(settings.comment, nullptr);
    EXPECT_EQ(settings.flush, nullptr);
}

TEST_F(SettingsTest, InitFileCommandsStandAnywhereAndAreSearchedInOrder) {
    read_init("speed: TIME 2\n"
              "COMMENT TIME\n"        // COMMENT is looked for before TIME
              "FLUSH RENAME a b\n"    // RENAME before FLUSH
              "\n"
              "nothing to do here\n"
              "FREQ\t1.25\r\n"
              "xVOLUME0.5\n"          // no white space needed after the word
              "  VOICE 22050 Hz\n"
              "IGNORE\n"
              "CLONE x y\n"
              "rename c d\n"          // command words are case-sensitive
              "RENAME a c");          // repeats allowed, no final line break
    EXPECT_EQ(settings.time_ratio, 2.0f);
    EXPECT_STREQ(settings.comment, "TIME");
    // The one line with FLUSH also holds RENAME, which is searched first, so the flush text is not
    // set.
    EXPECT_EQ(settings.flush, nullptr);
    EXPECT_EQ(settings.freq_ratio, 1.25f);
    EXPECT_EQ(settings.volume_ratio, 0.5f);
    EXPECT_EQ(settings.voice_freq, 22050);
    EXPECT_EQ(settings.ignore_unknown, 1);
    EXPECT_EQ(settings.smoothing, 1);
    // Counts names, so the two RENAME commands for "a" make four. Lookup returns the earlier
    // target "b", while the later "c" is still stored at index 3.
    EXPECT_EQ(phoneme_map_count(settings.rename_map), 4);
    EXPECT_STREQ(phoneme_map_lookup(settings.rename_map, "a"), "b");
    EXPECT_STREQ(settings.rename_map->names[3], "c");
    EXPECT_EQ(phoneme_map_count(settings.clone_map), 2);
    EXPECT_STREQ(phoneme_map_lookup(settings.clone_map, "x"), "y");
}

TEST_F(SettingsTest, InitFileCommandWithoutItsWordIsIgnored) {
    // The last command is complete, which shows that the incomplete ones are passed over without
    // stopping the reader.
    read_init("TIME\nCOMMENT   \t\nRENAME a\nCLONE\nVOICE \r\nFLUSH\nTIME 0.5\n");
    EXPECT_EQ(settings.time_ratio, 0.5f);
    EXPECT_EQ(settings.comment, nullptr);
    EXPECT_EQ(settings.flush, nullptr);
    EXPECT_EQ(settings.voice_freq, 0);
    EXPECT_EQ(phoneme_map_count(settings.rename_map), 0);
    EXPECT_EQ(phoneme_map_count(settings.clone_map), 0);
}

TEST_F(SettingsTest, InitFileLinesAreReadIn254CharacterPieces) {
    // "FLUSH " takes 6 characters, so 248 more fill the piece to exactly 254 and the line break
    // falls into the next one.
    const std::string flush_word(248, 'y');
    read_init(std::string(254, 'x') + "TIME 0.5\n"                     // the second piece is a line
              + std::string(240, 'x') + "COMMENT abcdefghijkl\n"      // the word is cut at the piece's end
              + "FLUSH " + flush_word + "\n"                          // a word as long as the piece allows
              + std::string(249, 'x') + "VOICE 16000\n");             // the first piece ends at the word
    EXPECT_EQ(settings.time_ratio, 0.5f);
    // 240 filler characters and "COMMENT " use 248 of the 254, which leaves room for 6 letters of
    // the word; the rest begins a piece with no command in it.
    EXPECT_STREQ(settings.comment, "abcdef");
    EXPECT_EQ(std::string(settings.flush), flush_word);
    // 249 filler characters and "VOICE" fill the piece, so the number lands in the next one
    // without its command.
    EXPECT_EQ(settings.voice_freq, 0);
}

TEST_F(SettingsTest, InitFileOfGarbageChangesNothing) {
    std::mt19937 random(12345);
    std::string garbage;
    for (int i = 0; i < 65536; ++i) garbage += static_cast<char>(random() & 0xFF);
    // The explicit length, 12, carries the text past its embedded NUL. If "TIME 0" were seen, the
    // reader would throw, since a zero ratio is refused.
    garbage += std::string("junk\0TIME 0\n", 12);  // what follows a NUL in a piece is not seen
    garbage += "%s%n%x COMMENT %s%n\n";
    read_init(garbage);
    EXPECT_STREQ(settings.comment, "%s%n");
    EXPECT_EQ(settings.time_ratio, 1.0f);
    EXPECT_EQ(settings.freq_ratio, 1.0f);
    EXPECT_EQ(settings.volume_ratio, 1.0f);
    EXPECT_EQ(settings.voice_freq, 0);
    EXPECT_EQ(settings.ignore_unknown, 0);
    EXPECT_EQ(settings.flush, nullptr);
    EXPECT_EQ(phoneme_map_count(settings.rename_map) + phoneme_map_count(settings.clone_map), 0);
}

TEST_F(SettingsTest, InitFileStopsAtTheFirstFailingCommand) {
    // The mapping conflict fails with code -1, unlike a refused ratio, which has code 1. Commands
    // before the failure keep their effect.
    EXPECT_TRUE(fails_with([&] { read_init("COMMENT ;\nCLONE a b\nCLONE a c\nTIME 0.5\n"); }, -1,
                           "Can't map a to c. Already mapped to b\n"));
    EXPECT_STREQ(settings.comment, ";");
    EXPECT_EQ(pairs_of(settings.clone_map), (Pairs{{"a", "b"}}));
    EXPECT_EQ(settings.time_ratio, 1.0f);  // the line after the failure is not read

    EXPECT_TRUE(fails_with([&] { read_init("TIME 2\nVOLUME 0\nFREQ 3\n"); }, 1,
                           "Error in the format of the volume ratio : 0\n"));
    EXPECT_EQ(settings.time_ratio, 2.0f);
    EXPECT_EQ(settings.freq_ratio, 1.0f);

    // A file that cannot be opened is a failure too, and does not count as an empty one.
    EXPECT_TRUE(fails_with([&] { settings_read_init_file(dir.file("missing").c_str()); }, -40,
                           "Error with " + dir.file("missing") + " renaming file !\n"));
}

// Against the reader as the file format has it, with sscanf and the command patterns, over generated files.
TEST_F(SettingsTest, InitFilesDoWhatTheirPatternsRead) {
    InitFileMaker maker(2212);
    int compared = 0;
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = maker.file();
        const InitExpected e = init_reference(text);
        SCOPED_TRACE("file [" + text + "]");
        // Rounds share the global settings, so each starts by releasing the last round's values
        // and restoring the defaults; otherwise mappings would pile up across files.
        TearDown();
        SetUp();
        if (e.refused) {  // the refusals' texts have tests of their own
            ++refused;
            // The reader may have applied some commands before it threw, so the settings are not
            // compared for a refused file.
            ASSERT_THROW(read_init(text), FatalError);
            continue;
        }
        ++compared;
        read_init(text);
        ASSERT_EQ(pairs_of(settings.rename_map), e.renames);
        ASSERT_EQ(pairs_of(settings.clone_map), e.clones);
        ASSERT_EQ(text_or_none(settings.flush), e.flush);
        ASSERT_EQ(text_or_none(settings.comment), e.comment);
        ASSERT_EQ(settings.time_ratio, e.time_ratio);
        ASSERT_EQ(settings.freq_ratio, e.freq_ratio);
        ASSERT_EQ(settings.volume_ratio, e.volume_ratio);
        ASSERT_EQ(settings.voice_freq, e.voice_freq);
        ASSERT_EQ(settings.ignore_unknown, e.ignore_unknown);
    }
    // Guards the generator itself: if nearly all files were refused, or hardly any, the comparison
    // would pass while testing little.
    EXPECT_GT(compared, 1000);
    EXPECT_GT(refused, 100);
}
