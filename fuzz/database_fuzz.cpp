// Fuzz target of the database loader and fetch: the input is a database file. It is opened with a
// small rename and clone list (so that the rebuilds of the index run too), every information string is
// read, every diphone of the index is fetched into a segment, and the database is closed.
#include <cstdint>

#include "database/database.h"
#include "base/phoneme_map.h"
#include "base/diagnostics.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static FuzzFile database_file("database");
    database_file.write(data, size);

    fuzz_run([&] {
        PhonemeMap* rename_map = phoneme_map_new();
        PhonemeMap* clone_map = phoneme_map_new();
        phoneme_map_parse(rename_map, "a o", 0);
        phoneme_map_parse(clone_map, "o e", 1);
        Database* database = database_open(database_file.path(), rename_map, clone_map);
        phoneme_map_free(rename_map);
        phoneme_map_free(clone_map);

        char text[64];
        for (int number = 0; database_info_string(database, nullptr, 0, number) != 0; ++number)
            database_info_string(database, text, sizeof text, number);

        auto* data = static_cast<DiphoneData*>(checked_malloc(sizeof(DiphoneData)));
        const DiphoneIndex* index = database->index;
        for (int16_t slot = 0; slot < index->size; ++slot) {
            if (index->slots[slot].used == SLOT_EMPTY) continue;
            data->info = diphone_index_at(index, slot);
            database->fetch(database, data, data->info->left, data->info->right);
        }
        std::free(data);
        database->close(database);
    });
    return 0;
}
