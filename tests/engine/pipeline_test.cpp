// One diphone synthesized from a database file written by the project's writer: the real fetch's
// stored periods feed the mark placement, the join and the overlap-add of every voicing pattern.
#include <cstdint>
#include <string>
#include <vector>

#include "database/database_internal.h"
#include "dbwriter/dbwriter.h"
#include "engine_fixture.h"
#include "support/fixtures.h"
#include "phonetic/input_stream.h"
#include "phonetic/parser.h"
#include "support/support.h"

namespace {

int gather(void* context, const int16_t* samples, int count) {
    auto* gathered = static_cast<std::vector<int16_t>*>(context);
    gathered->insert(gathered->end(), samples, samples + count);
    return 0;
}

dbwriter::DiphoneEntry diphone(const std::string& left, const std::string& right, int16_t boundary,
                               std::vector<uint8_t> codes, int first) {
    const int count = dbwriter::stored_period_count(codes) * 8;
    return fixture_diphone(left, right, std::move(codes), boundary, fixture_ramp(first, count, 50));
}

}  // namespace

TEST(Pipeline, FetchedDiphoneOfMixedVoicingIsSynthesizedToItsLength) {
    dbwriter::Description description;
    description.kind = dbwriter::Kind::raw;
    description.period_length = 8;
    description.sample_rate = 16000;
    description.diphones = {diphone("_", "a", 12, {0, 1, 2, 2, 0, 3, 2}, -3000),
                            diphone("a", "_", 20, {2, 3, 0, 0}, 1000), diphone("_", "_", 8, {0, 0}, 0)};
    TempDir dir;
    std::string path = dir.write("voice.db", dbwriter::database_bytes(description));
    WarningLog warnings;
    Database* db = database_open(path.c_str(), nullptr, nullptr, &warnings.diagnostics);
    Synthesizer* s = synth_new(db, &warnings.diagnostics);
    std::vector<int16_t> samples;
    synth_set_sink(s, gather, &samples);

    DiphoneSegment* current = s->current;
    DiphoneSegment* next = s->next;
    current->data.info = diphone_index_at(db->index, diphone_index_find(db->index, "_", "a"));
    next->data.info = diphone_index_at(db->index, diphone_index_find(db->index, "a", "_"));
    current->left_phone = EngineTest::flat_phone("_", 50.0f, 120.0f);
    current->right_phone = phone_new("a", 100.0f);
    phone_add_point(current->right_phone, 0.0f, 140.0f);
    phone_add_point(current->right_phone, 100.0f, 90.0f);
    next->left_phone = current->right_phone;
    next->right_phone = EngineTest::flat_phone("_", 50.0f, 90.0f);
    current->left_length = 500;
    current->right_length = 900;
    next->left_length = 700;
    for (float& v : s->ola_buffer) v = 0.0f;
    current->join_valid = 0;

    db->fetch(db, &current->data, "_", "a");
    synth_map_periods(s);
    db->fetch(db, &next->data, "a", "_");
    synth_prepare_join(s);
    s->reverse_toggle = 0;
    for (int k = 1; k <= current->mark_count; ++k) synth_overlap_add(s, k);
    EXPECT_EQ(warnings.text, "");

    const int N = current->mark_count;
    EXPECT_GT(N, 20);
    EXPECT_EQ(s->mark_frame[N], 7);
    EXPECT_EQ(static_cast<int64_t>(s->delivered), s->mark_position[N]);
    EXPECT_EQ(s->time_carry, 500 + 900 - s->mark_position[N]);
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(s->mark_position[N]));
    EXPECT_EQ(next->join_valid, 1);  // frame 7 of _-a and the estimated first frame of a-_ are voiced

    synth_free(s);
    db->close(db);
}

namespace {

// A coded voice of "_ a b": every diphone three frames, voiced but for silence halves.
dbwriter::Description coded_voice() {
    dbwriter::Description d = fixture_coded_voice();
    d.sample_rate = 16000;
    int n = 0;
    for (const char* left : {"a", "b", "_"}) {
        for (const char* right : {"a", "b", "_"}) {
            const uint8_t l = std::string(left) == "_" ? 0 : 2, r = std::string(right) == "_" ? 0 : 2;
            dbwriter::DiphoneEntry entry = fixture_diphone(left, right, {l, static_cast<uint8_t>(l | r), r}, 12);
            fixture_coded_periods(entry, n);
            n += 5;
            d.diphones.push_back(entry);
        }
    }
    return d;
}

// The samples of a phonetic text synthesized chunk by chunk, each after a reset, as the driver does.
std::vector<int16_t> synthesize(Database* db, const std::string& text) {
    InputStream* input = input_stream_new_text(text.data(), text.size());
    PhoParser* parser = parser_new(input, db->default_phoneme, 100.0f, 1.0f, 1.0f, nullptr, nullptr, nullptr);
    Synthesizer* s = synth_new(db, nullptr);
    synth_set_parser(s, parser);
    std::vector<int16_t> samples;
    synth_set_sink(s, gather, &samples);
    int status;
    do {
        synth_reset(s);
        status = synth_run(s);
    } while (status != PARSE_END);
    synth_free(s);
    parser->close(parser);
    input->close(input);
    return samples;
}

// The cache of decoded diphones changes no sample: diphones met again within a chunk and after a
// reset give the output of a synthesis that decodes every one afresh.
TEST(CodedPipeline, TheDecodeCacheChangesNoSample) {
    TempDir dir;
    std::string path = dir.write("coded.db", dbwriter::database_bytes(coded_voice()));
    Database* db = database_open(path.c_str(), nullptr, nullptr, nullptr);
    const std::string text = "_ 40\na 80 (0,120)\nb 70\na 90 (50,150)\nb 60\n_ 30\n#\na 50 (0,90)\nb 80\na 60\n_ 40\n#\n";
    DecodeCache* loaded = db->codebook->cache;
    DecodeCache* none = decode_cache_new(1, 1);  // keeps nothing: every fetch decodes
    db->codebook->cache = none;
    const std::vector<int16_t> fresh = synthesize(db, text);
    db->codebook->cache = loaded;
    const std::vector<int16_t> cached = synthesize(db, text);
    EXPECT_GT(fresh.size(), 500u);
    EXPECT_EQ(cached, fresh);
    EXPECT_GT(loaded->hits, 5);
    EXPECT_EQ(none->hits, 0);
    decode_cache_free(none);
    db->close(db);
}

}  // namespace
