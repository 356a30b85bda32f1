// Settings: the option-text setters and the initialization file reader, in-process.
#include "driver/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/support.h"

namespace {

// An anchored POSIX extended regex that matches exactly the text.
std::string exactly(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// Runs a setter with standard output sent to the error stream, where a death test can see it.
void on_stderr(void (*setter)(const char*), const char* text) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    setter(text);
}

}  // namespace

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = Settings{1.0f, 1.0f, 1.0f, 1, 0, nullptr, nullptr, 0, phoneme_map_new(), phoneme_map_new()};
    }
    void TearDown() override {
        settings_release();
        phoneme_map_free(settings.rename_map);
        phoneme_map_free(settings.clone_map);
        settings.rename_map = settings.clone_map = nullptr;
    }
    void read_init(const std::string& text) { settings_read_init_file(dir.write("init.txt", text).c_str()); }
    TempDir dir;
};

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
            EXPECT_EQ(*setter.field, c.value);
        }
    }
}

TEST_F(SettingsTest, RatiosNotPositiveOrNotFiniteExitWithTheirMessageOnStdout) {
    // 1e-50 is positive but 0 in single precision; 1e39 is infinite there.
    for (const char* text : {"0", "-2", "abc", "", "1e-50", "1e39", "inf", "nan", "%s%n"}) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(on_stderr(settings_set_volume_ratio, text), ::testing::ExitedWithCode(1),
                    exactly(std::string(RATIO_SETTERS[0].message) + text + "\n"));
    }
    for (const RatioSetter& setter : RATIO_SETTERS) {
        SCOPED_TRACE(setter.name);
        EXPECT_EXIT(on_stderr(setter.set, "-0.0"), ::testing::ExitedWithCode(1),
                    exactly(std::string(setter.message) + "-0.0\n"));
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EXIT(settings_set_voice_freq(c.text), ::testing::ExitedWithCode(1),
                    exactly(std::string(c.message) + c.text + "\n"));
    }
}

TEST_F(SettingsTest, TextsAreCopiesThatALaterSetterReplaces) {
    char text[] = "#";
    settings_set_comment(text);
    text[0] = '!';
    EXPECT_STREQ(settings.comment, "#");
    settings_set_comment("%%");
    settings_set_comment(settings.comment);  // its own text: copied before the old one goes
    EXPECT_STREQ(settings.comment, "%%");
    settings_set_flush("sync");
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
    EXPECT_EQ(settings.flush, nullptr);
    EXPECT_EQ(settings.freq_ratio, 1.25f);
    EXPECT_EQ(settings.volume_ratio, 0.5f);
    EXPECT_EQ(settings.voice_freq, 22050);
    EXPECT_EQ(settings.ignore_unknown, 1);
    EXPECT_EQ(settings.smoothing, 1);
    EXPECT_EQ(phoneme_map_count(settings.rename_map), 4);
    EXPECT_STREQ(phoneme_map_lookup(settings.rename_map, "a"), "b");
    EXPECT_STREQ(settings.rename_map->names[3], "c");
    EXPECT_EQ(phoneme_map_count(settings.clone_map), 2);
    EXPECT_STREQ(phoneme_map_lookup(settings.clone_map, "x"), "y");
}

TEST_F(SettingsTest, InitFileCommandWithoutItsWordIsIgnored) {
    read_init("TIME\nCOMMENT   \t\nRENAME a\nCLONE\nVOICE \r\nFLUSH\nTIME 0.5\n");
    EXPECT_EQ(settings.time_ratio, 0.5f);
    EXPECT_EQ(settings.comment, nullptr);
    EXPECT_EQ(settings.flush, nullptr);
    EXPECT_EQ(settings.voice_freq, 0);
    EXPECT_EQ(phoneme_map_count(settings.rename_map), 0);
    EXPECT_EQ(phoneme_map_count(settings.clone_map), 0);
}

TEST_F(SettingsTest, InitFileLinesAreReadIn254CharacterPieces) {
    const std::string flush_word(248, 'y');
    read_init(std::string(254, 'x') + "TIME 0.5\n"                     // the second piece is a line
              + std::string(240, 'x') + "COMMENT abcdefghijkl\n"      // the word is cut at the piece's end
              + "FLUSH " + flush_word + "\n"                          // a word as long as the piece allows
              + std::string(249, 'x') + "VOICE 16000\n");             // the first piece ends at the word
    EXPECT_EQ(settings.time_ratio, 0.5f);
    EXPECT_STREQ(settings.comment, "abcdef");
    EXPECT_EQ(std::string(settings.flush), flush_word);
    EXPECT_EQ(settings.voice_freq, 0);
}

TEST_F(SettingsTest, InitFileOfGarbageChangesNothing) {
    std::mt19937 random(12345);
    std::string garbage;
    for (int i = 0; i < 65536; ++i) garbage += static_cast<char>(random() & 0xFF);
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
    EXPECT_EXIT(
        {
            read_init("COMMENT ;\nCLONE a b\nCLONE a c\nTIME 0.5\n");
            std::fprintf(stderr, "not reached\n");
        },
        ::testing::ExitedWithCode(255), exactly("Can't map a to c. Already mapped to b\n"));
    EXPECT_EXIT(settings_read_init_file(dir.file("missing").c_str()), ::testing::ExitedWithCode(216),
                exactly("Error with " + dir.file("missing") + " renaming file !\n"));
}
