// The loader of legacy databases: fixed-size entries with names of two characters at most; the
// oldest variant also stores every frame code in a byte of its own.
#include <cstdlib>
#include <cstring>

#include "database/database_internal.h"
#include "base/diagnostics.h"

namespace {

// Builds the diphone index of a legacy database by reading its entries in file order. Main entries
// come first and describe frames and samples of their own; an entry after them only gives new
// names to a record already in the index. One counter runs through both loops, so the two kinds
// together make up diphone_count. The frame codes are read from the same stream after the entries,
// so these reads cannot change places.
constexpr char OLDEST_BELOW[] = "2.02";  // compared over five bytes, its NUL included
constexpr int OLDEST_ENTRY_SIZE = 16;
constexpr int ENTRY_SIZE = 8;

// The two name bytes at `bytes` as a string in `name`; a NUL among them ends it early.
void copy_two_characters(const unsigned char* bytes, char* name) {
    std::memcpy(name, bytes, 2);
    name[2] = '\0';
}

// The same as a new string.
char* two_character_name(const unsigned char* bytes) {
    auto* name = static_cast<char*>(checked_malloc(3));
    copy_two_characters(bytes, name);
    return name;
}

void read_entry(std::FILE* stream, unsigned char* entry, int size) {
    if (std::fread(entry, 1, static_cast<std::size_t>(size), stream) != static_cast<std::size_t>(size))
        database_cannot_decode();
}

template <typename T>
T field_at(const unsigned char* entry, int offset) {  // the file's little-endian order is the host's
    // Copied rather than read through a cast pointer, since the byte buffer promises no alignment
    // for T.
    T value;
    std::memcpy(&value, entry + offset, sizeof value);
    return value;
}

}  // namespace

Database* database_load_legacy(Database* database) {
    report_warning(database->diagnostics, -80, "Think of upgrading your database!\n");
    database->fetch = database_fetch_raw;
    database->close = database_close;
    std::FILE* stream = database->file;

    const bool oldest = std::memcmp(database->version, OLDEST_BELOW, 5) < 0;
    if (oldest) database->diphone_count = static_cast<int16_t>(database->diphone_count >> 4);
    database_check_counts(database);
    DiphoneIndex* index = diphone_index_new(database->diphone_count);
    database->index = index;
    int n = 0;
    int32_t frame_total = 0;  // stays 0 in the oldest files: every entry is a main entry
    int32_t sample_total = 0;
    const DiphoneInfo* last_main = nullptr;

    while (n < database->diphone_count) {
        unsigned char entry[OLDEST_ENTRY_SIZE];
        read_entry(stream, entry, oldest ? OLDEST_ENTRY_SIZE : ENTRY_SIZE);
        DiphoneInfo* info = diphone_info_new(two_character_name(entry), two_character_name(entry + 2));
        if (oldest) {
            info->sample_offset = field_at<int32_t>(entry, 4);
            info->boundary = field_at<int16_t>(entry, 8);
            info->first_frame = field_at<uint16_t>(entry, 10);
            info->frame_count = entry[12];
        } else {
            info->boundary = field_at<int16_t>(entry, 4);
            info->frame_count = entry[6];
            info->first_frame = frame_total;
            frame_total += info->frame_count;
            info->sample_offset = sample_total;
            sample_total += entry[7] * database->period_length;
        }
        diphone_index_insert(index, info);
        database_check_entry(database, info);
        n += 1;
        last_main = info;
        if (frame_total == database->frame_count) break;
    }
    database->default_phoneme = checked_strdup(last_main->left);

    while (n < database->diphone_count) {
        unsigned char entry[ENTRY_SIZE];
        read_entry(stream, entry, ENTRY_SIZE);
        // Both pairs are checked under names on the stack, so that a refused entry leaves nothing behind.
        char left[3], right[3], existing_left[3], existing_right[3];
        copy_two_characters(entry, left);
        copy_two_characters(entry + 2, right);
        copy_two_characters(entry + 4, existing_left);
        copy_two_characters(entry + 6, existing_right);
        int16_t slot = diphone_index_find(index, existing_left, existing_right);
        if (slot == -1)
            fatal_error(-64, "Fatal error: Can't duplicate %s-%s segment\n", existing_left, existing_right);
        if (diphone_index_find(index, left, right) != -1)
            fatal_error(-64, "Fatal error: duplicate %s-%s segment allready exist\n", left, right);
        diphone_index_insert(index, diphone_info_clone(diphone_index_at(index, slot), two_character_name(entry),
                                                       two_character_name(entry + 2)));
        n += 1;
    }

    if (oldest)
        database_read_byte_codes(database);
    else
        database_read_frame_codes(database);
    database_read_info(database);
    return database;
}
