// A loaded diphone database: header, index, frame codes, information strings and the open file
// from which every diphone is fetched. The record owns all of them; its close slot releases it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "database/diphone_index.h"

#include <mutex>

struct Codebook;
struct Diagnostics;
struct PhonemeMap;

enum DatabaseCoding : uint8_t {
    DATABASE_LEGACY = 0,
    DATABASE_RAW = 1,
    DATABASE_RESERVED = 2,
    DATABASE_CODED = 3,
};

constexpr int MAX_PERIOD_LENGTH = 200;
constexpr int MAX_INFO_STRINGS = 10;
constexpr int CODED_PASS_WORDS = 50;  // words of one vector pass of a coded period
constexpr int MIN_SAMPLE_RATE = 1000;  // the engine works in samples per millisecond
constexpr int SEGMENT_SAMPLES = 10000;
constexpr int SEGMENT_FRAMES = 2000;

// One fetched diphone: its entry, its stored periods and the map from its frames to them.
struct DiphoneData {
    DiphoneInfo* info;                        // borrowed from the index; set before the fetch
    int16_t      samples[SEGMENT_SAMPLES];    // stored period p (from 1) at (p - 1) * period_length
    uint8_t      period_of_frame[SEGMENT_FRAMES];
    uint8_t      period_count;
};
static_assert(std::is_trivial_v<DiphoneData>);


struct Database;
// Fills the data of the diphone whose info is set; left and right name the phones asked for, in
// the message that stops the run when the file ends inside the diphone.
using DatabaseFetch = void (*)(Database* database, DiphoneData* data, const char* left, const char* right);
using DatabaseClose = void (*)(Database* database);
using DatabaseLoader = Database* (*)(Database* database);

struct Database {
    Codebook*     codebook;        // coded databases only
    char*         file_name;
    std::FILE*    file;
    int16_t       diphone_count;
    int32_t       samples_offset;  // file offset of the sample area
    uint8_t       coding;          // a DatabaseCoding
    int16_t       sample_rate;     // Hz
    uint8_t       period_length;   // samples per stored period, at most 200
    int32_t       frame_count;
    int32_t       samples_size;    // bytes of the sample area
    char          magic[6];
    char          version[6];      // five characters and a NUL
    char*         default_phoneme; // the silence phoneme
    char*         info_strings[MAX_INFO_STRINGS];
    uint8_t       info_count;
    uint8_t*      frame_codes;     // frame_count codes
    DiphoneIndex* index;
    const Diagnostics* diagnostics;  // borrowed: the warnings of the loading
    std::mutex*   fetch_lock;      // the file position and a coded voice's decoder belong to one fetch
    DatabaseFetch fetch;
    DatabaseClose close;
};
static_assert(std::is_trivial_v<Database>);

// Loads the database and applies the maps (either may be null); its warnings go to the diagnostics,
// which must outlive the loading. Every failure throws, with nothing left allocated. A loaded
// database may be fetched from by several threads at once.
Database* database_open(const char* file_name, const PhonemeMap* rename_map, const PhonemeMap* clone_map,
                        const Diagnostics* diagnostics);
// Without a buffer: the size string `number` needs (0 when there is none). With one: copies it.
int database_info_string(const Database* database, char* buffer, int size, int number);
void database_close(Database* database);
// -60: a kind or a structure this program cannot decode.
[[noreturn]] void database_cannot_decode();
