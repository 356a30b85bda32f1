// The fetch of one diphone into a segment: the map from frames to stored periods, plain samples,
// and coded periods rebuilt with the codebook. Nothing is allocated here.
#include <cstdint>

#include "database/database.h"
#include "driver/diagnostics.h"
#include "engine/synthesizer.h"
#include "phonetic/phone.h"

namespace {

constexpr int MAX_STORED_PERIODS = 255;  // period_count and period_of_frame are bytes

[[noreturn]] void beyond_segment(const DiphoneInfo* info, int limit) {
    fatal_error(-30, "FATAL ERROR: phone %s-%s -> %i\n", info->left, info->right, limit);
}

// Names the phones the engine asked for; the silence diphone after a reset has no left phone.
[[noreturn]] void short_data(const DiphoneSegment* segment) {
    const char* left = segment->left_phone != nullptr ? segment->left_phone->name : segment->info->left;
    const char* right = segment->right_phone != nullptr ? segment->right_phone->name : segment->info->right;
    fatal_error(-31, "PANIC when reading phone %s-%s\n", left, right);
}

// Positions the stream at a diphone's data (never before the sample area, checked at load).
void seek_data(const Database* database, const DiphoneSegment* segment, int64_t offset) {
    if (std::fseek(database->file, static_cast<long>(offset), SEEK_SET) != 0) short_data(segment);
}

// The low 16 bits of the value truncated toward zero; a value outside int32 is not a sample.
int16_t low_sixteen_bits(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) database_cannot_decode();
    int32_t low = static_cast<int32_t>(value) & 0xFFFF;
    return static_cast<int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

}  // namespace

void database_map_periods(const Database* database, DiphoneSegment* segment) {
    const DiphoneInfo* info = segment->info;
    const uint8_t* codes = database->frame_codes + info->first_frame;
    segment->period_of_frame[0] = 1;
    int count = 1;
    int previous = 2;  // voiced: no extra period before the first frame
    for (int i = 1; i <= info->frame_count; ++i) {
        int code = codes[i - 1];
        if ((previous & 2) == 0 && (code & 2) != 0) count += 1;
        segment->period_of_frame[i] = static_cast<uint8_t>(count);  // wraps only when refused below
        previous = code;
        count += 1;
    }
    int periods = (previous & 2) != 0 ? count - 1 : count;
    if (periods > MAX_STORED_PERIODS) beyond_segment(info, MAX_STORED_PERIODS);
    segment->period_count = static_cast<uint8_t>(periods);
}

int database_fetch_raw(Database* database, DiphoneSegment* segment) {
    database_map_periods(database, segment);
    const DiphoneInfo* info = segment->info;
    int64_t offset = database->samples_offset + 2 * static_cast<int64_t>(info->sample_offset);
    int n = segment->period_count * database->period_length;
    if (n > SEGMENT_SAMPLES) beyond_segment(info, SEGMENT_SAMPLES);
    seek_data(database, segment, offset);
    if (database_read_samples(segment->samples, n, database->file) < n) short_data(segment);
    return 1;
}

int database_fetch_coded(Database* database, DiphoneSegment* segment) {
    Codebook* codebook = database->codebook;
    std::FILE* stream = database->file;
    const int samples_per_period = codebook->samples_per_period;
    const int vector_length = codebook->vector_length;
    const int words = samples_per_period / vector_length;  // at most CODED_PASS_WORDS, checked at load
    database_map_periods(database, segment);
    const DiphoneInfo* info = segment->info;
    if (segment->period_count * samples_per_period > SEGMENT_SAMPLES) beyond_segment(info, SEGMENT_SAMPLES);

    float* excitation = codebook->excitation;
    for (int k = 0; k < samples_per_period; ++k) excitation[k] = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    seek_data(database, segment, static_cast<int64_t>(database->samples_offset) + info->sample_offset);

    int16_t pass[CODED_PASS_WORDS];
    for (int p = 0; p < segment->period_count; ++p) {
        int16_t header = 0;
        if (database_read_int16(&header, stream) != 1) short_data(segment);
        const auto h = static_cast<uint16_t>(header);
        const int passes = h >> 12;
        const int gain_index = (h >> 8) & 15;
        const int filter = h & 255;
        if (gain_index >= codebook->carry_gain_count || filter >= codebook->filter_count) database_cannot_decode();

        const double gain = codebook->carry_gains[gain_index];
        for (int k = 0; k < samples_per_period; ++k)
            excitation[k] = static_cast<float>(static_cast<double>(excitation[k]) * gain);

        for (int r = 0; r < passes; ++r) {
            if (database_read_samples(pass, words, stream) < words) short_data(segment);
            for (int s = 0; s < words; ++s) {
                const auto w = static_cast<uint16_t>(pass[s]);
                const int vector = w & (codebook->vector_count - 1);
                const int amplitude_index = w >> codebook->index_bits;
                if (amplitude_index >= codebook->amplitude_count) database_cannot_decode();
                const double amplitude = codebook->amplitudes[amplitude_index];
                const float* source = codebook->vectors + vector * vector_length;
                float* target = excitation + s * vector_length;
                for (int j = 0; j < vector_length; ++j)
                    target[j] = static_cast<float>(static_cast<double>(target[j]) +
                                                   amplitude * static_cast<double>(source[j]));
            }
        }

        const double a1 = codebook->filter_a1[filter];
        const double a2 = codebook->filter_a2[filter];
        int16_t* samples = segment->samples + p * samples_per_period;
        for (int k = 0; k < samples_per_period; ++k) {
            double v = static_cast<double>(excitation[k]) - static_cast<double>(y1) * a1 - static_cast<double>(y2) * a2;
            samples[k] = low_sixteen_bits(v);
            y2 = y1;
            y1 = static_cast<float>(v);
        }
    }
    return 1;
}
