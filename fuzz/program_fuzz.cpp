// Fuzz target of the whole program: a database and a phonetic file through driver_run into /dev/null.
// Input: a flag byte, then the phonetic file. The flag's low two bits choose one of the fuzz voices;
// 0x04 turns smoothing off, 0x08 sets -e, 0x10 sets a voice frequency of 8000 Hz, 0x20 a volume
// ratio of 40 (saturation), 0x80 writes au instead of wav. With 0x40 the database comes with the
// input instead: two bytes of its length (little-endian) and that many bytes follow the flag byte.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/settings.h"
#include "fuzz_support.h"
#include "fuzz_voices.h"

namespace {
// Output names whose extensions pick a container, all of them /dev/null.
class NullOutputs {
public:
    NullOutputs() {
        char pattern[] = "/tmp/synth-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        for (const char* name : {"out.wav", "out.au"})
            if (symlink("/dev/null", (dir_ + "/" + name).c_str()) != 0) throw std::runtime_error("symlink failed");
    }
    ~NullOutputs() {
        for (const char* name : {"out.wav", "out.au"}) unlink((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }
    std::string path(bool au) const { return dir_ + (au ? "/out.au" : "/out.wav"); }

private:
    std::string dir_;
};

std::vector<std::unique_ptr<FuzzFile>> make_voices() {
    std::vector<std::unique_ptr<FuzzFile>> files;
    for (const dbwriter::Description& db : fuzz_voices()) {
        auto file = std::make_unique<FuzzFile>("voice");
        const std::string bytes = dbwriter::database_bytes(db);
        file->write(bytes.data(), bytes.size());
        files.push_back(std::move(file));
    }
    return files;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::vector<std::unique_ptr<FuzzFile>> voices = make_voices();
    static FuzzFile own_database("database");
    static FuzzFile phonetic_file("phonetic");
    static const NullOutputs outputs;
    static const Settings defaults = settings;
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;

    const char* database_path = voices[flags & 3]->path();
    if ((flags & 0x40) != 0) {
        if (end - at < 2) return 0;
        const std::size_t length = static_cast<std::size_t>(at[0] | (at[1] << 8));
        at += 2;
        if (static_cast<std::size_t>(end - at) < length) return 0;
        own_database.write(at, length);
        at += length;
        database_path = own_database.path();
    }
    phonetic_file.write(at, static_cast<std::size_t>(end - at));

    std::string args[] = {database_path, phonetic_file.path(), outputs.path((flags & 0x80) != 0)};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    fuzz_run([&] {
        settings.rename_map = phoneme_map_new();
        settings.clone_map = phoneme_map_new();
        if ((flags & 0x04) != 0) settings.smoothing = 0;
        if ((flags & 0x08) != 0) settings.ignore_unknown = 1;
        if ((flags & 0x10) != 0) settings_set_voice_freq("8000");
        if ((flags & 0x20) != 0) settings_set_volume_ratio("40");
        driver_run(3, argv, 0);
    });
    settings = defaults;
    output_stream = nullptr;
    reset_requested = 0;
    return 0;
}
