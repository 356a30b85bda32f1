// Loading a database of 5000 diphones, and fetching each of its diphones once, raw and coded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "database/database.h"
#include "database/diphone_index.h"
#include "dbwriter/dbwriter.h"
#include "base/diagnostics.h"

namespace {

// Builds two synthetic voice databases, one raw and one coded, and times opening them and fetching
// from them. generated_database fills a description and writes it to a temporary path;
// database_path does that for both kinds on its first call and then hands out the kept paths. Each
// benchmark asks for its path before its loop, so the building stays outside the measured time.
constexpr int DIPHONES = 5000;
constexpr int P = 100;

// Diphones of 12 frames, voiced and unvoiced mixed as in speech; coded periods of three passes.
std::string generated_database(dbwriter::Kind kind) {
    dbwriter::Description d;
    d.kind = kind;
    d.period_length = P;
    // Twelve codes at 100 samples a frame give 1200 samples, so the boundary set from them below
    // is 600, the middle.
    const std::vector<uint8_t> codes = {0, 0, 2, 2, 3, 2, 2, 2, 3, 2, 0, 0};
    const int periods = dbwriter::stored_period_count(codes);
    if (kind == dbwriter::Kind::coded) {
        dbwriter::CodebookSection& c = d.codebook;
        c.samples_per_period = P;
        c.vector_length = 4;
        for (int i = 0; i < 256 * 4; ++i) c.vectors.push_back(static_cast<int16_t>(i % 37 - 18));
        for (int i = 0; i < 64; ++i) c.amplitudes.push_back(static_cast<float>(i) * 0.25f);
        for (int i = 0; i < 16; ++i) c.carry_gains.push_back(static_cast<float>(i) / 16.0f);
        for (int i = 0; i < 32; ++i) c.filters.push_back({static_cast<int16_t>(-8000 + 100 * i), 2000});
    }
    for (int i = 0; i < DIPHONES; ++i) {
        dbwriter::DiphoneEntry e;
        // The quotient and remainder by 70 make each pair of names distinct: entry 4999 becomes
        // p71 and q29.
        e.left = "p" + std::to_string(i / 70);
        e.right = "q" + std::to_string(i % 70);
        e.boundary = static_cast<int16_t>(codes.size() * P / 2);
        e.codes = codes;
        if (kind == dbwriter::Kind::coded) {
            for (int p = 0; p < periods; ++p) {
                // The remainders stay below the 16 gains and 32 filters put in the codebook above.
                dbwriter::CodedPeriod period{3, static_cast<uint8_t>(p % 16), static_cast<uint8_t>(p % 32), {}};
                // Three passes of 100 / 4 = 25 vectors make 75 words a period. The limit 16384 is
                // 256 vectors times 64 amplitudes.
                for (int w = 0; w < 3 * P / 4; ++w) period.words.push_back(static_cast<uint16_t>((i + w) % 16384));
                e.periods.push_back(period);
            }
        } else {
            for (int s = 0; s < periods * P; ++s) e.samples.push_back(static_cast<int16_t>((s * 7 + i) % 2000 - 1000));
        }
        d.diphones.push_back(e);
    }
    char path[] = "/tmp/synth_bench_XXXXXX";
    // mkstemp replaces the X's in the array itself, so path must be writable; the descriptor is
    // closed because write_database takes the name.
    int fd = mkstemp(path);
    if (fd < 0) std::abort();
    close(fd);
    dbwriter::write_database(path, d);
    return path;
}

struct GeneratedFile {  // removed when the benchmark program ends
    std::string path;
    ~GeneratedFile() { std::remove(path.c_str()); }
};

const std::string& database_path(dbwriter::Kind kind) {
    static const GeneratedFile raw{generated_database(dbwriter::Kind::raw)};
    static const GeneratedFile coded{generated_database(dbwriter::Kind::coded)};
    return kind == dbwriter::Kind::raw ? raw.path : coded.path;
}

void BM_Load(benchmark::State& state, dbwriter::Kind kind) {
    const std::string& path = database_path(kind);
    for (auto _ : state) {
        Database* db = database_open(path.c_str(), nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(db->index);
        db->close(db);
    }
}

// The opening and the allocation stay outside the loop, and one DiphoneData serves every fetch,
// with info set to the slot's entry first.
void BM_FetchEveryDiphone(benchmark::State& state, dbwriter::Kind kind) {
    Database* db = database_open(database_path(kind).c_str(), nullptr, nullptr, nullptr);
    auto* data = static_cast<DiphoneData*>(checked_malloc(sizeof(DiphoneData)));
    for (auto _ : state) {
        for (int16_t slot = 0; slot < db->index->size; ++slot) {
            data->info = diphone_index_at(db->index, slot);
            db->fetch(db, data, data->info->left, data->info->right);
            benchmark::DoNotOptimize(data->samples[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * db->index->size);
    std::free(data);
    db->close(db);
}

BENCHMARK_CAPTURE(BM_Load, raw, dbwriter::Kind::raw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, coded, dbwriter::Kind::coded)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchEveryDiphone, raw, dbwriter::Kind::raw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchEveryDiphone, coded, dbwriter::Kind::coded)->Unit(benchmark::kMillisecond);

}  // namespace
