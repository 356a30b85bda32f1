// Fuzz target of the initialization file and the option lists. The input's first line is the -R
// list, its second the -C list, the rest the initialization file; they are applied in that order, as
// the options -R, -C and -I would be. A refusal is caught as the program's main catches it; the
// maps and texts are released and the settings go back to their defaults after every input, so that
// what the reader keeps after a refusal is a leak.
#include <cstdint>
#include <string>

#include "base/diagnostics.h"
#include "driver/settings.h"
#include "fuzz_support.h"

namespace {
const Diagnostics WARNINGS{fuzz_check_warning, nullptr};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static FuzzFile init_file("init");
    static const Settings defaults = settings;
    const uint8_t* end = data + size;
    const std::string rename_list = fuzz_take_line(data, end);
    const std::string clone_list = fuzz_take_line(data, end);
    init_file.write(data, static_cast<std::size_t>(end - data));

    settings.rename_map = phoneme_map_new();
    settings.clone_map = phoneme_map_new();
    try {
        phoneme_map_parse(settings.rename_map, rename_list.c_str(), 0, &WARNINGS);
        phoneme_map_parse(settings.clone_map, clone_list.c_str(), 1, &WARNINGS);
        settings_read_init_file(init_file.path());
    } catch (const FatalError& failure) {
        // The setting errors (1) and a phoneme mapped twice (-1): the file itself is always readable.
        fuzz_require(failure.code == 1 || failure.code == -1,
                     "an option or initialization error of another status");
        fuzz_require(!failure.message.empty() && failure.message.back() == '\n', "a refusal without its message");
    }
    phoneme_map_free(settings.rename_map);
    phoneme_map_free(settings.clone_map);
    settings_release();
    settings = defaults;
    return 0;
}
