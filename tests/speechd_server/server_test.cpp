// sd_synth under a real speech-dispatcher: a private server (its own configuration, modules
// directory, socket, pid file and logs, never the system's) starts the built module as "synth" and
// plays its audio itself. There is no sound card here: the server plays to a private PulseAudio
// server's null sink, which takes the audio at the pace of real time as a card would, and parec
// records that sink's monitor into a file. (ALSA's null device takes any amount of audio at once,
// into a buffer that the server never sizes, so a stop there silences nothing.)
#include "speechd/module_support.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;
const std::string PYTHON = "/usr/bin/python3";  // the one python3-speechd is installed for
constexpr int RATE = 16000;

bool command_exists(const std::string& command) {
    return run_program({"sh", "-c", "command -v \"$0\" >/dev/null", command}).status == 0;
}

// Speaks SSML through python3-speechd and prints the events it is told of, in order: "begin",
// the index marks' names, "end" or "cancel". With a stop time, stops the message that long after
// its beginning and prints the seconds from the stop to the cancel event.
const char CLIENT[] = R"(import sys, threading, time
import speechd
text, stop_after = sys.argv[1], float(sys.argv[2])
client = speechd.SSIPClient("synth-test", autospawn=False)
client.set_output_module("synth")
client.set_data_mode(speechd.DataMode.SSML)
began, done, events = threading.Event(), threading.Event(), []
names = {speechd.CallbackType.BEGIN: "begin", speechd.CallbackType.END: "end", speechd.CallbackType.CANCEL: "cancel"}
def heard(kind, index_mark=None):
    events.append(index_mark if kind == speechd.CallbackType.INDEX_MARK else names.get(kind, kind))
    if kind == speechd.CallbackType.BEGIN:
        began.set()
    if kind in (speechd.CallbackType.END, speechd.CallbackType.CANCEL):
        done.set()
client.speak(text, callback=heard, event_types=(speechd.CallbackType.BEGIN, speechd.CallbackType.INDEX_MARK,
                                               speechd.CallbackType.END, speechd.CallbackType.CANCEL))
if stop_after > 0:
    began.wait(20)
    time.sleep(stop_after)
    stopped = time.monotonic()
    client.stop()
    done.wait(20)
    print("stopped %.3f" % (time.monotonic() - stopped))
done.wait(60)
print(" ".join(events))
client.close()
)";

// The words that pocketsphinx hears in the raw audio, scored against the text by tools/measure/wer.py.
const char SCORER[] = R"(import sys, wave
sys.path.insert(0, sys.argv[1])
import wer
raw, wav, reference = sys.argv[2], sys.argv[3], sys.argv[4]
w = wave.open(wav, "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(open(raw, "rb").read())
w.close()
heard = wer.recognize(wav)
print(wer.edit_distance(wer.words(reference), wer.words(heard)))
print(heard)
)";

constexpr int AUDIBLE = 100;

class SpeechdServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (module_binary().empty()) GTEST_SKIP() << "sd_synth is not built (the library has no text input)";
        for (const char* command : {"speech-dispatcher", "spd-say", "pulseaudio", "parec"})
            if (!command_exists(command)) GTEST_SKIP() << command << " is not installed";
        if (run_program({PYTHON, "-c", "pass"}).status != 0) GTEST_SKIP() << PYTHON << " is not installed";

        for (const char* sub : {"conf/modules", "modules", "home", "run", "log"})
            std::filesystem::create_directories(dir.file(sub));
        pulse = spawn(
            {"sh", "-c",
             "exec env HOME=\"$0\" XDG_RUNTIME_DIR=\"$1\" pulseaudio --daemonize=no -n --exit-idle-time=-1 "
             "--disable-shm=yes --use-pid-file=no -L \"module-null-sink sink_name=capture rate=16000 channels=1\" "
             "-L \"module-native-protocol-unix socket=$2 auth-anonymous=1\" >\"$3\" 2>&1",
             dir.file("home"), dir.file("run"), dir.file("pulse.sock"), dir.file("log/pulse")});
        ASSERT_TRUE(wait_for(dir.file("pulse.sock"))) << read_file(dir.file("log/pulse"));
        recorder = spawn({"sh", "-c",
                          "exec parec -s \"unix:$0\" -d capture.monitor --format=s16le --rate=16000 --channels=1 "
                          "--latency-msec=20 >\"$1\" 2>\"$2\"",
                          dir.file("pulse.sock"), dir.file("played.raw"), dir.file("log/parec")});

        // The modules directory holds the module alone, so the server starts no other.
        std::filesystem::create_symlink(module_binary(), dir.file("modules/sd_synth"));
        dir.write("conf/speechd.conf",
                  "LogLevel 3\nDefaultVolume 100\nAudioOutputMethod \"pulse\"\n"
                  "AudioPulseDevice \"capture\"\n");
        dir.write("conf/modules/synth.conf",
                  read_file(SOURCE + "/speechd/synth-native.conf") + "SynthVoiceDirectory \"" + voices() + "\"\n");
        daemon =
            spawn({"sh", "-c",
                   "exec env HOME=\"$5\" PULSE_SERVER=\"unix:$6\" speech-dispatcher -s -C \"$0\" -m \"$4\" -S \"$1\" "
                   "-P \"$2\" -L \"$3\" -t 60 >\"$3/out\" 2>&1",
                   dir.file("conf"), dir.file("socket"), dir.file("pid"), dir.file("log"), dir.file("modules"),
                   dir.file("home"), dir.file("pulse.sock")});
        ASSERT_TRUE(wait_for(dir.file("socket"))) << read_file(dir.file("log/out"));
        // The server's first stream to the sound server takes a while to open: not in a test's time.
        ASSERT_EQ(say({"-w"}, "Ready.").status, 0) << read_file(dir.file("log/speech-dispatcher.log"));
        start = played(0).size() > 0 ? recorded().size() : 0;
        ASSERT_GT(start, 0u) << "nothing was recorded";
    }

    void TearDown() override {
        for (Spawned* child : {&daemon, &recorder, &pulse}) end(child);
    }

    // The module's voice directory.
    virtual std::string voices() { return SOURCE + "/voices"; }

    static bool wait_for(const std::string& path) {
        for (int tries = 0; tries < 100 && !std::filesystem::exists(path); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::filesystem::exists(path);
    }

    // A child that does not end on SIGTERM within five seconds is killed.
    static void end(Spawned* child) {
        if (child->pid <= 0) return;
        kill(child->pid, SIGTERM);
        bool ended = false;
        for (int tries = 0; tries < 50 && !ended; ++tries) {
            ended = waitpid(child->pid, nullptr, WNOHANG) == child->pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            kill(child->pid, SIGKILL);
            waitpid(child->pid, nullptr, 0);
        }
        for (int fd : {child->in, child->out, child->err}) close(fd);
        child->pid = -1;
    }

    std::string address() const { return "SPEECHD_ADDRESS=unix_socket:" + dir.file("socket"); }

    // spd-say through the private server; a module that never answers would leave it waiting, so
    // a timeout ends it.
    RunResult say(const std::vector<std::string>& options, const std::string& text) {
        std::vector<std::string> argv{"env", address(), "timeout", "30", "spd-say", "-o", "synth"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("--");
        argv.push_back(text);
        return run_program(argv);
    }

    RunResult client(const std::string& text, double stop_after = 0.0) {
        return run_program({"env", address(), "timeout", "60", PYTHON, dir.write("client.py", CLIENT), text,
                            std::to_string(stop_after)});
    }

    // The recording so far (16-bit little-endian, 16 kHz, mono), silence and all.
    std::vector<int16_t> recorded() const {
        const std::string raw = read_file(dir.file("played.raw"));
        std::vector<int16_t> samples(raw.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
        return samples;
    }

    // What was played since `from` (samples of the recording), from its first audible sample to its
    // last, once a second of silence has followed it; written to played.wav's raw twin for the
    // recognizer.
    std::vector<int16_t> played(std::size_t from) const {
        auto audible = [](int16_t s) { return (s < 0 ? -s : s) >= AUDIBLE; };
        // The monitor of an idle sink records nothing: the end is a second of silence, or no growth.
        std::vector<int16_t> all;
        std::size_t last_size = 0;
        for (int tries = 0, still = 0; tries < 300 && still < 8; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            all = recorded();
            still = all.size() == last_size ? still + 1 : 0;
            last_size = all.size();
            if (all.size() <= from) continue;
            const auto last = std::find_if(all.rbegin(), all.rend() - static_cast<long>(from), audible);
            if (last != all.rend() - static_cast<long>(from) && last - all.rbegin() > RATE) break;
        }
        if (all.size() < from) return {};
        const auto first = std::find_if(all.begin() + static_cast<long>(from), all.end(), audible);
        const auto last = std::find_if(all.rbegin(), std::make_reverse_iterator(first), audible).base();
        std::vector<int16_t> span(first, std::max(first, last));
        std::string raw(span.size() * 2, '\0');
        for (std::size_t i = 0; i < span.size(); ++i) {
            raw[2 * i] = static_cast<char>(static_cast<uint16_t>(span[i]) & 0xFF);
            raw[2 * i + 1] = static_cast<char>(static_cast<uint16_t>(span[i]) >> 8);
        }
        dir.write("span.raw", raw);
        return span;
    }

    // Word errors of the recognizer on what played() returned last, and what it heard; -1 without
    // pocketsphinx.
    int word_errors(const std::string& reference, std::string* heard) const {
        if (!command_exists("pocketsphinx_continuous")) return -1;
        const RunResult scored = run_program({PYTHON, dir.write("score.py", SCORER), SOURCE + "/tools/measure",
                                              dir.file("span.raw"), dir.file("played.wav"), reference});
        EXPECT_EQ(scored.status, 0) << scored.err;
        std::istringstream lines(scored.out);
        int errors = -1;
        lines >> errors;
        std::getline(lines, *heard);
        std::getline(lines, *heard);
        return errors;
    }

    TempDir dir;
    std::size_t start = 0;  // of the recording, after the first message
    Spawned pulse{-1, -1, -1, -1};
    Spawned recorder{-1, -1, -1, -1};
    Spawned daemon{-1, -1, -1, -1};
};

TEST_F(SpeechdServer, ListsItsVoiceAndSpeaksRecognizableWords) {
    const RunResult modules = run_program({"env", address(), "timeout", "20", "spd-say", "-O"});
    EXPECT_NE(modules.out.find("\nsynth\n"), std::string::npos) << modules.out << modules.err;
    const RunResult voices = run_program({"env", address(), "timeout", "20", "spd-say", "-o", "synth", "-L"});
    std::istringstream listed(voices.out);
    std::string line;
    bool found = false;
    while (std::getline(listed, line)) {
        std::istringstream fields(line);
        std::string name, language, variant;
        fields >> name >> language >> variant;
        found = found || (name == "kal16" && language == "en" && variant == "none");
    }
    EXPECT_TRUE(found) << voices.out << voices.err;

    const std::string sentence = "The quick brown fox jumps over the lazy dog.";
    const RunResult said = say({"-w"}, sentence);
    ASSERT_EQ(said.status, 0) << said.err << read_file(dir.file("log/speech-dispatcher.log"));
    const std::vector<int16_t> samples = played(start);
    EXPECT_GT(samples.size(), static_cast<std::size_t>(RATE)) << "less than a second played";
    EXPECT_GT(peak(samples), 2000);
    std::string heard;
    const int errors = word_errors(sentence, &heard);
    if (errors < 0) GTEST_SKIP() << "pocketsphinx is not installed: the words were not checked";
    // The recognizer's words for one sentence move with the capture: with the default voice 1 run
    // in 8 heard "a quick brown fox jumped over the lazy about" (3 errors), the others at most 2. A
    // broken path is heard as noise, most words wrong.
    EXPECT_LE(errors, 3) << "heard: " << heard;
}

TEST_F(SpeechdServer, ReportsIndexMarksInOrder) {
    if (run_program({PYTHON, "-c", "import speechd"}).status != 0) GTEST_SKIP() << "python3-speechd is not installed";
    const RunResult heard = client(
        "<speak>One <mark name=\"m1\"/>two <mark name=\"m2\"/>three. Four "
        "<mark name=\"m3\"/>five.\nSix <mark name=\"m4\"/>seven.</speak>");
    ASSERT_EQ(heard.status, 0) << heard.err;
    EXPECT_EQ(heard.out, "begin m1 m2 m3 m4 end\n");
}

TEST_F(SpeechdServer, AStopSilencesALongMessage) {
    if (run_program({PYTHON, "-c", "import speechd"}).status != 0) GTEST_SKIP() << "python3-speechd is not installed";
    std::string text = "<speak>";
    for (int i = 0; i < 40; ++i) text += "This is sentence number " + std::to_string(i) + " of a long message. ";
    text += "</speak>";
    const std::size_t whole = speak_fresh("SPEAK", text).samples.size();
    const RunResult stopped = client(text, 1.5);
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.out.compare(0, 8, "stopped "), 0) << stopped.out;
    EXPECT_NE(stopped.out.find("\nbegin cancel\n"), std::string::npos) << stopped.out;
    RecordProperty("stop_to_cancel_s", stopped.out.substr(8, stopped.out.find('\n') - 8));
    // A second and a half played, and what the sink held, of a message of two minutes.
    const std::vector<int16_t> before = played(start);
    EXPECT_GT(before.size(), static_cast<std::size_t>(RATE)) << "the message did not play before the stop";
    EXPECT_LT(before.size(), static_cast<std::size_t>(3 * RATE)) << "of " << whole << ": it played on after the stop";
    // The module speaks the next message.
    const std::size_t mark = recorded().size();
    ASSERT_EQ(say({"-w"}, "Hello again.").status, 0);
    const std::vector<int16_t> next = played(mark);
    EXPECT_GT(next.size(), static_cast<std::size_t>(RATE / 2));
    EXPECT_LT(next.size(), static_cast<std::size_t>(2 * RATE)) << "the stopped message came back";
}

TEST_F(SpeechdServer, SpeaksAMessageOfManyLinesWhole) {
    const std::string text = "Hello world.\nGood morning to you\nand the quick brown fox\njumps over the lazy dog.";
    const RunResult said = say({"-w"}, text);
    ASSERT_EQ(said.status, 0) << said.err;
    const std::vector<int16_t> samples = played(start);
    // The module alone on pipes speaks the same lines at about that length.
    const Spoken alone = speak_fresh("SPEAK", "<speak>" + text + "</speak>");
    EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(alone.samples.size()),
                0.1 * static_cast<double>(alone.samples.size()));
    std::string heard;
    const int errors = word_errors(text, &heard);
    if (errors < 0) GTEST_SKIP() << "pocketsphinx is not installed: the words were not checked";
    EXPECT_LE(errors, 4) << "heard: " << heard;
    for (const char* word : {"hello", "morning", "fox", "dog"}) EXPECT_NE(heard.find(word), std::string::npos) << heard;
}

// The voices converted from every installed Festival voice, each with its description, beside
// the bundled one, and a sentence in each language.
class SpeechdServerVoices : public SpeechdServer {
protected:
    void SetUp() override {
#if SYNTH_SANITIZED
        GTEST_SKIP() << "the voices' conversion is too slow under the sanitizers";
#endif
        if (module_binary().empty()) GTEST_SKIP() << "sd_synth is not built (the library has no text input)";
        const std::string build = std::string(SYNTH_BINARY).substr(0, std::string(SYNTH_BINARY).rfind('/'));
        std::filesystem::create_directories(dir.file("voices"));
        for (const char* file : {"kal16.db", "kal16.voice"})
            std::filesystem::create_symlink(SOURCE + "/voices/" + file, dir.file(std::string("voices/") + file));
        const RunResult built = run_program({"env", "VOICEBUILDER=" + build + "/voicebuilder",
                                             SOURCE + "/tools/voices/build.sh", dir.file("voices")});
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        SpeechdServer::SetUp();
    }
    std::string voices() override { return dir.file("voices"); }
};

// Every voice whose language the library speaks is listed with its language and speaks a sentence
// of it through the server; the others (no front end of theirs in this build) are not listed.
TEST_F(SpeechdServerVoices, ListsEveryVoiceAndEachSpeaksItsLanguage) {
    const std::map<std::string, std::string> sentences = {
        {"en", "The little boat drifted slowly toward the rocky shore."},
        {"it", "Il treno parte alle otto del mattino."},
        {"fi", "Juna l\u00e4htee Helsingist\u00e4 kello kahdeksan aamulla."},
        {"cs", "Vlak do Prahy odj\u00ed\u017ed\u00ed v osm hodin r\u00e1no."},
    };
    // What the library speaks, as text2pho tells it: the voices with a native front end.
    std::set<std::string> native;
#ifdef SYNTH_TEXT2PHO
    std::istringstream table(run_program({SYNTH_TEXT2PHO, "--list-voices"}).out);
#else
    std::istringstream table("");
#endif
    for (std::string line; std::getline(table, line);)
        if (line.find("native front end") != std::string::npos) native.insert(line.substr(0, line.find(' ')));
    const RunResult voices = run_program({"env", address(), "timeout", "20", "spd-say", "-o", "synth", "-L"});
    std::istringstream listed(voices.out);
    std::map<std::string, std::string> language_of;
    for (std::string line; std::getline(listed, line);) {
        std::istringstream fields(line);
        std::string name, language, variant;
        if (fields >> name >> language >> variant && name != "NAME") language_of[name] = language;
    }
    EXPECT_EQ(language_of["kal16"], "en") << voices.out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("voices"))) {
        const std::string file = entry.path().filename().string();
        if (file.size() < 4 || file.compare(file.size() - 3, 3, ".db") != 0 || file == "kal16.db") continue;
        const std::string name = file.substr(0, file.size() - 3);
        SCOPED_TRACE(name);
        if (native.count(name) == 0) {
            EXPECT_EQ(language_of.count(name), 0u) << "listed without a front end in this build";
            continue;
        }
        ASSERT_EQ(language_of.count(name), 1u) << voices.out;
        ASSERT_EQ(sentences.count(language_of[name]), 1u) << language_of[name];
        const std::size_t mark = recorded().size();
        const RunResult said = say({"-w", "-y", name}, sentences.at(language_of[name]));
        ASSERT_EQ(said.status, 0) << said.err;
        const std::vector<int16_t> samples = played(mark);
        EXPECT_GT(samples.size(), static_cast<std::size_t>(RATE)) << "less than a second played";
        EXPECT_GT(peak(samples), 2000);
    }
}

}  // namespace
