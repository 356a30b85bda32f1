// Diagnostics: exit codes, exact texts without added line breaks, checked allocation.
#include "driver/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

TEST(Diagnostics, FatalErrorExitsWithItsCodeAsTheParentSeesIt) {
    EXPECT_EXIT(fatal_error(-40, "Error with %s input file !\n", "x.pho"), ::testing::ExitedWithCode(216),
                "^Error with x\\.pho input file !\n$");
    EXPECT_EXIT(fatal_error(-4, "Not enough arguments, try -h for help\n"), ::testing::ExitedWithCode(252),
                "^Not enough arguments");
}

TEST(Diagnostics, WarningsAddNoLineBreak) {
    ::testing::internal::CaptureStderr();
    report_warning(-62, "Smooth Panic! Stay cool");
    report_warning(-81, "Saturation on %s-%s\n", "a", "b");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Smooth Panic! Stay coolSaturation on a-b\n");
}

TEST(Diagnostics, DataAreNeverFormats) {
    ::testing::internal::CaptureStderr();
    report_warning(-6, "Wrong renaming list at %s\n", "%s%n%x");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Wrong renaming list at %s%n%x\n");
}

TEST(Diagnostics, StrdupOfEmptyTextIsANewBlock) {
    char* copy = checked_strdup("");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], '\0');
    std::free(copy);
}

TEST(Diagnostics, ExhaustedHeapPrintsOnlyTheOutOfMemoryText) {
    EXPECT_EXIT(checked_malloc(SIZE_MAX), ::testing::ExitedWithCode(255), "FATAL: out of memory\n$");
    EXPECT_EXIT(checked_realloc(nullptr, SIZE_MAX), ::testing::ExitedWithCode(255), "FATAL: out of memory\n$");
}
