// Fuzz target of the initialization file and the option lists. The input's first line is the -R
// list, its second the -C list, the rest the initialization file; they are applied in that order, as
// the options -R, -C and -I would be. The settings go back to their defaults after every input.
#include <cstdint>
#include <string>

#include "driver/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static FuzzFile init_file("init");
    static const Settings defaults = settings;
    const uint8_t* end = data + size;
    const std::string rename_list = fuzz_take_line(data, end);
    const std::string clone_list = fuzz_take_line(data, end);
    init_file.write(data, static_cast<std::size_t>(end - data));

    fuzz_run([&] {
        settings.rename_map = phoneme_map_new();
        settings.clone_map = phoneme_map_new();
        phoneme_map_parse(settings.rename_map, rename_list.c_str(), 0);
        phoneme_map_parse(settings.clone_map, clone_list.c_str(), 1);
        settings_read_init_file(init_file.path());
        phoneme_map_free(settings.rename_map);
        phoneme_map_free(settings.clone_map);
        settings_release();
    });
    settings = defaults;  // an aborted input's texts and maps are gone with it
    return 0;
}
