// Exit hook and release of what an aborted input held. The fuzz targets are linked with
// --wrap=malloc,realloc,free,fopen,fclose: every call of these in the statically linked code (the
// program's library, the targets) comes here first. Blocks are recorded only while an input runs on
// the fuzzing thread; libc's own allocations (stdio buffers, FILE records) never pass through here.
#include "fuzz_support.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

#include "base/diagnostics.h"

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
std::FILE* __real_fopen(const char* path, const char* mode);
int __real_fclose(std::FILE* stream);
}

namespace {

struct Exit {
    int status;
};

[[noreturn]] void throw_exit(int status) { throw Exit{status}; }

thread_local bool tracking = false;

// Containers allocate through operator new, which the shared C++ library serves without passing
// through the wrappers, so they can be used from inside them.
std::unordered_set<void*>& blocks() {
    static auto* set = new std::unordered_set<void*>();
    return *set;
}
std::unordered_set<std::FILE*>& streams() {
    static auto* set = new std::unordered_set<std::FILE*>();
    return *set;
}

}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t size) {
    void* block = __real_malloc(size);
    if (tracking && block != nullptr) blocks().insert(block);
    return block;
}

void* __wrap_realloc(void* block, std::size_t size) {
    const bool owned = tracking && (block == nullptr || blocks().erase(block) != 0);
    void* grown = __real_realloc(block, size);
    if (owned) blocks().insert(grown != nullptr ? grown : block);
    return grown;
}

void __wrap_free(void* block) {
    if (tracking && block != nullptr) blocks().erase(block);
    __real_free(block);
}

std::FILE* __wrap_fopen(const char* path, const char* mode) {
    std::FILE* stream = __real_fopen(path, mode);
    if (tracking && stream != nullptr) streams().insert(stream);
    return stream;
}

int __wrap_fclose(std::FILE* stream) {
    if (tracking) streams().erase(stream);
    return __real_fclose(stream);
}
}

FuzzOutcome fuzz_run(const std::function<void()>& body) {
    fatal_hook = throw_exit;
    FuzzOutcome outcome{false, 0};
    blocks().clear();
    streams().clear();
    tracking = true;
    try {
        body();
    } catch (const Exit& e) {
        outcome = FuzzOutcome{true, e.status};
    }
    tracking = false;
    fatal_hook = nullptr;
    if (!outcome.exited && (!blocks().empty() || !streams().empty())) {
        // Through the sanitizer's report stream: the fuzzer may have closed standard error.
        char summary[128];
        std::snprintf(summary, sizeof summary, "the input ended normally holding %zu blocks and %zu streams",
                      blocks().size(), streams().size());
        __sanitizer_report_error_summary(summary);
        std::abort();
    }
    for (std::FILE* stream : streams()) __real_fclose(stream);
    for (void* block : blocks()) __real_free(block);
    blocks().clear();
    streams().clear();
    return outcome;
}

FuzzFile::FuzzFile(const char* name) : fd_(memfd_create(name, 0)) {
    if (fd_ < 0) throw std::runtime_error("memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FuzzFile::~FuzzFile() { close(fd_); }

void FuzzFile::write(const void* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))
        throw std::runtime_error("cannot write the fuzz file");
}

std::string fuzz_take_line(const uint8_t*& data, const uint8_t* end) {
    const uint8_t* stop = data;
    while (stop != end && *stop != '\n') ++stop;
    std::string line(data, stop);
    data = stop == end ? end : stop + 1;
    return line;
}
