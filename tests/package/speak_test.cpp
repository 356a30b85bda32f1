// The speech-dispatcher module's speak script: speech-dispatcher's settings, integers from -100 to
// 100, become text2pho's rate and pitch and synth's volume, and nothing runs on a malformed setting.
#include "package/package_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const std::string SPEAK = std::string(SYNTH_SOURCE_DIR) + "/speechd/speak";

// A prefix whose bin/text2pho and bin/synth record their arguments beside themselves and pass
// their input on, so that what the play command reads shows the whole pipe ran.
struct RecordingPrefix {
    TempDir dir;
    std::string speak;
    RecordingPrefix() {
        const std::string recorder = "#!/bin/sh\necho \"$*\" > \"$0.args\"\ncat\n";
        std::filesystem::create_directories(dir.file("bin"));
        std::filesystem::create_directories(dir.file("libexec/synth"));
        for (const char* program : {"bin/text2pho", "bin/synth"}) executable(dir.write(program, recorder));
        speak = dir.file("libexec/synth/speak");
        std::filesystem::copy_file(SPEAK, speak);
    }
    static void executable(const std::string& path) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    RunResult say(const std::string& rate, const std::string& pitch, const std::string& volume) const {
        // The play command gets the audio as a file name to read; this one keeps what it read.
        return run_program({speak, rate, pitch, volume, "sh", "-c", "cat \"$1\" > \"$0\"", dir.file("played")}, "Hello.");
    }
};

TEST(Speak, MapsTheSettingsToTheFrontEndAndSynth) {
    struct Case {
        const char *rate, *pitch, *volume, *text2pho, *synth;
    } cases[] = {
        {"0", "0", "100", "--rate 1.00 --pitch 95", "-v 1.00"},       // speech-dispatcher's defaults
        {"-100", "-100", "-100", "--rate 0.50 --pitch 45", "-v 0.01"},  // the lowest of each
        {"100", "100", "0", "--rate 3.00 --pitch 145", "-v 0.50"},      // the highest; volume midway
        {"-51", "33", "-33", "--rate 0.75 --pitch 111", "-v 0.33"},     // rounding toward zero
        {"0", "0", "-99", "--rate 1.00 --pitch 95", "-v 0.01"},        // never a volume of 0
        {"250", "-250", "1000", "--rate 3.00 --pitch 45", "-v 1.00"},   // clamped to the range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.pitch + " " + c.volume);
        RecordingPrefix prefix;
        const RunResult said = prefix.say(c.rate, c.pitch, c.volume);
        EXPECT_EQ(said.status, 0) << said.err;
        EXPECT_EQ(read_file(prefix.dir.file("played")), "Hello.");
        const std::string voice = prefix.dir.path() + "/libexec/synth/../../share/synth/voices/kal16.db";
        EXPECT_EQ(read_file(prefix.dir.file("bin/text2pho.args")), std::string(c.text2pho) + "\n");
        EXPECT_EQ(read_file(prefix.dir.file("bin/synth.args")), std::string(c.synth) + " " + voice + " - -.au\n");
    }
}

TEST(Speak, RefusesASettingThatIsNoIntegerAndRunsNothing) {
    for (const char* setting : {"", "x", "1.5", "-", "5-", "--1", "$(touch pwned)", "RATE"}) {
        SCOPED_TRACE(setting);
        RecordingPrefix prefix;
        const RunResult said = prefix.say("0", setting, "100");
        EXPECT_EQ(said.status, 2);
        EXPECT_EQ(said.err, std::string("speak: not an integer: ") + setting + "\n");
        EXPECT_FALSE(std::filesystem::exists(prefix.dir.file("bin/text2pho.args")));
        EXPECT_FALSE(std::filesystem::exists(prefix.dir.file("bin/synth.args")));
        EXPECT_FALSE(std::filesystem::exists(prefix.dir.file("played")));
    }
}

}  // namespace
