// A loaded diphone database: header, index, frame codes, information strings and the open file
// from which every diphone is fetched. The record owns all of them; its close slot releases it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "database/diphone_index.h"

struct DiphoneSegment;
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

// Decoding tables of a coded database.
struct Codebook {
    float*  excitation;  // samples_per_period entries, carried from period to period
    int16_t samples_per_period;
    float*  vectors;     // vector_count x vector_length
    int16_t vector_length;
    int16_t vector_count;
    int16_t index_bits;
    float*  filter_a1;
    float*  filter_a2;
    int16_t filter_count;
    float*  carry_gains;
    int16_t carry_gain_count;
    float*  amplitudes;
    int16_t amplitude_count;
};
static_assert(std::is_trivial_v<Codebook>);

struct Database;
using DatabaseFetch = int (*)(Database* database, DiphoneSegment* segment);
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
    DatabaseFetch fetch;
    DatabaseClose close;
};
static_assert(std::is_trivial_v<Database>);

// Loads the database and applies the maps (either may be null). Every failure is fatal.
Database* database_open(const char* file_name, const PhonemeMap* rename_map, const PhonemeMap* clone_map);
// Without a buffer: the size string `number` needs (0 when there is none). With one: copies it.
int database_info_string(const Database* database, char* buffer, int size, int number);
void database_close(Database* database);

// Header and binary readers (host byte order; the header check refuses big-endian hosts).
int database_read_header(Database* database);
int database_read_int16(int16_t* destination, std::FILE* stream);
int database_read_uint16(uint16_t* destination, std::FILE* stream);
int database_read_int32(int32_t* destination, std::FILE* stream);
int database_read_samples(int16_t* destination, int count, std::FILE* stream);  // whole samples read
char* database_read_string(std::FILE* stream);  // up to a NUL or the end of the file; caller frees

// Loaders, indexed by coding in database_loaders.
Database* database_load_legacy(Database* database);
Database* database_load_raw(Database* database);
Database* database_load_coded(Database* database);
int database_read_index(Database* database);
int database_read_frame_codes(Database* database);  // packed, four to a byte
int database_read_byte_codes(Database* database);   // oldest files: a byte per frame
int database_read_info(Database* database);

// Fetch of one diphone into a segment whose info is set.
void database_map_periods(const Database* database, DiphoneSegment* segment);
int database_fetch_raw(Database* database, DiphoneSegment* segment);
int database_fetch_coded(Database* database, DiphoneSegment* segment);
int codebook_read(Codebook* codebook, std::FILE* stream, int32_t offset);
void database_close_coded(Database* database);

// Shared by the loaders: checks made once, where the data come in, so that the fetch and the
// engine index without checks. Each failure is fatal.
[[noreturn]] void database_cannot_decode();  // -60: a kind or a structure this program cannot decode
void database_check_counts(const Database* database);  // a non-empty main section is possible
// Its frames lie within frame_codes, its data do not start before the sample area.
void database_check_entry(const Database* database, const DiphoneInfo* info);
// Bytes from the stream's position to the end of the file; the position is kept.
int64_t database_bytes_left(std::FILE* stream);
