// The whole program on generated voices: the run sequence's outputs and failures, the filter use
// with real pipes, the reset signal, and outputs that cannot take the samples.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dbwriter/dbwriter.h"
#include "support/fixtures.h"
#include "support/support.h"

namespace {

constexpr int RATE = 16000;
constexpr int PERIOD = 80;  // default pitch 200 Hz
constexpr int HALF = 5;     // frames per half diphone

// One stored period of a phoneme: a sawtooth for "a", a decaying pulse for "b", zeros for silence.
std::vector<int16_t> period_of(const std::string& name) {
    std::vector<int16_t> period(PERIOD, 0);
    for (int i = 0; i < PERIOD; ++i) {
        if (name == "a") period[static_cast<std::size_t>(i)] = static_cast<int16_t>(4000 - 100 * i);
        if (name == "b") period[static_cast<std::size_t>(i)] = static_cast<int16_t>(i < 10 ? 6000 - 600 * i : 0);
    }
    return period;
}

dbwriter::DiphoneEntry diphone(const std::string& left, const std::string& right) {
    dbwriter::DiphoneEntry d;
    d.left = left;
    d.right = right;
    d.boundary = HALF * PERIOD;
    for (int i = 0; i < 2 * HALF; ++i) {
        const std::string& name = i < HALF ? left : right;
        d.codes.push_back(name == "_" ? 0 : 2);
    }
    // Silence halves are unvoiced: an extra stored period after the last frame or before a voiced one.
    auto add = [&](const std::string& name) {
        std::vector<int16_t> p = period_of(name);
        d.samples.insert(d.samples.end(), p.begin(), p.end());
    };
    for (std::size_t i = 0; i < d.codes.size(); ++i) {
        const std::string& name = static_cast<int>(i) < HALF ? left : right;
        if (i > 0 && (d.codes[i] & 2) && !(d.codes[i - 1] & 2)) add(name);
        add(name);
    }
    if (!(d.codes.back() & 2)) add(right);
    return d;
}

// Every diphone of "_ a b", the silence last so that it is the database's silence phoneme.
std::string write_voice(const TempDir& dir) {
    dbwriter::Description db;
    db.sample_rate = RATE;
    db.period_length = PERIOD;
    for (const char* left : {"a", "b", "_"})
        for (const char* right : {"a", "b", "_"}) db.diphones.push_back(diphone(left, right));
    db.info = {"test voice", "second string"};
    db.info_last_without_nul = true;  // as voices end: the last string runs to the end of the file
    std::string path = dir.file("voice.db");
    dbwriter::write_database(path, db);
    return path;
}

const char* const FIRST = "_ 50\na 120 (0,110) (100,100)\nb 100 (50,120)\n_ 50\n";
const char* const SECOND = "a 80 (0,130)\nb 80\n_ 40\n";
const char* const THIRD = "b 60 (0,100)\na 90 (50,105)\n";

std::string wav_header(uint32_t samples, uint32_t rate) {
    return "RIFF" + le32(2 * samples + 36) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) +
           le32(rate) + le32(2 * rate) + std::string("\x02\x00\x10\x00", 4) + "data" + le32(2 * samples);
}

std::string swap_bytes(std::string samples) {
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
    return samples;
}

// Audio compared byte for byte, reported by size and first difference rather than dumped whole.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first difference at byte " << at;
}

class RunSequence : public ::testing::Test {
protected:
    void SetUp() override {
        voice = write_voice(dir);
        first = dir.write("first.pho", FIRST);
        second = dir.write("second.pho", SECOND);
        third = dir.write("third.pho", THIRD);
    }
    // The raw samples of one run, written to a file.
    std::string samples_of(const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.push_back(dir.file("reference.raw"));
        RunResult r = run(all);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(dir.file("reference.raw"));
    }
    TempDir dir;
    std::string voice, first, second, third;
};

TEST_F(RunSequence, InfoWithDatabaseAlonePrintsTheStringsThenNotEnoughArguments) {
    RunResult r = run({"-i", voice});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "\ntest voice\n\nsecond string\n");
    EXPECT_EQ(r.err, "Not enough arguments, try -h for help\n");
}

TEST_F(RunSequence, StandardOutputGetsNoRewrittenHeader) {
    std::string samples = samples_of({voice, first});
    ASSERT_GT(samples.size(), 1000u);
    RunResult raw = run({voice, first, "-"});
    EXPECT_EQ(raw.status, 0);
    EXPECT_TRUE(same_bytes(raw.out, samples));
    RunResult wav = run({voice, first, "-.wav"});
    EXPECT_EQ(wav.status, 0);
    EXPECT_TRUE(same_bytes(wav.out, wav_header(0, RATE) + samples));

    std::string named = dir.file("named.wav");
    ASSERT_EQ(run({voice, first, named}).status, 0);
    EXPECT_TRUE(same_bytes(read_file(named), wav_header(static_cast<uint32_t>(samples.size() / 2), RATE) + samples));
}

TEST_F(RunSequence, TwoFilesFollowEachOtherInOneAuFile) {
    std::string alone = samples_of({voice, first});
    std::string both = samples_of({voice, first, second});
    ASSERT_GT(both.size(), alone.size());
    EXPECT_TRUE(same_bytes(both.substr(0, alone.size()), alone));

    std::string au = dir.file("both.au");
    ASSERT_EQ(run({voice, first, second, au}).status, 0);
    std::string file = read_file(au);
    EXPECT_EQ(file.substr(0, 28), ".snd" + be32(28) + be32(static_cast<uint32_t>(both.size())) + be32(3) +
                                      be32(RATE) + be32(1) + "KRVP");
    EXPECT_TRUE(same_bytes(file.substr(28), swap_bytes(both)));
}

TEST_F(RunSequence, DashAmongThePhoneticFilesReadsStandardInputThere) {
    std::string expected = samples_of({voice, first, third, second});
    std::string out = dir.file("stdin.raw");
    RunResult r = run({voice, first, "-", second, out}, THIRD);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_bytes(read_file(out), expected));
}

TEST_F(RunSequence, UnreadableSecondFileStopsAfterTheFirstFilesSamples) {
    std::string samples = samples_of({voice, first});
    std::string out = dir.file("partial.wav");
    std::string missing = dir.file("missing.pho");
    RunResult r = run({voice, first, missing, out});
    EXPECT_EQ(r.status, 216);
    EXPECT_EQ(r.err, "Error with " + missing + " input file !\n");
    EXPECT_TRUE(same_bytes(read_file(out), wav_header(0, RATE) + samples));  // the provisional header stays
}

TEST_F(RunSequence, OutputThatCannotBeCreatedIsFatalAfterTheInfoStrings) {
    std::string out = dir.file("no/such/dir.wav");
    RunResult r = run({"-i", voice, first, out});
    EXPECT_EQ(r.status, 251);
    EXPECT_EQ(r.out, "\ntest voice\n\nsecond string\n");
    EXPECT_EQ(r.err, "Error with " + out + " output file !\n");
}

TEST_F(RunSequence, UnknownDiphoneIsFatalUnlessIgnored) {
    std::string pho = dir.write("unknown.pho", "a 100 (0,120)\nx 100\nb 100 (0,110)\n_ 50\n");
    RunResult fatal = run({voice, pho, "-"});
    EXPECT_EQ(fatal.status, 193);
    EXPECT_EQ(fatal.err, "Fatal error: Unkown recovery for a-x segment\n");

    // With -e the silence diphone stands in for a-x, and the next diphone starts from the silence:
    // _-b is known, x-b would be unknown too.
    RunResult ignored = run({"-e", voice, pho, "-"});
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(ignored.err, "Warning: a-x unkown, replaced with _-_\n");
    EXPECT_GT(ignored.out.size(), 0u);
}

TEST_F(RunSequence, VoiceFrequencyDoublesTheSamplesAndSetsTheHeaderRate) {
    std::string normal = dir.file("normal.wav");
    std::string doubled = dir.file("doubled.wav");
    ASSERT_EQ(run({voice, first, normal}).status, 0);
    ASSERT_EQ(run({"-l", "32000", voice, first, doubled}).status, 0);
    std::string n = read_file(normal), d = read_file(doubled);
    ASSERT_GE(n.size(), 44u);
    ASSERT_GE(d.size(), 44u);
    EXPECT_EQ(le32_at(n, 24), static_cast<uint32_t>(RATE));
    EXPECT_EQ(le32_at(d, 24), 32000u);
    EXPECT_EQ(le32_at(d, 28), 64000u);
    // Twice the samples, give or take the rounding of a few periods at the halved pitch.
    long normal_samples = static_cast<long>(n.size() - 44) / 2, doubled_samples = static_cast<long>(d.size() - 44) / 2;
    EXPECT_NEAR(doubled_samples, 2 * normal_samples, 4 * RATE / 100);
}

TEST_F(RunSequence, NamedPipeOutputKeepsItsProvisionalHeader) {
    std::string samples = samples_of({voice, first});
    std::string fifo = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    RunResult r = run({voice, first, fifo});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(same_bytes(received, wav_header(0, RATE) + samples));
}

// A child synth with pipes on its three streams, driven step by step.
class Child {
public:
    enum Output { OUTPUT_PIPE, OUTPUT_CLOSED_PIPE };
    // `before` runs the program through another, a shell that sets the scene and execs it.
    Child(const std::vector<std::string>& args, Output output = OUTPUT_PIPE, std::vector<std::string> before = {}) {
        std::vector<std::string> argv = before;
        argv.push_back(SYNTH_BINARY);
        argv.insert(argv.end(), args.begin(), args.end());
        // As from a shell: the program itself must cope with SIGPIPE.
        const Spawned child = spawn(argv, true);
        signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
        pid_ = child.pid;
        in_ = child.in;
        out_ = child.out;
        err_ = child.err;
        if (output == OUTPUT_CLOSED_PIPE) {
            close(out_);
            out_ = -1;
        }
    }
    ~Child() {
        for (int fd : {in_, out_, err_})
            if (fd >= 0) close(fd);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void write_input(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            ssize_t n = write(in_, text.data() + sent, text.size() - sent);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;  // the child has gone; its status tells why
            sent += static_cast<std::size_t>(n);
            drain(0);
        }
    }
    void close_input() {
        close(in_);
        in_ = -1;
    }
    // Collects standard output until it holds `size` bytes or the timeout passes.
    bool wait_for_output(std::size_t size, int timeout_ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < size && std::chrono::steady_clock::now() < end) drain(50);
        return out.size() >= size;
    }
    bool running() {
        int status = 0;
        return !reaped_ && waitpid(pid_, &status, WNOHANG) == 0;
    }
    void signal_child(int number) { kill(pid_, number); }
    // Reads both streams to their end and reaps the child; -1 when it outlives the timeout.
    int finish(int timeout_ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < end) drain(50);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string out, err;

private:
    void drain(int timeout_ms) {
        pollfd fds[2];
        int n = 0;
        if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
        if (n == 0 || poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) return;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            char chunk[65536];
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            std::string& sink = fds[i].fd == out_ ? out : err;
            if (got > 0) {
                sink.append(chunk, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                (fds[i].fd == out_ ? out_ : err_) = -1;
            }
        }
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool reaped_ = false;
};

TEST_F(RunSequence, AsAFilterEachChunkLeavesAtItsFlushLine) {
    std::string chunk = samples_of({voice, first});
    Child child({voice, "-", "-"});
    child.write_input(std::string(FIRST) + "#\n");
    ASSERT_TRUE(child.wait_for_output(chunk.size(), 20000)) << "got " << child.out.size() << " bytes";
    EXPECT_TRUE(child.running());  // the input is still open
    EXPECT_TRUE(same_bytes(child.out, chunk));
    child.close_input();
    EXPECT_EQ(child.finish(20000), 0) << child.err;
    EXPECT_TRUE(same_bytes(child.out.substr(0, chunk.size()), chunk));
}

TEST_F(RunSequence, ResetSignalDiscardsTheChunkBeingRead) {
    const std::string opening = "a 100 (0,100)\nb 100 (0,110)\n";
    const std::string closing = "a 100 (0,100)\nb 100 (0,110)\na 100 (0,120)\nb 100 (0,100)\n_ 50\n";
    std::string long_part;
    for (int i = 0; i < 500; ++i) long_part += "b 100 (0,100)\na 100 (0,110)\n";
    long chunk0 = static_cast<long>(samples_of({voice, first}).size() / 2);
    long opening_alone = static_cast<long>(samples_of({voice, dir.write("o.pho", opening)}).size() / 2);
    long closing_alone = static_cast<long>(samples_of({voice, dir.write("c.pho", closing)}).size() / 2);

    Child child({voice, "-", "-"});
    child.write_input(std::string(FIRST) + "#\n");  // a first chunk shows the handler is in place
    ASSERT_TRUE(child.wait_for_output(static_cast<std::size_t>(2 * chunk0), 20000));
    child.write_input(opening);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program waits for more input
    child.signal_child(SIGUSR1);
    child.write_input(long_part + "#\n" + closing);
    child.close_input();
    EXPECT_EQ(child.finish(60000), 0);
    EXPECT_EQ(child.err, "Got a reset signal !\nInput Flush Signal\n");
    // The 100 s of the long part are gone; the chunk after the flush line is there.
    long total = static_cast<long>(child.out.size() / 2);
    long slack = 4 * RATE / 100;
    EXPECT_GE(total, chunk0 + closing_alone - slack);
    EXPECT_LE(total, chunk0 + opening_alone + closing_alone + slack);
}

TEST_F(RunSequence, OutputErrorsEndTheRunWithTheOutputMessage) {
    RunResult full = run({voice, first, "/dev/full"});
    EXPECT_EQ(full.status, 251);
    EXPECT_EQ(full.err, "Error with /dev/full output file !\n");

    RunResult full_stdout = run_program({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", SYNTH_BINARY, voice, first, "-.au"});
    EXPECT_EQ(full_stdout.status, 251);
    EXPECT_EQ(full_stdout.err, "Error with -.au output file !\n");

    // A file that may not grow past 8 KiB takes that much and keeps it: the samples it accepted
    // are those a full run writes first.
    const std::string limited = dir.file("limited.raw");
    RunResult cut = run_program({"/bin/sh", "-c", "ulimit -f 16; trap '' XFSZ; exec \"$0\" \"$@\"", SYNTH_BINARY,
                                 voice, first, limited});
    EXPECT_EQ(cut.status, 251);
    EXPECT_EQ(cut.err, "Error with " + limited + " output file !\n");
    const std::string whole = samples_of({voice, first});
    ASSERT_GT(whole.size(), 8192u);
    EXPECT_TRUE(same_bytes(read_file(limited), whole.substr(0, 8192)));

    Child closed({voice, "-", "-"}, Child::OUTPUT_CLOSED_PIPE);
    closed.write_input(FIRST);
    closed.close_input();
    EXPECT_EQ(closed.finish(20000), 251);
    EXPECT_EQ(closed.err, "Error with - output file !\n");
}

// The file's size once it holds at least `size` bytes, or what it holds when the timeout passes.
std::size_t wait_for_file(const std::string& path, std::size_t size, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    struct stat status{};
    while (std::chrono::steady_clock::now() < end) {
        if (stat(path.c_str(), &status) == 0 && static_cast<std::size_t>(status.st_size) >= size) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return stat(path.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

std::string au_header(uint32_t bytes) { return ".snd" + be32(28) + be32(bytes) + be32(3) + be32(RATE) + be32(1) + "KRVP"; }

// A filter into a file, stopped while it waits for more input: the header counts the samples that
// are in the file, and the parent sees the signal. The phones sent after the first chunk have no
// flush line: the samples spoken of them wait in the writer's buffer (2 s of them, less than it
// holds), and reach the file only through the handler.
TEST_F(RunSequence, StopSignalsFinishTheFileThenEndTheProcess) {
    std::string more;
    for (int i = 0; i < 10; ++i) more += SECOND;
    const std::string chunk = samples_of({voice, first});
    const std::string both = samples_of({voice, first, dir.write("more.pho", more)});
    struct Case {
        const char* name;
        int number;
        const char* extension;
    } cases[] = {
        {"SIGTERM, wav", SIGTERM, ".wav"},
        {"SIGINT, wav", SIGINT, ".wav"},
        {"SIGHUP, wav", SIGHUP, ".wav"},
        {"SIGTERM, au", SIGTERM, ".au"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool au = std::strcmp(c.extension, ".au") == 0;
        const std::size_t header_size = au ? 28 : 44;
        const std::string out = dir.file(std::to_string(c.number) + c.extension);
        Child child({voice, "-", out});
        child.write_input(std::string(FIRST) + "#\n");
        ASSERT_EQ(wait_for_file(out, header_size + chunk.size(), 20000), header_size + chunk.size());
        child.write_input(more);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        child.signal_child(c.number);
        EXPECT_EQ(child.finish(20000), 128 + c.number);
        EXPECT_EQ(child.err, "");
        const std::string file = read_file(out);
        ASSERT_GT(file.size(), header_size + chunk.size()) << "the buffered samples are lost";
        const std::string data = file.substr(header_size);
        const auto bytes = static_cast<uint32_t>(data.size());
        EXPECT_EQ(file.substr(0, header_size), au ? au_header(bytes) : wav_header(bytes / 2, RATE));
        EXPECT_TRUE(same_bytes(data, (au ? swap_bytes(both) : both).substr(0, data.size())));
    }
}

TEST_F(RunSequence, StopSignalsIgnoredAtTheStartStayIgnored) {
    const std::string samples = samples_of({voice, first});
    const std::string out = dir.file("ignored.wav");
    Child child({voice, "-", out}, Child::OUTPUT_PIPE, {"/bin/sh", "-c", "trap '' INT TERM HUP; exec \"$0\" \"$@\""});
    child.write_input(std::string(FIRST) + "#\n");
    ASSERT_EQ(wait_for_file(out, 44 + samples.size(), 20000), 44 + samples.size());
    for (int number : {SIGINT, SIGTERM, SIGHUP}) child.signal_child(number);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(child.running());
    child.close_input();
    EXPECT_EQ(child.finish(20000), 0);
    EXPECT_TRUE(same_bytes(read_file(out), wav_header(static_cast<uint32_t>(samples.size() / 2), RATE) + samples));
}

// An output that is an input would be emptied before it is read. Each refusal comes before the output
// is opened, and leaves the file as it was.
TEST_F(RunSequence, OutputThatIsAnInputIsRefusedBeforeItIsOpened) {
    const std::string text = dir.write("phones.txt", FIRST);  // not .pho: only the file itself tells
    const std::string hard = dir.file("hard.raw"), soft = dir.file("soft.wav");
    ASSERT_EQ(link(text.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(text.c_str(), soft.c_str()), 0);
    const std::string also = " output file : it is also an input file !\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdin_file;  // standard input comes from this file when not empty
        std::string kept;        // the file that must not change
        std::string message;
    } cases[] = {
        {"the output forgotten", {voice, first, second}, "", second,
         "Error with " + second + " output file : a .pho name is for phonetic files !\n"},
        {"one file twice", {voice, text, text}, "", text, "Error with " + text + also},
        {"a hard link", {voice, text, hard}, "", text, "Error with " + hard + also},
        {"a symbolic link", {voice, text, soft}, "", text, "Error with " + soft + also},
        {"another path", {voice, text, dir.path() + "/./phones.txt"}, "", text,
         "Error with " + dir.path() + "/./phones.txt" + also},
        {"an input after others", {voice, first, second, text, hard}, "", text, "Error with " + hard + also},
        {"the voice", {voice, text, voice}, "", voice, "Error with " + voice + also},
        {"standard input", {voice, "-", text}, text, text, "Error with " + text + also},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = read_file(c.kept);
        const char* script = c.stdin_file.empty() ? "exec \"$0\" \"$@\"" : "exec \"$0\" \"$@\" <\"$STDIN_FILE\"";
        std::vector<std::string> argv = {"env", "STDIN_FILE=" + c.stdin_file, "/bin/sh", "-c", script, SYNTH_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(argv);
        EXPECT_EQ(r.status, 251);
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(read_file(c.kept) == before) << c.kept << " changed";
    }
}

// fgets says the same at a read error as at the end of the input; the program must not take one for
// the other and end with success.
TEST_F(RunSequence, ReadErrorsAreInputErrors) {
    const std::string samples = samples_of({voice, first});
    const std::string out = dir.file("unread.wav");
    struct Case {
        const char* name;
        const char* redirection;  // of the shell that starts the program
        std::vector<std::string> inputs;
        std::string message;
        std::string kept;  // the samples the output keeps
    } cases[] = {
        {"a directory", "", {dir.path()}, "Error with " + dir.path() + " input file !\n", ""},
        {"a directory after a file", "", {first, dir.path()}, "Error with " + dir.path() + " input file !\n", samples},
        {"a directory on standard input", "<\"$DIRECTORY\"", {"-"}, "Error with - input file !\n", ""},
        {"a closed standard input", "<&-", {"-"}, "Error with - input file !\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"env", "DIRECTORY=" + dir.path(), "/bin/sh", "-c",
                                         std::string("exec \"$0\" \"$@\" ") + c.redirection, SYNTH_BINARY, voice};
        argv.insert(argv.end(), c.inputs.begin(), c.inputs.end());
        argv.push_back(out);
        RunResult r = run_program(argv);
        EXPECT_EQ(r.status, 216);
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(same_bytes(read_file(out), wav_header(0, RATE) + c.kept));  // the provisional header stays
    }
}

}  // namespace
