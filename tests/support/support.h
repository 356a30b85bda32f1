// Test support: running the built binary, temporary directories and files.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int status;       // exit status as a parent sees it (0..255), or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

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
