// Inputs of the whole-process benchmark (benchmarks/whole_process.sh):
//   bench_inputs database raw|coded OUT.db      a database of 45 x 45 = 2025 diphones
//   bench_inputs phones DATABASE COUNT OUT.pho  COUNT phones with pitch targets, every successive pair
//                                               a diphone of DATABASE, in sentences ended by a flush line
//   bench_inputs cache DATABASE IN.pho          synthesizes IN.pho into nothing and prints how often a
//                                               coded database found a diphone in its decode cache
// The first two are deterministic: the same arguments give the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "database/database_internal.h"
#include "database/diphone_index.h"
#include "dbwriter/dbwriter.h"
#include "engine/synthesizer.h"
#include "phonetic/input_stream.h"
#include "phonetic/parser.h"

namespace {

constexpr int PHONEMES = 45;  // the last one is the silence
constexpr int PERIOD = 160;   // 100 Hz at 16000 Hz
constexpr double PI = 3.14159265358979323846;

struct Random {  // a fixed linear congruential sequence, so the files never change
    uint32_t state = 12345;
    uint32_t next(uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

std::string phoneme_name(int i) { return i == PHONEMES - 1 ? "_" : "p" + std::to_string(i); }

// Voicing as in speech: unvoiced edges around a voiced middle, a transition frame at each side.
std::vector<uint8_t> frame_codes(Random& random) {
    const int frames = 8 + static_cast<int>(random.next(9));
    const int unvoiced_head = static_cast<int>(random.next(3));
    const int unvoiced_tail = static_cast<int>(random.next(3));
    std::vector<uint8_t> codes;
    for (int f = 0; f < frames; ++f) {
        if (f < unvoiced_head || f >= frames - unvoiced_tail) codes.push_back(static_cast<uint8_t>(random.next(2)));
        else if (f == unvoiced_head || f == frames - unvoiced_tail - 1) codes.push_back(3);
        else codes.push_back(2);
    }
    return codes;
}

int write_database(const char* kind, const char* path) {
    const bool coded = std::strcmp(kind, "coded") == 0;
    if (!coded && std::strcmp(kind, "raw") != 0) return 2;
    dbwriter::Description d;
    d.kind = coded ? dbwriter::Kind::coded : dbwriter::Kind::raw;
    d.period_length = PERIOD;
    d.info = {"generated benchmark database", coded ? "coded periods" : "raw periods"};
    Random random;
    if (coded) {
        dbwriter::CodebookSection& c = d.codebook;
        c.samples_per_period = PERIOD;
        c.vector_length = 8;  // 20 words per pass
        for (int i = 0; i < 512 * 8; ++i) c.vectors.push_back(static_cast<int16_t>(static_cast<int>(random.next(101)) - 50));
        for (int i = 0; i < 32; ++i) c.amplitudes.push_back(static_cast<float>(i) * 0.75f);
        for (int i = 0; i < 16; ++i) c.carry_gains.push_back(0.2f + static_cast<float>(i) / 40.0f);
        for (int i = 0; i < 64; ++i) c.filters.push_back({static_cast<int16_t>(-6000 + 40 * i), 2000});
    }
    // The silence is the left phoneme of the last entry: it is the database's default phoneme.
    for (int left = 0; left < PHONEMES; ++left) {
        for (int right = 0; right < PHONEMES; ++right) {
            dbwriter::DiphoneEntry e;
            e.left = phoneme_name(left);
            e.right = phoneme_name(right);
            e.codes = frame_codes(random);
            const int frames = static_cast<int>(e.codes.size());
            e.boundary = static_cast<int16_t>((frames / 2) * PERIOD + static_cast<int>(random.next(PERIOD)));
            const int periods = dbwriter::stored_period_count(e.codes);
            if (coded) {
                for (int p = 0; p < periods; ++p) {
                    dbwriter::CodedPeriod period{static_cast<uint8_t>(1 + random.next(3)), static_cast<uint8_t>(random.next(16)),
                                                 static_cast<uint8_t>(random.next(64)), {}};
                    for (int w = 0; w < period.passes * PERIOD / 8; ++w)
                        period.words.push_back(static_cast<uint16_t>(random.next(32 * 512)));
                    e.periods.push_back(period);
                }
            } else {
                const double f1 = 2.0 + random.next(5), f2 = 7.0 + random.next(9);
                for (int s = 0; s < periods * PERIOD; ++s) {
                    const double phase = 2.0 * PI * (s % PERIOD) / PERIOD;
                    const double v = 3000.0 * std::sin(f1 * phase) + 1200.0 * std::sin(f2 * phase);
                    e.samples.push_back(static_cast<int16_t>(static_cast<int>(v) + static_cast<int>(random.next(201)) - 100));
                }
            }
            d.diphones.push_back(e);
        }
    }
    dbwriter::write_database(path, d);
    return 0;
}

// A walk over the database's diphones: each phone is chosen among those that form a diphone with the
// one before, and every sentence starts and ends at the silence.
int write_phones(const char* database_path, long count, const char* path) {
    Database* db = database_open(database_path, nullptr, nullptr, nullptr);
    const std::string silence = db->default_phoneme;
    std::vector<std::string> names;
    for (int16_t slot = 0; slot < db->index->size; ++slot) {
        const DiphoneInfo* info = diphone_index_at(db->index, slot);
        if (info == nullptr) continue;
        for (const char* name : {info->left, info->right}) {
            bool known = false;
            for (const std::string& n : names) known = known || n == name;
            if (!known) names.push_back(name);
        }
    }
    auto has = [&](const std::string& a, const std::string& b) {
        return diphone_index_find(db->index, a.c_str(), b.c_str()) != -1;
    };
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return 1;
    Random random;
    std::string previous = silence;
    for (long i = 0; i < count; ++i) {
        const bool sentence_end = i % 25 == 24 || i == count - 1;
        std::string name = silence;
        if (!sentence_end) {
            std::vector<const std::string*> choices;
            for (const std::string& n : names)
                if (n != silence && has(previous, n) && has(n, silence)) choices.push_back(&n);
            if (!choices.empty()) name = *choices[random.next(static_cast<uint32_t>(choices.size()))];
        }
        const int duration = name == silence ? 150 : 60 + static_cast<int>(random.next(61));
        std::fprintf(out, "%s %d (50,%d)\n", name.c_str(), duration, 90 + static_cast<int>(random.next(50)));
        if (sentence_end) std::fputs("#\n", out);
        previous = name;
    }
    db->close(db);
    return std::fclose(out) == 0 ? 0 : 1;
}

// The run of synth's driver, chunk after chunk, without the output: the cache sees the fetches of a
// real synthesis.
int report_cache(const char* database_path, const char* phones_path) {
    Database* db = database_open(database_path, nullptr, nullptr, nullptr);
    if (db->codebook == nullptr) {
        std::fprintf(stderr, "bench_inputs: %s is not a coded database\n", database_path);
        return 1;
    }
    std::FILE* in = std::fopen(phones_path, "r");
    if (in == nullptr) return 1;
    InputStream* input = input_stream_new(in);
    const float default_pitch = static_cast<float>(static_cast<double>(db->sample_rate) / db->period_length);
    PhoParser* parser = parser_new(input, db->default_phoneme, default_pitch, 1.0f, 1.0f, nullptr, nullptr, nullptr);
    Synthesizer* s = synth_new(db, nullptr);
    synth_set_parser(s, parser);
    int status;
    do {
        synth_reset(s);
        status = synth_run(s);
    } while (status != PARSE_END);
    const DecodeCache* cache = db->codebook->cache;
    const int64_t fetches = cache->hits + cache->misses;
    std::printf("%lld fetches, %lld from the cache: hit rate %.1f %%\n", static_cast<long long>(fetches),
                static_cast<long long>(cache->hits), fetches > 0 ? 100.0 * cache->hits / fetches : 0.0);
    synth_free(s);
    parser->close(parser);
    input->close(input);
    std::fclose(in);
    db->close(db);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "database") == 0) return write_database(argv[2], argv[3]);
        if (argc == 5 && std::strcmp(argv[1], "phones") == 0) return write_phones(argv[2], std::atol(argv[3]), argv[4]);
        if (argc == 4 && std::strcmp(argv[1], "cache") == 0) return report_cache(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_inputs: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_inputs database raw|coded OUT.db\n"
                         "       bench_inputs phones DATABASE COUNT OUT.pho\n"
                         "       bench_inputs cache DATABASE IN.pho\n");
    return 2;
}
