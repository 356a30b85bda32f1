// The codebook section and the decoder of coded periods: carried excitation, vector passes, the
// recursive filter, truncation and the low 16 bits. Expected samples are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "database/load_fixture.h"

namespace {

using dbwriter::CodedPeriod;
using dbwriter::Description;

constexpr int P = 8;  // samples per period; vectors of 4, so two words a pass

// Vectors: 0 a ramp, 1 a see-saw, 2 a pulse of 100, 3 silence. Words: vector in the two low bits,
// amplitude index above. Carry gains 0.5, 0, 1. Filters: none, an integrator (a1 = -1), a2 = 0.5.
dbwriter::CodebookSection four_vectors() {
    dbwriter::CodebookSection c;
    c.samples_per_period = P;
    c.vector_length = 4;
    c.vectors = {1, 2, 3, 4, 10, 0, -10, 0, 100, 0, 0, 0, 0, 0, 0, 0};
    c.amplitudes = {1.0f, 0.5f};
    c.carry_gains = {0.5f, 0.0f, 1.0f};
    c.filters = {{0, 0}, {-10240, 0}, {0, 5120}};
    return c;
}

uint16_t word(int amplitude, int vector) { return static_cast<uint16_t>(amplitude << 2 | vector); }

dbwriter::DiphoneEntry coded_diphone(const char* left, const char* right, std::vector<CodedPeriod> periods) {
    // Voiced: one stored period per frame.
    dbwriter::DiphoneEntry entry = fixture_diphone(left, right, std::vector<uint8_t>(periods.size(), 2));
    entry.periods = std::move(periods);
    return entry;
}

Description coded(const dbwriter::CodebookSection& codebook, std::vector<dbwriter::DiphoneEntry> diphones) {
    Description d;
    d.kind = dbwriter::Kind::coded;
    d.period_length = P;
    d.codebook = codebook;
    d.diphones = std::move(diphones);
    d.diphones.push_back(coded_diphone("_", "_", {CodedPeriod{}}));
    return d;
}

std::vector<int16_t> decode(const Description& d, const char* left, const char* right) {
    TempDir dir;
    DatabasePtr db(open_fixture(dir, d));
    DataPtr data = new_data();
    return fetch_samples(db.get(), data.get(), left, right);
}

TEST(Coded, CodebookSectionIsReadInItsOwnOrder) {
    dbwriter::CodebookSection c = four_vectors();
    c.filters = {{-10240, 5120}, {3, -7}};
    c.carry_gains = {-0.0f, 0.1f};
    TempDir dir;
    Database* db = open_fixture(dir, coded(c, {}));
    const Codebook* book = db->codebook;
    EXPECT_EQ(book->samples_per_period, P);
    EXPECT_EQ(book->vector_length, 4);
    EXPECT_EQ(book->vector_count, 4);
    EXPECT_EQ(book->index_bits, 2);
    ASSERT_EQ(book->filter_count, 2);
    EXPECT_EQ(book->filter_a1[0], -1.0f);
    EXPECT_EQ(book->filter_a2[0], 0.5f);
    EXPECT_EQ(book->filter_a1[1], static_cast<float>(3 / 10240.0));
    EXPECT_EQ(book->filter_a2[1], static_cast<float>(-7 / 10240.0));
    ASSERT_EQ(book->carry_gain_count, 2);
    EXPECT_EQ(std::memcmp(book->carry_gains, c.carry_gains.data(), 2 * sizeof(float)), 0);  // -0 stays -0
    ASSERT_EQ(book->amplitude_count, 2);
    EXPECT_EQ(book->amplitudes[1], 0.5f);
    EXPECT_EQ(std::vector<float>(book->vectors, book->vectors + 16),
              (std::vector<float>{1, 2, 3, 4, 10, 0, -10, 0, 100, 0, 0, 0, 0, 0, 0, 0}));
    db->close(db);
}

TEST(Coded, IndexBitsAreTheLogarithmOfTheVectorCount) {
    for (int bits : {0, 1, 14}) {
        SCOPED_TRACE(bits);
        dbwriter::CodebookSection c = four_vectors();
        c.vector_length = 1;
        c.vectors.assign(static_cast<std::size_t>(1) << bits, 7);
        TempDir dir;
        Database* db = open_fixture(dir, coded(c, {}));
        EXPECT_EQ(db->codebook->index_bits, bits);
        db->close(db);
    }
}

TEST(Coded, AVectorCountThatIsNoPowerOfTwoIsRefused) {
    for (int16_t count : {3, 0, -16384, 32767}) {
        SCOPED_TRACE(count);
        dbwriter::CodebookSection c = four_vectors();
        c.vector_count = count;
        TempDir dir;
        EXPECT_TRUE(fails_with([&] { open_fixture(dir, coded(c, {})); }, -70, "PANIC :Need a power of 2"));
    }
}

TEST(Coded, ExcitationCarriesOverAndAHeaderWordOfZeroOnlyScalesIt) {
    Description d = coded(four_vectors(), {coded_diphone("a", "b", {
        CodedPeriod{1, 1, 0, {word(0, 0), word(1, 1)}},  // gain 0, then the ramp and half the see-saw
        CodedPeriod{0, 0, 0, {}},                          // header word 0: gain 0.5, no vector, filter 0
    })});
    EXPECT_EQ(decode(d, "a", "b"), (std::vector<int16_t>{1, 2, 3, 4, 5, 0, -5, 0,  //
                                                        0, 1, 1, 2, 2, 0, -2, 0}));  // truncated toward zero
}

// A codebook without amplitudes decodes periods that add no vector; a pass would index the empty table.
TEST(Coded, AnEmptyAmplitudeTableServesPeriodsWithoutPasses) {
    dbwriter::CodebookSection c = four_vectors();
    c.amplitudes.clear();
    EXPECT_EQ(decode(coded(c, {coded_diphone("a", "b", {CodedPeriod{0, 2, 0, {}}})}), "a", "b"),
              std::vector<int16_t>(P, 0));
    EXPECT_TRUE(fails_with(
        [&] { decode(coded(c, {coded_diphone("a", "b", {CodedPeriod{1, 2, 0, {word(0, 2), word(0, 3)}}})}), "a", "b"); },
        -60, cannot_decode_message()));
}

TEST(Coded, FilterStateCarriesOverAndItsCoefficientsChangePerPeriod) {
    Description d = coded(four_vectors(), {coded_diphone("a", "b", {
        CodedPeriod{1, 1, 1, {word(0, 2), word(0, 3)}},  // a pulse into the integrator
        CodedPeriod{0, 1, 1, {}},                          // no excitation: the integrator holds 100
        CodedPeriod{1, 1, 2, {word(0, 2), word(0, 3)}},  // v = e - 0.5 y2 from y1 = y2 = 100
    })});
    EXPECT_EQ(decode(d, "a", "b"), (std::vector<int16_t>{100, 100, 100, 100, 100, 100, 100, 100,  //
                                                        100, 100, 100, 100, 100, 100, 100, 100,  //
                                                        50, -50, -25, 25, 12, -12, -6, 6}));
}

TEST(Coded, OneVectorCodebookTakesTheWholeWordAsAmplitudeAndKeepsTheLow16Bits) {
    dbwriter::CodebookSection c = four_vectors();
    c.vectors = {1, 1, 1, 1};
    c.amplitudes = {40000.7f, -40000.7f, 12.9f, -12.9f};
    Description d = coded(c, {coded_diphone("a", "b", {
        CodedPeriod{1, 1, 0, {0, 1}},
        CodedPeriod{1, 1, 0, {2, 3}},
    })});
    EXPECT_EQ(decode(d, "a", "b"), (std::vector<int16_t>{-25536, -25536, -25536, -25536, 25536, 25536, 25536, 25536,
                                                        12, 12, 12, 12, -12, -12, -12, -12}));
}

TEST(Coded, UnvoicedFramesDecodeTheirExtraPeriods) {
    dbwriter::DiphoneEntry entry = coded_diphone("a", "b", {});
    entry.codes = {0, 2};  // periods: frame 1, the one before frame 2, frame 2
    for (int p = 0; p < 3; ++p) entry.periods.push_back(CodedPeriod{1, 1, 0, {word(0, 2), word(0, 3)}});
    std::vector<int16_t> period = {100, 0, 0, 0, 0, 0, 0, 0};
    std::vector<int16_t> expected;
    for (int p = 0; p < 3; ++p) expected.insert(expected.end(), period.begin(), period.end());
    EXPECT_EQ(decode(coded(four_vectors(), {entry}), "a", "b"), expected);
}

TEST(Coded, EachDiphoneStartsFromSilence) {
    std::vector<dbwriter::DiphoneEntry> diphones = {
        coded_diphone("a", "b", {CodedPeriod{1, 1, 1, {word(0, 2), word(0, 0)}}}),  // leaves excitation and state
        coded_diphone("b", "a", {CodedPeriod{1, 2, 1, {word(1, 0), word(0, 3)}}}),  // carries with gain 1
    };
    Description d = coded(four_vectors(), diphones);
    std::vector<int16_t> alone = decode(d, "b", "a");
    EXPECT_EQ(alone, (std::vector<int16_t>{0, 1, 3, 5, 5, 5, 5, 5}));  // 0.5, 1, 1.5, 2 integrated
    TempDir dir;
    Database* db = open_fixture(dir, d);
    DataPtr data = new_data();
    fetch_samples(db, data.get(), "a", "b");
    EXPECT_EQ(fetch_samples(db, data.get(), "b", "a"), alone);
    db->close(db);
}

// Its data offset may point anywhere, even past the end of the file: there is nothing to read.
TEST(Coded, ADiphoneWithoutFramesReadsNothing) {
    dbwriter::DiphoneEntry frameless = coded_diphone("a", "b", {});
    frameless.sample_offset = 1 << 20;
    Description d = coded(four_vectors(), {frameless});
    TempDir dir;
    Database* db = open_fixture(dir, d);
    ASSERT_GE(diphone_index_find(db->index, "a", "b"), 0);
    DataPtr data = new_data();
    data->period_count = -1;
    EXPECT_TRUE(fetch_samples(db, data.get(), "a", "b").empty());
    EXPECT_EQ(data->period_count, 0);
    db->close(db);
}

}  // namespace

// The decoder reads a period before it has filtered the one before; what stops it must still be met
// in file order. Period 1 decodes beyond 32 bits (-60) and the file ends inside period 2 (-31).
TEST(Coded, AFailureIsMetInTheOrderOfThePeriods) {
    dbwriter::CodebookSection c = four_vectors();
    c.amplitudes = {1.0f, 1e9f};
    Description d = coded(c, {});
    d.diphones.push_back(coded_diphone("a", "b", {
        CodedPeriod{1, 1, 0, {word(1, 2), word(0, 3)}},  // 1e9 x 100, unfiltered
        CodedPeriod{1, 1, 0, {word(0, 3), word(0, 3)}},
    }));  // last in the file, so that cutting its end cuts nothing else
    dbwriter::Layout layout{};
    const std::size_t size = dbwriter::database_bytes(d, &layout).size();
    d.cut_at = size - 1;
    d.samples_size = static_cast<int32_t>(size - 1 - layout.samples_offset);  // the header agrees with the cut
    EXPECT_TRUE(fails_with([&] { decode(d, "a", "b"); }, -60, cannot_decode_message()));

    d.diphones.back().periods[0] = CodedPeriod{1, 1, 0, {word(0, 2), word(0, 3)}};  // now period 1 is sound
    EXPECT_TRUE(fails_with([&] { decode(d, "a", "b"); }, -31, "PANIC when reading phone a-b\n"));
}
