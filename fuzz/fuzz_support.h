// What every fuzz target shares: one input runs with exits turned into an exception, and what the code
// under test still held when it stopped (blocks from malloc and realloc, streams from fopen) is given
// back afterwards, so that millions of inputs, most of them fatal, run in one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct FuzzOutcome {
    bool exited;  // the input ended through fatal_error or a setting error
    int status;   // its exit status when it did
};

// Runs the body as one input. An exit through the diagnostics ends it; the memory and streams taken
// since the start are then released. A body that returns normally and still holds memory or a stream
// has leaked: that is reported and the process aborts, which the fuzzer records as a finding.
FuzzOutcome fuzz_run(const std::function<void()>& body);

// The bytes up to the next newline (or the end); moves the cursor past the newline.
std::string fuzz_take_line(const uint8_t*& data, const uint8_t* end);

// An in-memory file with a path that fopen accepts; its contents are replaced on each write.
class FuzzFile {
public:
    explicit FuzzFile(const char* name);
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;
    void write(const void* data, std::size_t size);
    const char* path() const { return path_.c_str(); }

private:
    int fd_;
    std::string path_;
};
