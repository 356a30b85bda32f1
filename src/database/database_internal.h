// The loaders' steps, shared by the files of the database subsystem and its tests only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "database/database.h"
#include "database/decode_cache.h"

// Samples of decoded diphones that a coded database keeps: 4 MiB, taken at load.
constexpr int32_t DECODE_CACHE_SAMPLES = 2 * 1024 * 1024;

// Decoding tables of a coded database.
struct Codebook {
    float*  excitation;  // 2 x samples_per_period: the period being filtered and the next one, carried over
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
    DecodeCache* cache;  // decoded diphones met before
};
static_assert(std::is_trivial_v<Codebook>);

// Header and binary readers (host byte order; the header check refuses big-endian hosts).
void database_read_header(Database* database);
int database_read_int16(int16_t* destination, std::FILE* stream);
int database_read_uint16(uint16_t* destination, std::FILE* stream);
int database_read_int32(int32_t* destination, std::FILE* stream);
int database_read_samples(int16_t* destination, int count, std::FILE* stream);  // whole samples read
char* database_read_string(std::FILE* stream);  // up to a NUL or the end of the file; caller frees

// Loaders, indexed by coding in database_loaders.
Database* database_load_legacy(Database* database);
Database* database_load_raw(Database* database);
Database* database_load_coded(Database* database);
void database_read_index(Database* database);
void database_read_frame_codes(Database* database);  // packed, four to a byte
void database_read_byte_codes(Database* database);   // oldest files: a byte per frame
void database_read_info(Database* database);

// Fetches of one diphone whose info is set.
void database_map_periods(const Database* database, DiphoneData* data);
void database_fetch_raw(Database* database, DiphoneData* data, const char* left, const char* right);
void database_fetch_coded(Database* database, DiphoneData* data, const char* left, const char* right);
void codebook_read(Codebook* codebook, std::FILE* stream, int32_t offset);
void database_close_coded(Database* database);

// Shared by the loaders: checks made once, where the data come in, so that the fetch and the
// engine index without checks. Each failure is fatal.
void database_check_counts(const Database* database);  // a non-empty main section is possible
// Its frames lie within frame_codes, its data do not start before the sample area.
void database_check_entry(const Database* database, const DiphoneInfo* info);
// Bytes from the stream's position to the end of the file; the position is kept.
int64_t database_bytes_left(std::FILE* stream);
