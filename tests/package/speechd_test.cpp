// speech-dispatcher speaks through the installed module: a private daemon (its own configuration,
// socket, pid file and logs, never the system's) starts sd_synth of a staged install with the
// synth.conf installed beside it, and plays the audio it gets from the module itself, to an ALSA
// device of its own that writes what it is given into a file.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;
constexpr int RATE = 16000;  // the voice's, which the server plays as it is: 16-bit mono samples

// build/sd_synth beside build/synth; "" when it was not built (the library has no text input).
std::string module_program() {
    const std::string synth = SYNTH_BINARY;
    const std::string module = synth.substr(0, synth.rfind('/')) + "/sd_synth";
    return std::filesystem::exists(module) ? module : "";
}

class Speechd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing =
            missing_command({"make", "speech-dispatcher", "spd-say", "sox", "pocketsphinx_continuous"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        if (module_program().empty()) GTEST_SKIP() << "sd_synth is not built (the library has no text input)";

        const RunResult installed =
            run_program({"make", "-s", "-C", SOURCE, "-o", "all", "install", "DESTDIR=" + dir.file("root"), "PREFIX=/usr",
                         std::string("SYNTH_PROGRAM=") + SYNTH_BINARY, std::string("SYNTH_LIBRARY=") + SYNTH_LIBRARY,
                         "SD_SYNTH_PROGRAM=" + module_program(), "VOICE_BUILDER=/nonexistent",
                         "BUILT_VOICES=/nonexistent", "TEXT2PHO_PROGRAM=/nonexistent"});
        ASSERT_EQ(installed.status, 0) << installed.err;

        // The daemon's configuration is the system's as far as the module goes: the installed
        // synth.conf (unpaced, below), and the volume of Debian's speechd.conf. Its ALSA device keeps the
        // samples it plays, as a card would sound them.
        std::filesystem::create_directories(dir.file("conf/modules"));
        std::filesystem::create_directories(dir.file("home"));
        std::filesystem::create_directories(dir.file("log"));
        dir.write("conf/speechd.conf", "LogLevel 3\nDefaultVolume 100\nAudioOutputMethod \"alsa\"\n"
                                       "AudioALSADevice \"capture\"\n");
        // The file device takes audio at once, so the module's pacing to real time (tested with the
        // module alone and under a server that plays in real time) would only make these tests slow.
        dir.write("conf/modules/synth.conf",
                  read_file(dir.file("root/etc/speech-dispatcher/modules/synth.conf")) + "SynthAudioLead 0\n");
        dir.write("home/.asoundrc", "pcm.capture {\n    type file\n    slave.pcm \"null\"\n    file \"" +
                                        dir.file("played.raw") + "\"\n    format \"raw\"\n}\n");

        // The staged module in its staged modules directory, the only one the daemon looks in; it
        // finds the staged library through LD_LIBRARY_PATH (installed, through the loader's own
        // directories) and the voice beside its own prefix.
        daemon = spawn({"sh", "-c",
                        "exec env HOME=\"$5\" LD_LIBRARY_PATH=\"$6\" speech-dispatcher -s -C \"$0\" -m \"$4\" -S \"$1\" "
                        "-P \"$2\" -L \"$3\" -t 60 >\"$3/out\" 2>&1",
                        dir.file("conf"), dir.file("socket"), dir.file("pid"), dir.file("log"),
                        dir.file("root/usr/lib/speech-dispatcher-modules"), dir.file("home"), dir.file("root/usr/lib")},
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

    std::string address() const { return "SPEECHD_ADDRESS=unix_socket:" + dir.file("socket"); }

    // spd-say through the private daemon with the module synth; it waits until the message has
    // been spoken. A module that fails to start would leave it waiting: the timeout ends it.
    // What the daemon played of the message is in `last` then.
    RunResult say(const std::vector<std::string>& options, const std::string& text) {
        const std::size_t before = played().size();
        std::vector<std::string> argv{"env", address(), "timeout", "20", "spd-say", "-w", "-o", "synth"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("--");
        argv.push_back(text);
        const RunResult said = run_program(argv);
        // The device takes the audio at once; what the daemon still writes shows within a moment.
        std::vector<int16_t> all = played();
        for (int still = 0, tries = 0; still < 3 && tries < 50; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::vector<int16_t> now = played();
            still = now.size() == all.size() ? still + 1 : 0;
            all = now;
        }
        last.assign(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
        return said;
    }

    // Every sample played so far (16-bit little-endian, mono).
    std::vector<int16_t> played() const {
        const std::string raw = read_file(dir.file("played.raw"));
        std::vector<int16_t> samples(raw.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] =
                static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
        }
        return samples;
    }

    // What the recognizer hears in the last message's audio, in lower case.
    std::string heard() const {
        std::string raw(last.size() * 2, '\0');
        for (std::size_t i = 0; i < last.size(); ++i) {
            raw[2 * i] = static_cast<char>(static_cast<uint16_t>(last[i]) & 0xFF);
            raw[2 * i + 1] = static_cast<char>(static_cast<uint16_t>(last[i]) >> 8);
        }
        const RunResult converted = run_program({"sox", "-t", "raw", "-r", std::to_string(RATE), "-e", "signed", "-b", "16",
                                                 "-c", "1", dir.write("last.raw", raw), dir.file("last.wav")});
        if (converted.status != 0) return "sox: " + converted.err;
        std::string words = run_program({"pocketsphinx_continuous", "-infile", dir.file("last.wav"), "-logfn", "/dev/null"}).out;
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
    std::vector<int16_t> last;  // what the daemon played of the last message said
};

TEST_F(Speechd, FindsTheModuleByItselfAndSpeaksTheWords) {
    const RunResult modules = run_program({"env", address(), "timeout", "20", "spd-say", "-O"});
    EXPECT_NE(modules.out.find("\nsynth\n"), std::string::npos) << modules.out << modules.err;
    const RunResult voices = run_program({"env", address(), "timeout", "20", "spd-say", "-o", "synth", "-L"});
    std::istringstream listed(voices.out);
    bool found = false;
    for (std::string line; std::getline(listed, line);) {
        std::istringstream fields(line);
        std::string name, language, variant;
        fields >> name >> language >> variant;
        found = found || (name == "kal16" && language == "en" && variant == "none");
    }
    EXPECT_TRUE(found) << voices.out << voices.err;

    const RunResult said = say({}, "Hello world. Good morning.");
    ASSERT_EQ(said.status, 0) << said.err << read_file(dir.file("log/speech-dispatcher.log"));
    EXPECT_GT(last.size(), static_cast<std::size_t>(RATE)) << "less than a second played";
    const std::string words = heard();
    for (const char* word : {"hello", "world", "morning"}) {
        EXPECT_NE(words.find(word), std::string::npos) << word << " not in: " << words;
    }
}

// Texts that a shell would run: each is spoken, and nothing it names is created.
TEST_F(Speechd, SpeaksShellTextAndRunsNone) {
    const std::string x = dir.file("x");
    std::filesystem::create_directories(x);
    const std::string texts[] = {
        "\"; touch " + x + "/pwned; $(touch " + x + "/pwned2) `touch " + x + "/pwned3` '",
        "Say $(touch " + x + "/pwned9) and `touch " + x + "/pwned10` now.",
        "It's done'; touch " + x + "/pwned4; echo '",
        "'\\'' ; touch " + x + "/pwned5 ; '\\''",
        "touch " + x + "/pwned6 & $RATE $PITCH $VOLUME ${HOME} \\$(touch " + x + "/pwned7) && || > " + x + "/pwned8",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const RunResult said = say({}, text);
        EXPECT_EQ(said.status, 0) << said.err;
        EXPECT_GT(last.size(), static_cast<std::size_t>(RATE)) << "less than a second of speech";
        EXPECT_GT(peak(last), 1000);
    }
    std::vector<std::string> created;
    for (const auto& entry : std::filesystem::directory_iterator(x)) created.push_back(entry.path().string());
    EXPECT_TRUE(created.empty()) << created.front();
}

// speech-dispatcher's rate and volume reach the audio: rate -100 is half the voice's speed and 100
// five times it; volume 0 is a tenth of the full level in power (a factor of 10^-0.5), -100 a tenth
// in amplitude. The module trims each message's silence, so lengths compare as speech alone.
TEST_F(Speechd, FollowsRateAndVolume) {
    const std::string text = "Seven bright stars over the quiet harbour.";
    const struct Setting {
        std::vector<std::string> options;
        double length, level;  // against the defaults; a level of 0 is not compared (the rate moves the peaks)
    } settings[] = {{{"-r", "-100"}, 2.0, 0.0},
                    {{"-r", "100"}, 0.2, 0.0},
                    {{"-i", "0"}, 1.0, 0.3162},
                    {{"-i", "-100"}, 1.0, 0.1}};
    ASSERT_EQ(say({}, text).status, 0);
    const std::vector<int16_t> normal = last;
    ASSERT_GT(normal.size(), static_cast<std::size_t>(RATE));
    ASSERT_GT(peak(normal), 10000) << "the defaults are not the full level";
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.options[0] + " " + s.options[1]);
        ASSERT_EQ(say(s.options, text).status, 0);
        EXPECT_NEAR(static_cast<double>(last.size()) / static_cast<double>(normal.size()), s.length, 0.05 * s.length);
        if (s.level > 0.0) {
            EXPECT_NEAR(static_cast<double>(peak(last)) / peak(normal), s.level, 0.02 * s.level);
        }
    }
}

}  // namespace
