// Helpers of the loading and fetch tests: databases written by the project's writer into a
// temporary directory, opened, and diphones fetched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/database_internal.h"
#include "database/diphone_index.h"
#include "dbwriter/dbwriter.h"
#include "support/fixtures.h"
#include "support/support.h"

// Writes the description into the directory and opens it without maps.
inline Database* open_fixture(const TempDir& dir, const dbwriter::Description& description,
                              const PhonemeMap* rename_map = nullptr, const PhonemeMap* clone_map = nullptr) {
    std::string path = dir.write("fixture.db", dbwriter::database_bytes(description));
    return database_open(path.c_str(), rename_map, clone_map);
}

using DataPtr = std::unique_ptr<DiphoneData>;

inline DataPtr new_data() { return std::make_unique<DiphoneData>(); }

// Fetches the named diphone (which must exist) and returns its stored periods' samples.
inline std::vector<int16_t> fetch_samples(Database* database, DiphoneData* data, const char* left,
                                          const char* right) {
    int16_t slot = diphone_index_find(database->index, left, right);
    if (slot < 0) return {};
    data->info = diphone_index_at(database->index, slot);
    database->fetch(database, data, left, right);
    const int16_t* samples = data->samples;
    return std::vector<int16_t>(samples, samples + data->period_count * database->period_length);
}

// Fetches every diphone of the table once: the whole sample area goes through the decoder.
inline void fetch_every_diphone(Database* database) {
    DataPtr data = new_data();
    for (int16_t slot = 0; slot < database->index->size; ++slot) {
        if (database->index->slots[slot].used == SLOT_EMPTY) continue;
        data->info = diphone_index_at(database->index, slot);
        database->fetch(database, data.get(), data->info->left, data->info->right);
    }
}

inline std::vector<int16_t> ramp(int first, int count) { return fixture_ramp(first, count); }

// A diphone of a raw or legacy file with its samples as a ramp from `first`.
inline dbwriter::DiphoneEntry raw_diphone(const std::string& left, const std::string& right,
                                          std::vector<uint8_t> codes, int period_length, int first = 1) {
    const auto boundary = static_cast<int16_t>(codes.size() * static_cast<std::size_t>(period_length) / 2);
    std::vector<int16_t> samples = ramp(first, dbwriter::stored_period_count(codes) * period_length);
    return fixture_diphone(left, right, std::move(codes), boundary, std::move(samples));
}

// Three diphones of period 8, the silence diphone last among the main entries, one duplicate of
// b-a as c-a (none in the oldest kind), two information strings. Coded periods take one pass.
inline dbwriter::Description sample_database(dbwriter::Kind kind) {
    constexpr int P = 8;
    dbwriter::Description d;
    d.kind = kind;
    d.period_length = P;
    d.diphones = {raw_diphone("a", "b", {2, 2, 3}, P, 1), raw_diphone("b", "a", {0, 2, 0}, P, 100),
                  raw_diphone("_", "_", {2}, P, 1000)};
    if (kind == dbwriter::Kind::coded) {
        d.codebook.samples_per_period = P;
        d.codebook.vector_length = 4;
        d.codebook.vectors = {1, 2, 3, 4, -1, -2, -3, -4};
        d.codebook.amplitudes = {1.0f, 2.0f};
        d.codebook.carry_gains = {0.0f};
        d.codebook.filters = {{0, 0}};
        for (auto& entry : d.diphones) {
            entry.samples.clear();
            for (int p = 0; p < dbwriter::stored_period_count(entry.codes); ++p)
                entry.periods.push_back(dbwriter::CodedPeriod{1, 0, 0, {static_cast<uint16_t>(p & 1), 3}});
        }
    }
    if (kind != dbwriter::Kind::legacy_oldest) d.duplicates = {dbwriter::DuplicateEntry{"b", "a", "c", "a"}};
    d.info = {"voice", "x"};
    return d;
}
