// Test support: a subprocess runner with captured streams, and temporary directories.
#include "support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Runs programs with pipes on their standard streams and supplies the temporary files, pattern
// quoting and lookups that tests build on. A call to run puts the synth binary before the
// arguments and hands over to run_program, which starts the child through spawn, polls the pipes,
// collects output through drain_into and finally reaps the child. An interrupted read leaves its
// stream open, so the next poll round tries again.
void drain_into(int fd, std::string& sink, bool& open) {
    char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        sink.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        open = false;
    }
}

}  // namespace

// The caller owns the three returned descriptors and must close them and wait for the pid. A
// program that cannot be executed is not reported here but shows up as exit status 127.
Spawned spawn(const std::vector<std::string>& argv, bool default_sigpipe) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // An ignored signal stays ignored across exec, and run_program leaves SIGPIPE ignored in
        // this process.
        if (default_sigpipe) signal(SIGPIPE, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The copies on 0, 1 and 2 remain. If the child kept in[1], it would hold its own input
        // open and never read end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Leaves without running the exit handlers or flushing the stdio buffers inherited from
        // the parent.
        _exit(127);
    }
    // While the parent held a write end of the output pipes, reading them would never reach end of
    // file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    return Spawned{pid, in[1], out[0], err[0]};
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& stdin_text) {
    const Spawned child = spawn(argv);
    // Makes a write to a closed pipe return an error instead of killing the test process; the
    // setting is process-wide and is not restored.
    signal(SIGPIPE, SIG_IGN);  // the child may exit before taking all its input
    RunResult result{0, "", ""};
    std::size_t sent = 0;
    bool in_open = true, out_open = true, err_open = true;
    if (stdin_text.empty()) {
        close(child.in);
        in_open = false;
    }
    // The end of both outputs finishes the loop, even if some input is still unsent.
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {child.out, POLLIN, 0};
        if (err_open) fds[n++] = {child.err, POLLIN, 0};
        if (in_open) fds[n++] = {child.in, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll");
        }
        for (int i = 0; i < n; ++i) {
            // A hang-up also sets revents, even without data, and the read that follows then
            // returns 0 and closes the stream.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == child.out) drain_into(child.out, result.out, out_open);
            else if (fds[i].fd == child.err) drain_into(child.err, result.err, err_open);
            else {
                ssize_t w = write(child.in, stdin_text.data() + sent, stdin_text.size() - sent);
                if (w > 0) sent += static_cast<std::size_t>(w);
                if (w < 0 || sent == stdin_text.size()) {
                    close(child.in);
                    in_open = false;
                }
            }
        }
    }
    // Must come before the wait: a child that has closed its outputs may still be reading input
    // until end of file.
    if (in_open) close(child.in);
    close(child.out);
    close(child.err);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; death by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult run(const std::vector<std::string>& args, const std::string& stdin_text) {
    std::vector<std::string> argv{SYNTH_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, stdin_text);
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/synth-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // With an error code, remove_all reports a failed removal without throwing filesystem_error
    // out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    std::string full = file(name);
    std::ofstream stream(full, std::ios::binary);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) throw std::runtime_error("cannot write " + full);
    return full;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

std::string regex_quote(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::strchr(".[]{}()\\*+?|^$", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

std::string exactly(const std::string& text) { return "^" + regex_quote(text) + "$"; }

bool festival_kal_installed() {
    // Goes through sh because command -v is a shell builtin; the status is 0 only if both checks
    // succeed.
    return run_program({"sh", "-c", "command -v festival >/dev/null && test -d /usr/share/festival/voices/english/kal_diphone"})
               .status == 0;
}

std::vector<RecordedExample> recorded_examples() {
    std::vector<RecordedExample> examples;
    for (const char* name : {"welcome", "weather"}) {
        const std::string example = read_file(std::string(SYNTH_SOURCE_DIR) + "/examples/" + name + ".pho");
        const std::string prefix = "; tools/text2pho \"";
        const std::size_t end = example.find("\"\n");
        EXPECT_EQ(example.rfind(prefix, 0), 0u) << name;
        EXPECT_NE(end, std::string::npos) << name;
        // The expectations above record a failure but do not stop the test, so a malformed example
        // is skipped before its positions are used. With the text Hi, the prefix takes 18
        // characters and end is 20: the text is characters 18 and 19, and the phones start at 22,
        // after the quote and newline.
        if (example.rfind(prefix, 0) != 0 || end == std::string::npos) continue;
        examples.push_back({name, example.substr(prefix.size(), end - prefix.size()), example.substr(end + 2)});
    }
    return examples;
}

::testing::AssertionResult fails_with(const std::function<void()>& operation, int code, const std::string& message) {
    // Only FatalError is caught; any other exception passes through to the caller.
    try {
        operation();
    } catch (const FatalError& failure) {
        if (failure.code == code && failure.message == message) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "failed with " << failure.code << " \"" << failure.message << "\"";
    }
    return ::testing::AssertionFailure() << "did not fail";
}

std::string real_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    return error ? "" : file.string();
}

std::string library_path_in(const std::string& listing, const std::string& library) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t name = line.find_first_not_of(" \t");
        const std::size_t arrow = line.find(" => ");
        if (name == std::string::npos || arrow == std::string::npos) continue;
        // The added space demands the whole name, so libm.so does not match a line for libm.so.6.
        // The first matching line wins.
        if (line.compare(name, library.size() + 1, library + " ") != 0) continue;
        const std::string path = line.substr(arrow + 4);
        // Drops a load address such as " (0x7f00)" after the path; without one, find returns npos
        // and the whole rest is kept.
        return path.substr(0, path.find(" ("));
    }
    return "";
}
