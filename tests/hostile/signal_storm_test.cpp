// A thousand reset signals sent to a run that reads its phonetic input from a pipe: the program must
// neither crash nor hang, what it writes must stay whole samples, and synthesis must resume after the
// storm.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "hostile/hostile.h"

namespace {

// A chunk of three phones and its flush line; many of them fill the pipe while the signals land.
const char CHUNK[] = "a 40 (0,110) (100,130)\nb 30\n_ 20 (50,100)\n#\n";
// The chunk after the storm, a second of speech: it must come out whole.
const char FINAL_CHUNK[] = "b 500 (0,140)\na 500 (100,90)\n_ 30\n#\n";

// Reads both streams to their end on a thread of its own, so that the child never blocks on a full
// pipe while the test writes its input.
class Drain {
public:
    Drain(int out_fd, int err_fd) : thread_([this, out_fd, err_fd] { run(out_fd, err_fd); }) {}
    void join() { thread_.join(); }
    // Read only after join; out_bytes may be watched while the thread runs.
    std::string out, err;
    std::atomic<std::size_t> out_bytes{0};

private:
    void run(int out_fd, int err_fd) {
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            for (pollfd& p : fds) {
                if (p.fd < 0 || p.revents == 0) continue;
                char buffer[65536];
                ssize_t n = read(p.fd, buffer, sizeof buffer);
                if (n > 0) {
                    (p.fd == out_fd ? out : err).append(buffer, static_cast<std::size_t>(n));
                    if (p.fd == out_fd) out_bytes = out.size();
                } else if (n == 0 || errno != EINTR) {
                    close(p.fd);
                    p.fd = -1;
                    --open;
                }
            }
        }
    }
    std::thread thread_;
};

void write_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = write(fd, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("write to the child failed");
        sent += static_cast<std::size_t>(n);
    }
}

// Returns once the output has not grown for a second (the child waits for input), or after 30 s.
std::size_t wait_idle(const Drain& drain) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t seen = drain.out_bytes;
    auto still_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = drain.out_bytes;
        if (now != seen) {
            seen = now;
            still_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still_since > std::chrono::seconds(1)) {
            break;
        }
    }
    return seen;
}

// Waits up to `seconds` for the child; kills it when it overruns and returns -1 then.
int wait_bounded(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// Removes every complete line equal to one of the two texts of a reset; what is left is unexpected.
std::string without_reset_lines(const std::string& err) {
    std::string rest;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(at, end - at);
        if (line != "Got a reset signal !\n" && line != "Input Flush Signal\n") rest += line;
        at = end;
    }
    return rest;
}

}  // namespace

TEST(SignalStorm, AThousandResetsOnAPipedRunLeaveWholeSamplesAndSynthesisGoesOn) {
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const std::string db = dir.write("voice.db", dbwriter::database_bytes(dbwriter::small_voice(dbwriter::Kind::raw, 8)));

    // Without signals: the bytes the final chunk adds after a first chunk.
    const RunResult first = run_bounded({db, "-", "-"}, CHUNK);
    const RunResult both = run_bounded({db, "-", "-"}, std::string(CHUNK) + FINAL_CHUNK);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(both.status, 0) << both.err;
    const std::size_t final_bytes = both.out.size() - first.out.size();
    ASSERT_GT(final_bytes, 30000u);  // a second at 16 kHz

    const Spawned child = spawn({SYNTH_BINARY, db, "-", "-"});
    Drain drain(child.out, child.err);
    // The handler is installed once the first chunk has come out; a signal before that would end the
    // program by its default action.
    write_all(child.in, CHUNK);
    const auto ready_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (drain.out_bytes == 0 && std::chrono::steady_clock::now() < ready_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (drain.out_bytes == 0) {
        kill(child.pid, SIGKILL);
        close(child.in);
        waitpid(child.pid, nullptr, 0);
        drain.join();
        FAIL() << "no output for the first chunk: " << drain.err;
    }
    std::string chunks;
    for (int i = 0; i < 20; ++i) chunks += CHUNK;
    for (int i = 0; i < 1000; ++i) {
        kill(child.pid, SIGUSR1);
        if (i % 10 == 0) write_all(child.in, chunks);
        // A pause lets most signals land one by one instead of merging with a pending one.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Once the child waits for input again every signal has landed; a flag still raised then is spent
    // on one more chunk, so the final chunk is synthesized without a reset.
    wait_idle(drain);
    write_all(child.in, CHUNK);
    const std::size_t before_final = wait_idle(drain);
    write_all(child.in, FINAL_CHUNK);
    close(child.in);
    const int status = wait_bounded(child.pid, 60);
    drain.join();

    ASSERT_NE(status, -1) << "the run did not end within 60 s";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(without_reset_lines(drain.err), "");
    EXPECT_NE(drain.err.find("Got a reset signal !\n"), std::string::npos);
    EXPECT_NE(drain.err.find("Input Flush Signal\n"), std::string::npos);
    EXPECT_EQ(drain.out.size() % 2, 0u) << "a sample was cut";
    // The time carry that survives a flush may move the chunk's length by a few periods.
    const std::size_t grown = drain.out.size() - before_final;
    EXPECT_NEAR(static_cast<double>(grown), static_cast<double>(final_bytes), 2000.0)
        << "the chunk after the storm did not come out whole";
}
