// Opening a database file, reading and checking its header, and the binary readers every database
// reader shares. The file is little-endian and is read without byte swapping.
#include "database/database_internal.h"

#include <cstdio>
#include <cstring>

#include "base/diagnostics.h"

namespace {

constexpr char MAGIC[] = "KORVIA";
constexpr char NEWEST_VERSION[] = "3.01h";  // compared with its NUL
constexpr char FIRST_CODED_VERSION[] = "2.05";  // five bytes with its NUL

// Read byte by byte into zeroed storage, so that a short read leaves a defined value: the bytes
// the file held, then zeros. Returns 1 for a whole value.
template <typename T>
int read_value(T* destination, std::FILE* stream) {
    unsigned char bytes[sizeof(T)] = {};
    std::size_t count = std::fread(bytes, 1, sizeof(T), stream);
    std::memcpy(destination, bytes, sizeof(T));
    return count == sizeof(T) ? 1 : 0;
}

// A byte, or 0xFF at the end of the file; `complete` is cleared by a read that found nothing.
uint8_t read_byte(std::FILE* stream, bool* complete) {
    int c = std::fgetc(stream);
    if (c == EOF) {
        *complete = false;
        return 0xFF;
    }
    return static_cast<uint8_t>(c);
}

// The host must read the file's little-endian numbers as they are.
bool magic_matches(const char* magic) {
    if (std::memcmp(magic, MAGIC, 6) != 0) return false;
    int32_t host_order;
    std::memcpy(&host_order, magic, sizeof host_order);
    uint32_t little_endian = static_cast<uint32_t>(static_cast<unsigned char>(MAGIC[0])) |
                             static_cast<uint32_t>(static_cast<unsigned char>(MAGIC[1])) << 8 |
                             static_cast<uint32_t>(static_cast<unsigned char>(MAGIC[2])) << 16 |
                             static_cast<uint32_t>(static_cast<unsigned char>(MAGIC[3])) << 24;
    return static_cast<uint32_t>(host_order) == little_endian;
}

}  // namespace

void database_read_header(Database* database) {
    database->file = std::fopen(database->file_name, "rb");
    if (database->file == nullptr) fatal_error(-40, "FATAL ERROR : cannot find file %s !\n", database->file_name);
    std::FILE* stream = database->file;

    std::memset(database->magic, 0, sizeof database->magic);
    std::fread(database->magic, 1, sizeof database->magic, stream);  // a short magic fails the check below
    if (!magic_matches(database->magic))
        fatal_error(-41,
                    "Binary number format error\nYou are probably using a version of %s incompatible\n"
                    "with your machine architecture.\nGet the right one from the KORVIA project homepage :\n"
                    "   %s\n",
                    database->file_name, SYNTH_HOME_PAGE);

    bool complete = true;
    for (int i = 0; i < 5; ++i) database->version[i] = static_cast<char>(read_byte(stream, &complete));
    database->version[5] = '\0';

    complete &= database_read_int16(&database->diphone_count, stream) == 1;
    uint16_t short_frames = 0;
    complete &= database_read_uint16(&short_frames, stream) == 1;
    database->frame_count = short_frames;
    if (short_frames == 0) complete &= database_read_int32(&database->frame_count, stream) == 1;
    complete &= database_read_int32(&database->samples_size, stream) == 1;
    complete &= database_read_int16(&database->sample_rate, stream) == 1;
    database->period_length = read_byte(stream, &complete);
    database->coding = read_byte(stream, &complete);

    // Every field after the magic may be garbage then, so no other check can be trusted.
    if (!complete) fatal_error(-41, "FATAL ERROR : file %s ends inside its header !\n", database->file_name);

    if (std::memcmp(database->version, NEWEST_VERSION, 6) > 0)
        fatal_error(-42,
                    "This program is not compatible with your database\n"
                    "Get the last version of korvia at www address :\n    %s\n",
                    SYNTH_HOME_PAGE);
    // Protects the engine's two-period arrays (window, ola_buffer, join_delta: WINDOW_CAPACITY).
    if (database->period_length > MAX_PERIOD_LENGTH)
        fatal_error(-61, "FATAL ERROR: Period %i too long\n", database->period_length);
    if (std::memcmp(database->version, FIRST_CODED_VERSION, 5) < 0) database->coding = DATABASE_LEGACY;
}

int database_read_int16(int16_t* destination, std::FILE* stream) { return read_value(destination, stream); }

int database_read_uint16(uint16_t* destination, std::FILE* stream) { return read_value(destination, stream); }

int database_read_int32(int32_t* destination, std::FILE* stream) { return read_value(destination, stream); }

int database_read_samples(int16_t* destination, int count, std::FILE* stream) {
    if (count <= 0) return 0;
    const std::size_t bytes = std::fread(destination, 1, static_cast<std::size_t>(count) * sizeof(int16_t), stream);
    const std::size_t whole = bytes / sizeof(int16_t);
    // Samples the file did not hold whole are zero, never left over from an earlier read.
    std::memset(destination + whole, 0, (static_cast<std::size_t>(count) - whole) * sizeof(int16_t));
    return static_cast<int>(whole);
}

char* database_read_string(std::FILE* stream) {
    std::size_t capacity = 16;
    std::size_t length = 0;
    auto* text = static_cast<char*>(checked_malloc(capacity));
    for (int c = std::fgetc(stream); c != EOF && c != '\0'; c = std::fgetc(stream)) {
        if (length + 1 == capacity) {
            capacity *= 2;
            text = static_cast<char*>(checked_realloc(text, capacity));
        }
        text[length++] = static_cast<char>(c);
    }
    text[length] = '\0';
    return text;
}
