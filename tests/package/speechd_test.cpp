// speech-dispatcher speaks through the installed module: a private daemon (its own configuration,
// socket, pid file and logs, never the system's) finds synth.conf of a staged install by
// itself, and the module's play command is pointed at a script that keeps the audio it is given.
#include "package/package_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;
constexpr std::size_t AU_HEADER = 28;  // synth's au header: 24 bytes and an empty annotation
constexpr int RATE = 16000;

class Speechd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing =
            missing_command({"make", "speech-dispatcher", "spd-say", "sox", "pocketsphinx_continuous"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        const std::string front_end = text_front_end();
        if (front_end.empty()) GTEST_SKIP() << "text2pho is not built beside synth (SYNTH_TEXT2PHO names another)";

        const RunResult installed =
            run_program({"make", "-s", "-C", SOURCE, "-o", "all", "install", "DESTDIR=" + dir.file("root"), "PREFIX=/usr",
                         std::string("SYNTH_PROGRAM=") + SYNTH_BINARY, "VOICE_BUILDER=/nonexistent",
                         "TEXT2PHO_PROGRAM=" + front_end});
        ASSERT_EQ(installed.status, 0) << installed.err;

        // The play command's stand-in keeps what it reads, a numbered file for each chunk (the
        // generic module runs the command once for every sentence), each appearing whole.
        const std::string capture = dir.write(
            "capture", "#!/bin/sh\nn=$(ls \"$0.d\" | wc -l)\ncat \"$1\" > \"$0.part\" && mv \"$0.part\" \"$0.d/$n.au\"\n");
        std::filesystem::permissions(capture, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir.file("conf/modules"));
        dir.write("conf/speechd.conf", "LogLevel 3\nAudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n");
        std::string module = read_file(dir.file("root/etc/speech-dispatcher/modules/synth.conf"));
        ASSERT_NE(module.find("/usr/libexec/synth/speak"), std::string::npos) << module;
        module = replace_all(module, "/usr/libexec/synth/speak", dir.file("root/usr/libexec/synth/speak"));
        module = replace_all(module, "$PLAY_COMMAND", capture);
        dir.write("conf/modules/synth.conf", module);

        std::filesystem::create_directories(dir.file("log"));
        // The staged module binary in a modules directory of its own: the daemon starts only it.
        daemon = spawn({"sh", "-c", "exec speech-dispatcher -s -C \"$0\" -m \"$4\" -S \"$1\" -P \"$2\" -L \"$3\" -t 60 >\"$3/out\" 2>&1",
                        dir.file("conf"), dir.file("socket"), dir.file("pid"), dir.file("log"),
                        dir.file("root/usr/lib/speech-dispatcher-modules")},
                       true);
        for (int tries = 0; tries < 100 && !std::filesystem::exists(dir.file("socket")); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(std::filesystem::exists(dir.file("socket"))) << read_file(dir.file("log/out"));
    }

    void TearDown() override {
        if (daemon.pid <= 0) return;
        kill(daemon.pid, SIGTERM);
        int status = 0;
        waitpid(daemon.pid, &status, 0);
        for (int fd : {daemon.in, daemon.out, daemon.err}) close(fd);
    }

    // spd-say through the private daemon with the module synth; it waits until the
    // message has been spoken, so the captured audio is complete when it returns. A module that
    // fails to start would leave it waiting: the timeout ends the test instead.
    RunResult say(const std::vector<std::string>& options, const std::string& text) {
        std::filesystem::remove_all(dir.file("capture.d"));
        std::filesystem::create_directories(dir.file("capture.d"));
        std::vector<std::string> argv{"env", "SPEECHD_ADDRESS=unix_socket:" + dir.file("socket"), "timeout", "20",
                                      "spd-say", "-w", "-o", "synth"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("--");
        argv.push_back(text);
        return run_program(argv);
    }

    // The samples of the captured au data of every chunk in order (16-bit big-endian, 16 kHz, mono).
    std::vector<int16_t> spoken() const {
        std::vector<int16_t> samples;
        for (int chunk = 0;; ++chunk) {
            const std::string name = dir.file("capture.d/" + std::to_string(chunk) + ".au");
            if (!std::filesystem::exists(name)) return samples;
            const std::string au = read_file(name);
            if (au.size() < AU_HEADER || au.compare(0, 4, ".snd") != 0) {
                ADD_FAILURE() << "not synth's au data: " << name;
                return samples;
            }
            for (std::size_t at = AU_HEADER; at + 1 < au.size(); at += 2) {
                samples.push_back(
                    static_cast<int16_t>((static_cast<uint8_t>(au[at]) << 8) | static_cast<uint8_t>(au[at + 1])));
            }
        }
    }

    // What the recognizer hears in the captured audio, in lower case.
    std::string heard() const {
        const std::vector<int16_t> samples = spoken();
        std::string raw(samples.size() * 2, '\0');
        for (std::size_t i = 0; i < samples.size(); ++i) {
            raw[2 * i] = static_cast<char>(static_cast<uint16_t>(samples[i]) & 0xFF);
            raw[2 * i + 1] = static_cast<char>(static_cast<uint16_t>(samples[i]) >> 8);
        }
        const RunResult converted = run_program({"sox", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1",
                                                 dir.write("capture.raw", raw), dir.file("capture.wav")});
        if (converted.status != 0) return "sox: " + converted.err;
        std::string words = run_program({"pocketsphinx_continuous", "-infile", dir.file("capture.wav"), "-logfn", "/dev/null"}).out;
        std::transform(words.begin(), words.end(), words.begin(), [](unsigned char c) { return std::tolower(c); });
        return words;
    }

    static int peak(const std::vector<int16_t>& samples) {
        int top = 0;
        for (int16_t s : samples) top = std::max(top, s < 0 ? -static_cast<int>(s) : static_cast<int>(s));
        return top;
    }

    TempDir dir;
    Spawned daemon{-1, -1, -1, -1};
};

TEST_F(Speechd, FindsTheModuleByItselfAndSpeaksTheWords) {
    const RunResult modules =
        run_program({"env", "SPEECHD_ADDRESS=unix_socket:" + dir.file("socket"), "timeout", "20", "spd-say", "-O"});
    EXPECT_NE(modules.out.find("\nsynth\n"), std::string::npos) << modules.out << modules.err;

    const RunResult said = say({}, "Hello world. Good morning.");
    ASSERT_EQ(said.status, 0) << said.err;
    const std::string words = heard();
    for (const char* word : {"hello", "world", "morning"}) {
        EXPECT_NE(words.find(word), std::string::npos) << word << " not in: " << words;
    }
}

// Texts that a shell would run if the module let them out of their quotes: each is spoken, and
// nothing it names is created.
TEST_F(Speechd, SpeaksShellTextAndRunsNone) {
    const std::string x = dir.file("x");
    std::filesystem::create_directories(x);
    const std::string texts[] = {
        "\"; touch " + x + "/pwned; $(touch " + x + "/pwned2) `touch " + x + "/pwned3` '",
        "Say $(touch " + x + "/pwned9) and `touch " + x + "/pwned10` now.",
        "It's done'; touch " + x + "/pwned4; echo '",
        "'\\'' ; touch " + x + "/pwned5 ; '\\''",
        // One line: the generic module of speech-dispatcher 0.11.4 now and then refuses a message
        // of several lines (301 ERROR CANT SPEAK, before it logs the data), and spd-say -w then
        // waits for it forever.
        "touch " + x + "/pwned6 & $RATE $PITCH $VOLUME ${HOME} \\$(touch " + x + "/pwned7) && || > " + x + "/pwned8",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const RunResult said = say({}, text);
        EXPECT_EQ(said.status, 0) << said.err;
        EXPECT_GT(spoken().size(), static_cast<std::size_t>(RATE)) << "less than a second of speech";
        EXPECT_GT(peak(spoken()), 1000);
    }
    std::vector<std::string> created;
    for (const auto& entry : std::filesystem::directory_iterator(x)) created.push_back(entry.path().string());
    EXPECT_TRUE(created.empty()) << created.front();
}

// speech-dispatcher's rate and volume reach the audio: the fastest rate is shorter than the
// slowest, the middle volume about half the loudest, the lowest a hundredth of it.
TEST_F(Speechd, FollowsRateAndVolume) {
    const std::string text = "Seven bright stars over the quiet harbour.";
    std::vector<int16_t> of[5];
    const std::vector<std::string> settings[5] = {{"-r", "-100"}, {"-r", "100"}, {"-i", "100"}, {"-i", "0"}, {"-i", "-100"}};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(say(settings[i], text).status, 0);
        of[i] = spoken();
    }
    ASSERT_GT(of[1].size(), 0u);
    EXPECT_GT(of[0].size(), 4 * of[1].size()) << "rate -100: " << of[0].size() << ", rate 100: " << of[1].size();
    ASSERT_GT(peak(of[2]), 1000);
    EXPECT_NEAR(static_cast<double>(peak(of[3])) / peak(of[2]), 0.5, 0.02);
    EXPECT_NEAR(static_cast<double>(peak(of[4])) / peak(of[2]), 0.01, 0.002);
}

}  // namespace
