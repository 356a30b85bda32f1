// Opening a database: the loader table, the index sections of named-entry files, the frame codes,
// the information strings and the release of everything the record owns.
#include "database/database_internal.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <unistd.h>

#include "base/diagnostics.h"
#include "base/phoneme_map.h"

constexpr DatabaseLoader database_loaders[] = {  // indexed by coding, range-checked first
    database_load_legacy, database_load_raw, database_load_raw /* refuses kind 2 */, database_load_coded};

namespace {

uint8_t read_byte(std::FILE* stream) {
    int c = std::fgetc(stream);
    return c == EOF ? 0 : static_cast<uint8_t>(c);
}

// The header's rate and period feed the engine's divisions (rate / 1000, rate / period).
void check_header(const Database* database) {
    if (database->period_length == 0) fatal_error(-61, "FATAL ERROR: Period %i too short\n", database->period_length);
    if (database->sample_rate < MIN_SAMPLE_RATE) database_cannot_decode();
}

// The sample area starts right after the frame codes.
void set_samples_offset(Database* database) {
    long position = std::ftell(database->file);
    if (position < 0 || position > INT32_MAX) database_cannot_decode();
    database->samples_offset = static_cast<int32_t>(position);
}

// A raw fetch seeks to one diphone and reads exactly its samples. Through a buffered stream each seek
// reads a whole buffer around the target first; unbuffered, a fetch is one seek and one read of the
// diphone's bytes straight into the segment. The loading above reads byte by byte and keeps the buffered
// stream; an unbuffered stream over a duplicate of its descriptor (the very file that was loaded, not
// whatever the name points to by now) replaces it once the loading is done. When it cannot be had, the
// buffered stream stays and reads the same bytes.
void read_fetches_unbuffered(Database* database) {
    const int descriptor = dup(fileno(database->file));
    if (descriptor < 0) return;
    std::FILE* direct = fdopen(descriptor, "rb");
    if (direct == nullptr) {
        close(descriptor);
        return;
    }
    if (std::setvbuf(direct, nullptr, _IONBF, 0) != 0) {
        std::fclose(direct);
        return;
    }
    std::fclose(database->file);
    database->file = direct;
}

// The four strings of a duplicate entry: the existing pair, then the new one.
struct DuplicateNames {
    char* names[4];
};

}  // namespace

void database_cannot_decode() {
    fatal_error(-60,
                "This program can't decode your database\nGet the last version of korvia at www address :\n"
                "    %s\n",
                SYNTH_HOME_PAGE);
}

void database_check_counts(const Database* database) {
    // Without a main entry there is no silence phoneme, and a table of no slots has no home slot.
    if (database->diphone_count <= 0 || database->frame_count <= 0) database_cannot_decode();
}

void database_check_entry(const Database* database, const DiphoneInfo* info) {
    // The engine and the period map read frame_codes[first_frame .. first_frame + frame_count - 1].
    if (info->first_frame < 0 ||
        static_cast<int64_t>(info->first_frame) + info->frame_count > database->frame_count ||
        info->sample_offset < 0)
        database_cannot_decode();
}

int64_t database_bytes_left(std::FILE* stream) {
    long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(stream);
    std::fseek(stream, here, SEEK_SET);
    return end < here ? 0 : static_cast<int64_t>(end) - here;
}

Database* database_open(const char* file_name, const PhonemeMap* rename_map, const PhonemeMap* clone_map,
                        const Diagnostics* diagnostics) {
    auto* database = static_cast<Database*>(checked_malloc(sizeof(Database)));
    *database = Database{};
    database->fetch = database_fetch_raw;
    database->close = database_close;
    database->diagnostics = diagnostics;
    try {
        database->file_name = checked_strdup(file_name);
        database->fetch_lock = new std::mutex;
        database_read_header(database);
        if (database->coding >= std::size(database_loaders)) database_cannot_decode();
        check_header(database);
        database = database_loaders[database->coding](database);

        if (rename_map != nullptr) {
            const char* target = phoneme_map_lookup(rename_map, database->default_phoneme);
            if (target != nullptr) {
                char* renamed = checked_strdup(target);
                std::free(database->default_phoneme);
                database->default_phoneme = renamed;
            }
            diphone_index_rename(database->index, rename_map);
        }
        if (clone_map != nullptr) diphone_index_apply_clones(database->index, clone_map);
    } catch (const std::bad_alloc&) {
        database->close(database);
        throw FatalError{-1, "FATAL: out of memory\n", false};
    } catch (...) {
        database->close(database);  // the loaders leave every part they made on the record
        throw;
    }
    if (database->fetch == database_fetch_raw) read_fetches_unbuffered(database);
    return database;
}

int database_info_string(const Database* database, char* buffer, int size, int number) {
    if (number < 0 || number >= database->info_count) return 0;
    const char* text = database->info_strings[number];
    if (buffer == nullptr) return static_cast<int>(std::strlen(text)) + 1;
    if (size <= 0) return 0;  // no room even for the NUL
    std::strncpy(buffer, text, static_cast<std::size_t>(size) - 1);
    buffer[size - 1] = '\0';
    int length = static_cast<int>(std::strlen(buffer));
    if (static_cast<unsigned char>(buffer[0]) == 0xFF) buffer[0] = '\0';
    return length;
}

void database_close(Database* database) {
    for (int i = 0; i < database->info_count; ++i) std::free(database->info_strings[i]);
    database->info_count = 0;
    diphone_index_free(database->index);
    std::free(database->frame_codes);
    if (database->file != nullptr) std::fclose(database->file);
    std::free(database->file_name);
    std::free(database->default_phoneme);
    delete database->fetch_lock;
    std::free(database);
}

void database_read_index(Database* database) {
    database_check_counts(database);
    std::FILE* stream = database->file;
    DiphoneIndex* index = diphone_index_new(database->diphone_count);
    database->index = index;
    int n = 0;
    int32_t frame_total = 0;
    int32_t sample_total = 0;  // at most 32767 x 255 x 200: no overflow
    const DiphoneInfo* last_main = nullptr;

    while (n < database->diphone_count) {
        char* left = database_read_string(stream);
        char* right = database_read_string(stream);
        DiphoneInfo* info = diphone_info_new(left, right);
        int16_t boundary = 0;
        database_read_int16(&boundary, stream);
        uint8_t frames = read_byte(stream);
        uint8_t periods = read_byte(stream);
        info->boundary = boundary;
        info->first_frame = frame_total;
        info->frame_count = frames;
        frame_total += frames;
        if (database->coding == DATABASE_RAW) {
            info->sample_offset = sample_total;
            sample_total += periods * database->period_length;
        } else {
            int32_t offset = 0;
            database_read_int32(&offset, stream);
            info->sample_offset = offset;
        }
        diphone_index_insert(index, info);
        if (std::feof(stream)) database_cannot_decode();
        database_check_entry(database, info);
        n += 1;
        last_main = info;
        if (frame_total == database->frame_count) break;
    }
    database->default_phoneme = checked_strdup(last_main->left);

    bool faulty = false;
    while (n < database->diphone_count) {
        DuplicateNames entry;
        for (char*& name : entry.names) name = database_read_string(stream);
        if (std::feof(stream)) {
            for (char* name : entry.names) std::free(name);
            database_cannot_decode();
        }
        int16_t slot = diphone_index_find(index, entry.names[0], entry.names[1]);
        if (slot == -1) {
            report_warning(database->diagnostics, -64, "Fatal error: Can't duplicate %s-%s segment\n", entry.names[0], entry.names[1]);
            faulty = true;
            std::free(entry.names[2]);
            std::free(entry.names[3]);
        } else {
            DiphoneInfo* info = diphone_info_clone(diphone_index_at(index, slot), entry.names[2], entry.names[3]);
            if (diphone_index_find_info(index, info) != -1) {
                report_warning(database->diagnostics, -64, "Fatal error: duplicate %s-%s segment allready exist\n", info->left,
                               info->right);
                faulty = true;
            }
            diphone_index_insert(index, info);
        }
        std::free(entry.names[0]);
        std::free(entry.names[1]);
        n += 1;  // a faulty entry counts too, or a file ending here would never end the section
    }
    if (faulty) fatal_error(-64, "Fatal error: No recovery\n");
}

void database_read_frame_codes(Database* database) {
    std::FILE* stream = database->file;
    const int32_t count = database->frame_count;
    if (static_cast<int64_t>(count / 4) + (count % 4 != 0) > database_bytes_left(stream)) database_cannot_decode();
    database->frame_codes = static_cast<uint8_t*>(checked_malloc(static_cast<std::size_t>(count)));
    uint8_t holding = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i % 4 == 0) holding = read_byte(stream);
        database->frame_codes[i] = holding & 3;
        holding = static_cast<uint8_t>(holding >> 2);
    }
    set_samples_offset(database);
}

void database_read_byte_codes(Database* database) {
    std::FILE* stream = database->file;
    const auto count = static_cast<std::size_t>(database->frame_count);
    if (database->frame_count > database_bytes_left(stream)) database_cannot_decode();
    database->frame_codes = static_cast<uint8_t*>(checked_malloc(count));
    if (std::fread(database->frame_codes, 1, count, stream) != count) database_cannot_decode();
    set_samples_offset(database);
}

void database_read_info(Database* database) {
    std::FILE* stream = database->file;
    database->info_count = 0;
    // The sample area lies in the file; the strings follow it.
    int64_t end_of_samples = static_cast<int64_t>(database->samples_offset) + database->samples_size;
    std::fseek(stream, database->samples_offset, SEEK_SET);
    if (database->samples_size < 0 || database->samples_size > database_bytes_left(stream))
        database_cannot_decode();
    std::fseek(stream, static_cast<long>(end_of_samples), SEEK_SET);
    while (!std::feof(stream)) {
        if (database->info_count == MAX_INFO_STRINGS) fatal_error(-44, "Too many information strings");
        database->info_strings[database->info_count] = database_read_string(stream);
        database->info_count += 1;
    }
}

Database* database_load_raw(Database* database) {
    database->fetch = database_fetch_raw;
    database->close = database_close;
    if (database->coding != DATABASE_RAW) database_cannot_decode();
    database_read_index(database);
    database_read_frame_codes(database);
    database_read_info(database);
    return database;
}

Database* database_load_coded(Database* database) {
    database->fetch = database_fetch_coded;
    database->close = database_close_coded;
    database->codebook = static_cast<Codebook*>(checked_malloc(sizeof(Codebook)));
    *database->codebook = Codebook{};
    database_read_index(database);
    database_read_frame_codes(database);
    database_read_info(database);
    codebook_read(database->codebook, database->file, database->samples_offset);
    // The engine plays stored periods of period_length samples.
    if (database->codebook->samples_per_period != database->period_length) database_cannot_decode();
    database->codebook->cache = decode_cache_new(DECODE_CACHE_SAMPLES, database->index->size);
    return database;
}
