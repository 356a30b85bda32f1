// The codebook of a coded database: its section at the start of the sample area and its release
// with the database.
#include <cstdlib>
#include <cstring>

#include "database/database_internal.h"
#include "base/diagnostics.h"

namespace {

constexpr int MAX_INDEX_BITS = 15;
constexpr double FILTER_SCALE = 10240.0;

float* new_table(int count) { return static_cast<float*>(checked_malloc(static_cast<std::size_t>(count) * sizeof(float))); }

void read_floats(float* table, int count, std::FILE* stream) {  // copied bit for bit
    for (int i = 0; i < count; ++i) {
        int32_t bits = 0;
        database_read_int32(&bits, stream);
        std::memcpy(&table[i], &bits, sizeof bits);
    }
}

// Counts a decoder can divide by and allocate, and tables the file holds in full; refused before
// allocating. An empty table is allowed: the fetch refuses any index into it.
void check_counts(const Codebook* codebook, std::FILE* stream) {
    const int64_t tables = 4 * (static_cast<int64_t>(codebook->carry_gain_count) + codebook->amplitude_count) +
                           4 * static_cast<int64_t>(codebook->filter_count) +
                           2 * static_cast<int64_t>(codebook->vector_count) * codebook->vector_length;
    if (codebook->samples_per_period < 1 || codebook->vector_length < 1 || codebook->carry_gain_count < 0 ||
        codebook->amplitude_count < 0 || codebook->filter_count < 0 ||
        codebook->samples_per_period / codebook->vector_length > CODED_PASS_WORDS ||  // the fetch's pass buffer
        tables > database_bytes_left(stream))
        database_cannot_decode();
}

}  // namespace

void codebook_read(Codebook* codebook, std::FILE* stream, int32_t offset) {
    std::fseek(stream, offset, SEEK_SET);
    database_read_int16(&codebook->samples_per_period, stream);
    database_read_int16(&codebook->vector_length, stream);
    database_read_int16(&codebook->vector_count, stream);
    database_read_int16(&codebook->amplitude_count, stream);
    database_read_int16(&codebook->carry_gain_count, stream);
    database_read_int16(&codebook->filter_count, stream);
    if (std::feof(stream)) database_cannot_decode();

    codebook->index_bits = -1;
    for (int i = 0; i <= MAX_INDEX_BITS; ++i)
        if ((1 << i) == codebook->vector_count) codebook->index_bits = static_cast<int16_t>(i);
    if (codebook->index_bits < 0) fatal_error(-70, "PANIC :Need a power of 2");
    check_counts(codebook, stream);

    // Room for two: the fetch builds the next period's excitation while it filters the present one.
    codebook->excitation = new_table(2 * codebook->samples_per_period);
    codebook->filter_a1 = new_table(codebook->filter_count);
    codebook->filter_a2 = new_table(codebook->filter_count);
    codebook->vectors = new_table(codebook->vector_count * codebook->vector_length);
    codebook->carry_gains = new_table(codebook->carry_gain_count);
    codebook->amplitudes = new_table(codebook->amplitude_count);

    read_floats(codebook->carry_gains, codebook->carry_gain_count, stream);
    read_floats(codebook->amplitudes, codebook->amplitude_count, stream);
    for (int i = 0; i < codebook->filter_count; ++i) {
        int16_t first = 0;
        int16_t second = 0;
        database_read_int16(&first, stream);
        database_read_int16(&second, stream);
        codebook->filter_a1[i] = static_cast<float>(first / FILTER_SCALE);
        codebook->filter_a2[i] = static_cast<float>(second / FILTER_SCALE);
    }
    const int elements = codebook->vector_count * codebook->vector_length;
    for (int i = 0; i < elements; ++i) {
        int16_t element = 0;
        database_read_int16(&element, stream);
        codebook->vectors[i] = static_cast<float>(element);
    }
}

void database_close_coded(Database* database) {
    Codebook* codebook = database->codebook;
    if (codebook != nullptr) {
        std::free(codebook->excitation);
        std::free(codebook->filter_a1);
        std::free(codebook->filter_a2);
        std::free(codebook->vectors);
        std::free(codebook->carry_gains);
        std::free(codebook->amplitudes);
        decode_cache_free(codebook->cache);
        std::free(codebook);
    }
    database_close(database);
}
