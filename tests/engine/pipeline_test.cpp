// One diphone synthesized from a database file written by the project's writer: the real fetch's
// stored periods feed the mark placement, the join and the overlap-add of every voicing pattern.
#include <cstdint>
#include <string>
#include <vector>

#include "dbwriter/dbwriter.h"
#include "engine_fixture.h"
#include "support/fixtures.h"
#include "support/support.h"

namespace {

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
    Database* db = database_open(path.c_str(), nullptr, nullptr);
    Synthesizer* s = synth_new(db);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    synth_set_output(s, out, 0);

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
    ::testing::internal::CaptureStderr();
    for (int k = 1; k <= current->mark_count; ++k) synth_overlap_add(s, k);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    const int N = current->mark_count;
    EXPECT_GT(N, 20);
    EXPECT_EQ(s->mark_frame[N], 7);
    EXPECT_EQ(s->samples_written, s->mark_position[N]);
    EXPECT_EQ(s->time_carry, 500 + 900 - s->mark_position[N]);
    EXPECT_EQ(std::ftell(out), 2L * s->mark_position[N]);
    EXPECT_EQ(next->join_valid, 1);  // frame 7 of _-a and the estimated first frame of a-_ are voiced

    std::fclose(out);
    synth_free(s);
    db->close(db);
}
