// The fetch of one diphone: the map from frames to stored periods, plain samples, and coded
// periods rebuilt with the codebook. Nothing is allocated here.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "base/diagnostics.h"
#include "database/database_internal.h"

namespace {

constexpr int MAX_STORED_PERIODS = 255;  // period_count and period_of_frame are bytes

// One fetch at a time on a database shared by several streams: they share its file position, and
// a coded database its excitation and its cache. A record made by hand has no lock.
class FetchHold {
public:
    explicit FetchHold(std::mutex* lock) : lock_(lock) {
        if (lock_ != nullptr) lock_->lock();
    }
    ~FetchHold() {
        if (lock_ != nullptr) lock_->unlock();
    }
    FetchHold(const FetchHold&) = delete;
    FetchHold& operator=(const FetchHold&) = delete;

private:
    std::mutex* lock_;
};

[[noreturn]] void beyond_segment(const DiphoneInfo* info, int limit) {
    fatal_error(-30, "FATAL ERROR: phone %s-%s -> %i\n", info->left, info->right, limit);
}

// The names of the phones the caller asked for.
struct FetchNames {
    const char* left;
    const char* right;
};

[[noreturn]] void short_data(FetchNames names) {
    fatal_error(-31, "PANIC when reading phone %s-%s\n", names.left, names.right);
}

// Positions the stream at a diphone's data (never before the sample area, checked at load).
void seek_data(const Database* database, FetchNames names, int64_t offset) {
    if (std::fseek(database->file, static_cast<long>(offset), SEEK_SET) != 0) short_data(names);
}

// The low 16 bits of the value truncated toward zero; a value outside int32 is not a sample.
int16_t low_sixteen_bits(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) database_cannot_decode();
    int32_t low = static_cast<int32_t>(value) & 0xFFFF;
    return static_cast<int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

// One coded period as read from the file: its header fields and, for each vector pass, the amplitude
// and the codebook vector of every word.
constexpr int MAX_PASSES = 15;

struct CodedPeriod {
    int passes;
    double gain;
    int filter;
    double amplitude[MAX_PASSES][CODED_PASS_WORDS];
    const float* vector[MAX_PASSES][CODED_PASS_WORDS];
};

constexpr int FAILURE_SHORT = 1;      // the file ends inside the period
constexpr int FAILURE_DECODE = 2;     // an index beyond its table

[[noreturn]] void fail(FetchNames names, int failure) {
    if (failure == FAILURE_SHORT) short_data(names);
    database_cannot_decode();
}

// Reads the period at the stream's position and checks its indices in file order. Returns 0, or the
// failure that stops the decoding at this period.
int read_period(const Database* database, int words, CodedPeriod* code) {
    const Codebook* codebook = database->codebook;
    std::FILE* stream = database->file;
    int16_t header = 0;
    if (database_read_int16(&header, stream) != 1) return FAILURE_SHORT;
    const auto h = static_cast<uint16_t>(header);
    code->passes = h >> 12;
    const int gain_index = (h >> 8) & 15;
    code->filter = h & 255;
    if (gain_index >= codebook->carry_gain_count || code->filter >= codebook->filter_count)
        return FAILURE_DECODE;
    code->gain = codebook->carry_gains[gain_index];
    int16_t pass[CODED_PASS_WORDS];
    for (int r = 0; r < code->passes; ++r) {
        if (database_read_samples(pass, words, stream) < words) return FAILURE_SHORT;
        for (int s = 0; s < words; ++s) {
            const auto w = static_cast<uint16_t>(pass[s]);
            const int vector = w & (codebook->vector_count - 1);
            const int amplitude_index = w >> codebook->index_bits;
            if (amplitude_index >= codebook->amplitude_count) return FAILURE_DECODE;
            code->amplitude[r][s] = codebook->amplitudes[amplitude_index];
            code->vector[r][s] = codebook->vectors + vector * codebook->vector_length;
        }
    }
    return 0;
}

// The excitation of a period from the one before it: the carry gain on every entry, then the vector
// passes in order. Each entry is a chain of its own (float after every step), so it may be built entry
// by entry in any order of entries.
void build_excitation(const Codebook* codebook, const CodedPeriod& code, int words, float* excitation) {
    const int vector_length = codebook->vector_length;
    for (int k = 0; k < codebook->samples_per_period; ++k)
        excitation[k] = static_cast<float>(static_cast<double>(excitation[k]) * code.gain);
    for (int r = 0; r < code.passes; ++r) {
        for (int s = 0; s < words; ++s) {
            const double amplitude = code.amplitude[r][s];
            const float* source = code.vector[r][s];
            float* target = excitation + s * vector_length;
            for (int j = 0; j < vector_length; ++j)
                target[j] = static_cast<float>(static_cast<double>(target[j]) + amplitude * static_cast<double>(source[j]));
        }
    }
}

// One step of the synthesis filter: its sample, and the state carried to the next.
inline int16_t filter_step(float e, double a1, double a2, float* y1, float* y2) {
    const double v = static_cast<double>(e) - static_cast<double>(*y1) * a1 - static_cast<double>(*y2) * a2;
    *y2 = *y1;
    *y1 = static_cast<float>(v);
    return low_sixteen_bits(v);
}

void filter_period(const float* excitation, int count, double a1, double a2, float* y1, float* y2, int16_t* samples) {
    for (int k = 0; k < count; ++k) samples[k] = filter_step(excitation[k], a1, a2, y1, y2);
}

// The filter of one period and the excitation of the next in one loop: the filter is a chain from
// sample to sample, and the independent entries of the next excitation fill the time it waits.
void filter_and_build(const Codebook* codebook, const CodedPeriod& code, int words, const float* excitation,
                      float* following, double a1, double a2, float* y1, float* y2, int16_t* samples) {
    const int vector_length = codebook->vector_length;
    const int count = codebook->samples_per_period;
    const double gain = code.gain;
    const int passes = code.passes;
    int k = 0;
    for (int s = 0; s < words; ++s) {
        for (int j = 0; j < vector_length; ++j, ++k) {
            float e = static_cast<float>(static_cast<double>(excitation[k]) * gain);
            for (int r = 0; r < passes; ++r)
                e = static_cast<float>(static_cast<double>(e) + code.amplitude[r][s] * static_cast<double>(code.vector[r][s][j]));
            following[k] = e;
            samples[k] = filter_step(excitation[k], a1, a2, y1, y2);
        }
    }
    for (; k < count; ++k) {  // beyond the words: the carry gain alone
        following[k] = static_cast<float>(static_cast<double>(excitation[k]) * gain);
        samples[k] = filter_step(excitation[k], a1, a2, y1, y2);
    }
}

}  // namespace

void database_map_periods(const Database* database, DiphoneData* data) {
    const DiphoneInfo* info = data->info;
    const uint8_t* codes = database->frame_codes + info->first_frame;
    data->period_of_frame[0] = 1;
    int count = 1;
    int previous = 2;  // voiced: no extra period before the first frame
    for (int i = 1; i <= info->frame_count; ++i) {
        int code = codes[i - 1];
        if ((previous & 2) == 0 && (code & 2) != 0) count += 1;
        data->period_of_frame[i] = static_cast<uint8_t>(count);  // wraps only when refused below
        previous = code;
        count += 1;
    }
    int periods = (previous & 2) != 0 ? count - 1 : count;
    if (periods > MAX_STORED_PERIODS) beyond_segment(info, MAX_STORED_PERIODS);
    data->period_count = static_cast<uint8_t>(periods);
}

void database_fetch_raw(Database* database, DiphoneData* data, const char* left, const char* right) {
    const FetchHold hold(database->fetch_lock);
    const FetchNames names{left, right};
    database_map_periods(database, data);
    const DiphoneInfo* info = data->info;
    int64_t offset = database->samples_offset + 2 * static_cast<int64_t>(info->sample_offset);
    int n = data->period_count * database->period_length;
    if (n > SEGMENT_SAMPLES) beyond_segment(info, SEGMENT_SAMPLES);
    seek_data(database, names, offset);
    if (database_read_samples(data->samples, n, database->file) < n) short_data(names);
}

void database_fetch_coded(Database* database, DiphoneData* data, const char* left, const char* right) {
    const FetchHold hold(database->fetch_lock);
    const FetchNames names{left, right};
    Codebook* codebook = database->codebook;
    const int samples_per_period = codebook->samples_per_period;
    const int words = samples_per_period / codebook->vector_length;  // at most CODED_PASS_WORDS, checked at load
    database_map_periods(database, data);
    const DiphoneInfo* info = data->info;
    const int length = data->period_count * samples_per_period;
    if (length > SEGMENT_SAMPLES) beyond_segment(info, SEGMENT_SAMPLES);
    // A diphone is decoded from silence, so one decoded before is the same samples again.
    if (length > 0) {
        if (const int16_t* cached = decode_cache_find(codebook->cache, info, length); cached != nullptr) {
            std::memcpy(data->samples, cached, static_cast<std::size_t>(length) * sizeof(int16_t));
            return;
        }
    }

    // Two excitations (the codebook holds room for both): the filter runs over the one of period p
    // while the one of period p + 1 is built beside it.
    float* excitation = codebook->excitation;
    float* following = codebook->excitation + samples_per_period;
    for (int k = 0; k < samples_per_period; ++k) excitation[k] = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    seek_data(database, names, static_cast<int64_t>(database->samples_offset) + info->sample_offset);

    if (data->period_count == 0) return;  // nothing is read for a diphone without frames
    CodedPeriod code;
    if (const int failure = read_period(database, words, &code); failure != 0) fail(names, failure);
    build_excitation(codebook, code, words, excitation);
    for (int p = 0; p < data->period_count; ++p) {
        const double a1 = codebook->filter_a1[code.filter];
        const double a2 = codebook->filter_a2[code.filter];
        int16_t* samples = data->samples + p * samples_per_period;
        const bool last = p + 1 == data->period_count;
        // The next period is read, and checked, before this one is filtered; a failure is raised only
        // once this period's samples are done, where a period-by-period decoder meets it.
        const int failure = last ? 0 : read_period(database, words, &code);
        if (last || failure != 0) {
            filter_period(excitation, samples_per_period, a1, a2, &y1, &y2, samples);
            if (failure != 0) fail(names, failure);
        } else {
            filter_and_build(codebook, code, words, excitation, following, a1, a2, &y1, &y2, samples);
            float* filtered = excitation;
            excitation = following;
            following = filtered;
        }
    }
    decode_cache_store(codebook->cache, info, data->samples, length);
}
