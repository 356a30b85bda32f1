// Phone records: the growth rule of the points array, placement in ms, stretching.
#include "phonetic/phone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {
// Lets unique_ptr release a phone through phone_free, also when a failed ASSERT leaves the test
// early.
struct PhoneDeleter {
    void operator()(Phone* phone) const { phone_free(phone); }
};
using PhonePtr = std::unique_ptr<Phone, PhoneDeleter>;
PhonePtr make(const char* name, float duration) { return PhonePtr(phone_new(name, duration)); }
}  // namespace

TEST(Phone, NewCopiesTheNameAndStartsWithRoomForTwo) {
    // A writable array, so that changing it after the call shows whether the phone kept a copy or
    // the pointer.
    char name[] = "aa";
    PhonePtr phone = make(name, 100.0f);
    name[0] = 'x';
    EXPECT_STREQ(phone->name, "aa");
    EXPECT_EQ(phone->duration, 100.0f);
    EXPECT_EQ(phone->point_count, 0);
    EXPECT_EQ(phone->point_capacity, 2);
}

TEST(Phone, CapacityGrowsByTwoKeepingOneSlotFree) {
    PhonePtr phone = make("a", 100.0f);
    for (int k = 1; k <= 9; ++k) {
        phone_add_point(phone.get(), static_cast<float>(k), static_cast<float>(100 + k));
        // The array grows as soon as it is full, not at the next insertion: the second point
        // raises the capacity from 2 to 4, the third leaves it, the fourth raises it to 6. After
        // each call there is room for at least one more point.
        EXPECT_EQ(phone->point_capacity, k % 2 == 0 ? k + 2 : k + 1) << "after " << k << " points";
    }
    for (int k = 1; k <= 9; ++k) {  // contents survive every reallocation
        EXPECT_EQ(phone->points[k - 1].position, static_cast<float>(k));
        EXPECT_EQ(phone->points[k - 1].frequency, static_cast<float>(100 + k));
    }
}

TEST(Phone, ClearedPointsReuseTheStorage) {
    PhonePtr phone = make("a", 100.0f);
    for (int k = 0; k < 4; ++k) phone_add_point(phone.get(), 0.0f, 100.0f);
    ASSERT_EQ(phone->point_capacity, 6);
    const PitchPoint* storage = phone->points;
    EXPECT_EQ(phone_clear_points(phone.get()), phone.get());
    EXPECT_EQ(phone->point_count, 0);
    // Five is the most that a capacity of 6 takes without growing; a sixth point would raise it to
    // 8 and might move the array.
    for (int k = 0; k < 5; ++k) phone_add_point(phone.get(), 10.0f, 90.0f);
    EXPECT_EQ(phone->points, storage);
    EXPECT_EQ(phone->point_capacity, 6);
    EXPECT_EQ(phone->point_count, 5);
}

TEST(Phone, PositionsArePercentOfTheCurrentDurationUnchecked) {
    // The position is percent / 100 * duration with no clamping, so 150 % of 100 ms lies at 150
    // ms, behind the end of the phone, and a negative percentage or duration passes through. The
    // frequency is stored as given, even 0 Hz.
    struct Case { const char* name; float duration, percent, frequency, position; } cases[] = {
        {"half of 200 ms", 200.0f, 50.0f, 120.0f, 100.0f},
        {"zero-length phone", 0.0f, 73.0f, 120.0f, 0.0f},
        {"beyond the end", 100.0f, 150.0f, 100.0f, 150.0f},
        {"before the start, 0 Hz", 100.0f, -20.0f, 0.0f, -20.0f},
        {"negative duration", -5.0f, 100.0f, 80.0f, -5.0f},
        // The division comes first: 33 / 100.0 * 7 in double, then narrowed.
        {"order of operations", 7.0f, 33.0f, 1.0f, static_cast<float>(33.0 / 100.0 * 7.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhonePtr phone = make("a", c.duration);
        phone_add_point(phone.get(), c.percent, c.frequency);
        EXPECT_EQ(phone->points[0].position, c.position);
        EXPECT_EQ(phone->points[0].frequency, c.frequency);
    }
}

TEST(Phone, StretchScalesTimeAndDividesPitch) {
    PhonePtr same = make("a", 100.3f);
    phone_add_point(same.get(), 33.3f, 121.7f);
    const PitchPoint before = same->points[0];
    phone_stretch(same.get(), 1.0f);
    // Compares bytes rather than values: a factor of 1 must not change a single bit, even for
    // numbers like 33.3 that a float cannot hold exactly.
    EXPECT_EQ(std::memcmp(&before, &same->points[0], sizeof before), 0);
    EXPECT_EQ(same->duration, 100.3f);

    PhonePtr phone = make("a", 100.0f);
    phone_add_point(phone.get(), 50.0f, 120.0f);
    phone_stretch(phone.get(), 2.0f);
    EXPECT_EQ(phone->duration, 200.0f);
    // The point was placed at 50 ms and moves to 100 ms, so it stays in the middle of the longer
    // phone, while its pitch drops from 120 to 60 Hz.
    EXPECT_EQ(phone->points[0].position, 100.0f);
    EXPECT_EQ(phone->points[0].frequency, 60.0f);
    phone_add_point(phone.get(), 25.0f, 90.0f);  // placed with the stretched duration
    // 25 % of the new 200 ms. The original 100 ms would have given 25.
    EXPECT_EQ(phone->points[1].position, 50.0f);
}
