// Test support: running the built binary, temporary directories and files.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/diagnostics.h"

struct RunResult {
    int status;       // exit status as a parent sees it (0..255), or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

// A started child with pipes on its three standard streams; in, out and err are the parent's ends.
struct Spawned {
    pid_t pid;
    int in, out, err;
};
// Starts argv (argv[0] is looked up on PATH when it has no slash). With default_sigpipe the child
// gets SIGPIPE's default action back, as when a shell starts it.
Spawned spawn(const std::vector<std::string>& argv, bool default_sigpipe = false);

// Runs the built synth with the arguments; stdin_text is written to its standard input.
RunResult run(const std::vector<std::string>& args, const std::string& stdin_text = "");
// Runs any program (argv[0] is looked up on PATH when it has no slash).
RunResult run_program(const std::vector<std::string>& argv, const std::string& stdin_text = "");

// A fresh directory under the system's temporary directory, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes the bytes to a file in the directory and returns its full path.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
// The file behind the path, its links followed; "" when there is none.
std::string real_path(const std::string& path);
// The path that the line of a listing (ldconfig -p, ldd) naming the library maps it to, or "".
std::string library_path_in(const std::string& listing, const std::string& library);

// Whether Festival and its kal voice are installed (the Festival front end's tests need both).
bool festival_kal_installed();

// A bundled example's text, as its first line records it, and its phonetic lines after that line.
struct RecordedExample {
    std::string name;
    std::string text;
    std::string phones;
};
// examples/welcome.pho and examples/weather.pho; a test fails when one lacks its recorded text.
std::vector<RecordedExample> recorded_examples();

// The text with every POSIX extended regex operator escaped, for death tests' patterns.
std::string regex_quote(const std::string& text);
// An anchored pattern that matches exactly the text.
std::string exactly(const std::string& text);

// Whether running the operation throws the library's FatalError with exactly this code and message;
// the failure's text says what happened instead.
::testing::AssertionResult fails_with(const std::function<void()>& operation, int code, const std::string& message);
// A Diagnostics that gathers every warning's message, in order, into the string.
struct WarningLog {
    std::string text;
    Diagnostics diagnostics{[](void* context, int, const char* message) { static_cast<std::string*>(context)->append(message); }, &text};
};

// Two threads that meet once: one arrives and waits until the other, once it has seen the arrival,
// has done what it answers with.
class Rendezvous {
public:
    void arrive() {
        std::unique_lock<std::mutex> hold(lock_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return answered_; });
    }
    void answer(const std::function<void()>& what) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return arrived_; });
        what();
        answered_ = true;
        changed_.notify_all();
    }
    bool arrived() {
        std::lock_guard<std::mutex> hold(lock_);
        return arrived_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool answered_ = false;
};
