// What the tests of sd_synth share: the module run on pipes as speech-dispatcher runs it, its
// answers read back line by line with each audio event decoded. Header only, since a test program
// is made of its directory's *_test.cpp files alone.
#pragma once

#include "support/support.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// build/sd_synth beside build/synth; "" when it was not built (no text front end).
std::string module_binary();

struct AudioEvent {
    int bits, channels, rate, declared, big_endian;  // -1 for a field that was missing
    std::size_t escapes;                             // escaped bytes in the data
    std::vector<int16_t> samples;
};

// One line of the module's output, or (audio true) one whole 705 event.
struct Answer {
    std::string line;
    bool audio;
    AudioEvent event;
};

// What a message gave, from 701 to its last event.
struct Spoken {
    std::vector<int16_t> samples;
    std::vector<AudioEvent> events;
    std::vector<std::string> marks;
    std::vector<std::size_t> mark_at;  // samples before each mark
    std::string end;                   // "702 END", "703 STOP" or "704 PAUSE"
};

class ModuleProcess {
public:
    explicit ModuleProcess(const std::vector<std::string>& args = {});
    ~ModuleProcess();
    ModuleProcess(const ModuleProcess&) = delete;
    ModuleProcess& operator=(const ModuleProcess&) = delete;

    void send(const std::string& text);
    // The next answer; false when none came within the time or the output ended.
    bool next(Answer* answer, int timeout_ms = 10000);
    // The next answer, which must be a line: its text, or "<timeout>" / "<audio>".
    std::string line(int timeout_ms = 10000);
    // INIT and AUDIO with their answers checked.
    void start();
    // Sends a message (SPEAK, CHAR, KEY or SOUND_ICON with its data) and collects what it gives.
    Spoken say(const std::string& command, const std::string& data);
    // SET with the lines ("rate=20\n..."), expecting the answer.
    void set(const std::string& lines, const std::string& expected = "203 OK SETTINGS RECEIVED");
    // Closes the module's input and waits: its exit status (128 + signal when killed).
    int finish();
    // Bytes read from the module's output so far.
    std::size_t bytes_read() const { return read_; }
    int output_fd() const { return child_.out; }

private:
    bool fill(int timeout_ms);
    Spawned child_;
    std::string buffer_;
    std::size_t read_ = 0;
    bool input_open_ = true;
    bool exited_ = false;
    int status_ = -1;
};

// A fresh module (its stream's history plays into the samples) that speaks one message.
Spoken speak_fresh(const std::string& command, const std::string& data, const std::string& settings = "");

// The longest run of samples quieter than the level.
std::size_t longest_quiet_run(const std::vector<int16_t>& samples, int level);
int peak(const std::vector<int16_t>& samples);

namespace module_support_detail {

constexpr char AUDIO_DATA[] = "705-AUDIO";

inline int field(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
        if (l.compare(0, 4 + name.size() + 1, "705-" + name + "=") == 0) return std::atoi(l.c_str() + 5 + name.size());
    return -1;
}

}  // namespace module_support_detail

inline std::string module_binary() {
    const std::string synth = SYNTH_BINARY;
    const std::string module = synth.substr(0, synth.rfind('/')) + "/sd_synth";
    return access(module.c_str(), X_OK) == 0 ? module : "";
}

inline ModuleProcess::ModuleProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv{module_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    signal(SIGPIPE, SIG_IGN);
    child_ = spawn(argv);
}

inline ModuleProcess::~ModuleProcess() {
    if (!exited_) {
        kill(child_.pid, SIGKILL);
        waitpid(child_.pid, nullptr, 0);
    }
    if (input_open_) close(child_.in);
    close(child_.out);
    close(child_.err);
}

inline void ModuleProcess::send(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(child_.in, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ADD_FAILURE() << "the module's input is closed";
            return;
        }
        at += static_cast<std::size_t>(n);
    }
}

inline bool ModuleProcess::fill(int timeout_ms) {
    pollfd p{child_.out, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) return false;
    char chunk[65536];
    const ssize_t n = read(child_.out, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    read_ += static_cast<std::size_t>(n);
    return true;
}

inline bool ModuleProcess::next(Answer* answer, int timeout_ms) {
    std::vector<std::string> lines;  // of an audio event being read
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) return false;
            continue;
        }
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (text.compare(0, 4, "705-") != 0 && text != "705 AUDIO") {
            EXPECT_TRUE(lines.empty()) << "an audio event cut by: " << text;
            *answer = Answer{text, false, {}};
            return true;
        }
        if (text != "705 AUDIO") {
            lines.push_back(text);
            continue;
        }
        AudioEvent e{module_support_detail::field(lines, "bits"),
                     module_support_detail::field(lines, "num_channels"),
                     module_support_detail::field(lines, "sample_rate"),
                     module_support_detail::field(lines, "num_samples"),
                     module_support_detail::field(lines, "big_endian"),
                     0,
                     {}};
        std::string data;
        bool found = false;
        for (const std::string& l : lines) {
            if (l.compare(0, sizeof module_support_detail::AUDIO_DATA - 1, module_support_detail::AUDIO_DATA) != 0 ||
                l.size() < sizeof module_support_detail::AUDIO_DATA ||
                l[sizeof module_support_detail::AUDIO_DATA - 1] != '\0')
                continue;
            found = true;
            for (std::size_t i = sizeof module_support_detail::AUDIO_DATA; i < l.size(); ++i) {
                if (l[i] == 0x7D && i + 1 < l.size()) {
                    data += static_cast<char>(l[++i] ^ 0x20);
                    ++e.escapes;
                } else {
                    data += l[i];
                }
            }
        }
        EXPECT_TRUE(found) << "an audio event without its 705-AUDIO line";
        EXPECT_EQ(data.size() % 2, 0u);
        e.samples.resize(data.size() / 2);
        std::memcpy(e.samples.data(), data.data(), e.samples.size() * 2);  // in the host's order, as it says
        *answer = Answer{"", true, e};
        return true;
    }
}

inline std::string ModuleProcess::line(int timeout_ms) {
    Answer a;
    if (!next(&a, timeout_ms)) return "<timeout>";
    return a.audio ? "<audio>" : a.line;
}

inline void ModuleProcess::start() {
    send("INIT\n");
    ASSERT_EQ(line(), "299-sd_synth: voice kal16 loaded");
    ASSERT_EQ(line(), "299 OK LOADED SUCCESSFULLY");
    send("AUDIO\naudio_output_method=server\n.\n");
    ASSERT_EQ(line(), "207 OK RECEIVING AUDIO SETTINGS");
    ASSERT_EQ(line(), "203 OK AUDIO INITIALIZED");
}

inline void ModuleProcess::set(const std::string& lines, const std::string& expected) {
    send("SET\n" + lines + ".\n");
    EXPECT_EQ(line(), "203 OK RECEIVING SETTINGS");
    EXPECT_EQ(line(), expected) << lines;
}

inline Spoken ModuleProcess::say(const std::string& command, const std::string& data) {
    Spoken s;
    send(command + "\n" + data + "\n.\n");
    EXPECT_EQ(line(), "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(line(), "200 OK SPEAKING");
    EXPECT_EQ(line(), "701 BEGIN");
    Answer a;
    while (next(&a, 30000)) {
        if (a.audio) {
            s.samples.insert(s.samples.end(), a.event.samples.begin(), a.event.samples.end());
            s.events.push_back(std::move(a.event));
        } else if (a.line.compare(0, 4, "700-") == 0) {
            s.marks.push_back(a.line.substr(4));
            s.mark_at.push_back(s.samples.size());
            EXPECT_EQ(line(), "700 INDEX MARK");
        } else {
            s.end = a.line;
            EXPECT_TRUE(a.line == "702 END" || a.line == "703 STOP" || a.line == "704 PAUSE") << a.line;
            return s;
        }
    }
    ADD_FAILURE() << "no end of the message " << data;
    return s;
}

inline int ModuleProcess::finish() {
    if (input_open_) close(child_.in);
    input_open_ = false;
    if (!exited_) {
        // Whatever it still writes is read away, so that it never waits on a full pipe.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const pid_t done = waitpid(child_.pid, &status_, WNOHANG);
            if (done == child_.pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child_.pid, SIGKILL);
                waitpid(child_.pid, &status_, 0);
                break;
            }
            if (!fill(20)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        exited_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

inline Spoken speak_fresh(const std::string& command, const std::string& data, const std::string& settings) {
    ModuleProcess module;
    module.start();
    if (!settings.empty()) module.set(settings);
    Spoken s = module.say(command, data);
    module.send("QUIT\n");
    EXPECT_EQ(module.line(), "210 OK QUIT");
    EXPECT_EQ(module.finish(), 0);
    return s;
}

inline std::size_t longest_quiet_run(const std::vector<int16_t>& samples, int level) {
    std::size_t longest = 0, run = 0;
    for (int16_t s : samples) {
        run = (s < 0 ? -s : s) < level ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return longest;
}

inline int peak(const std::vector<int16_t>& samples) {
    int top = 0;
    for (int16_t s : samples) top = std::max(top, s < 0 ? -static_cast<int>(s) : static_cast<int>(s));
    return top;
}
