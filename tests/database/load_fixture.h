// Helpers of the loading and fetch tests: databases written by the project's writer into a
// temporary directory, opened, and diphones fetched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "database/database_internal.h"
#include "database/diphone_index.h"
#include "dbwriter/dbwriter.h"
#include "support/fixtures.h"
#include "support/support.h"

// Writes the description into the directory and opens it; its warnings go to the diagnostics (dropped
// when null).
inline Database* open_fixture(const TempDir& dir, const dbwriter::Description& description,
                              const PhonemeMap* rename_map = nullptr, const PhonemeMap* clone_map = nullptr,
                              const Diagnostics* diagnostics = nullptr) {
    std::string path = dir.write("fixture.db", dbwriter::database_bytes(description));
    return database_open(path.c_str(), rename_map, clone_map, diagnostics);
}

// An open database closed with the test, also when a fetch in it fails.
struct DatabaseCloser {
    void operator()(Database* database) const { database->close(database); }
};
using DatabasePtr = std::unique_ptr<Database, DatabaseCloser>;

// The refusals of a file end with the home page, which the build sets; the refusal of an undecodable
// file shows it. Empty when that refusal has lost its fixed lines, so that every text built on it fails.
constexpr char CANNOT_DECODE_LINES[] =
    "This program can't decode your database\nGet the last version of korvia at www address :\n    ";
inline std::string home_page() {
    const std::string lines = CANNOT_DECODE_LINES;
    try {
        database_cannot_decode();
    } catch (const FatalError& failure) {
        const std::string& text = failure.message;
        if (failure.code == -60 && text.compare(0, lines.size(), lines) == 0 && text.size() > lines.size() + 1 &&
            text.back() == '\n' && text.find('\n', lines.size()) == text.size() - 1)
            return text.substr(lines.size(), text.size() - lines.size() - 1);
    }
    return "";
}
inline std::string cannot_decode_message() { return CANNOT_DECODE_LINES + home_page() + "\n"; }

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
