// Diagnostics: exit codes, exact texts without added line breaks, checked allocation, the exit hook.
#include "base/diagnostics.h"
#include "driver/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Checks what reaches the error stream and which status ends the process when messages, checked
// allocations and setting errors are raised. Cases that end the process run in a death-test child,
// where the parent sees only the low eight bits of the status, so -40 arrives as 216. One case
// installs a throwing fatal_hook instead and stays in-process, where the full status is visible.
// The hook is global, so that case clears it at the end.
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
    // The argument must be printed as it stands: read as a format, its %n would write through an
    // argument nobody passed.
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
    // Reallocating a null pointer acts as a plain allocation, so both calls must fail alike.
    EXPECT_EXIT(checked_realloc(nullptr, SIZE_MAX), ::testing::ExitedWithCode(255), "FATAL: out of memory\n$");
}

namespace {
struct HookedExit {
    int status;
};
// Throwing leaves the fatal path before the process ends, so one process can run all the cases.
[[noreturn]] void throw_status(int status) { throw HookedExit{status}; }
void ignore_status(int) {}
}  // namespace

// The hook sees every exit after its message; fatal errors and the setting errors alike.
TEST(Diagnostics, FatalHookSeesTheStatusAfterTheMessage) {
    struct Case {
        const char* name;
        void (*raise)();
        int status;
        const char* err;
        const char* out;
    };
    const Case cases[] = {
        {"fatal", [] { fatal_error(-40, "Error with %s input file !\n", "x.pho"); }, -40,
         "Error with x.pho input file !\n", ""},
        {"volume", [] { settings_set_volume_ratio("-2"); }, 1, "", "Error in the format of the volume ratio : -2\n"},
        {"voice", [] { settings_set_voice_freq("999"); }, 1, "The Voice ratio is a sampling frequency : 999\n", ""},
    };
    fatal_hook = throw_status;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Settings saved = settings;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // No case expects 0, so a call that never reaches the hook fails the status check.
        int seen = 0;
        try {
            c.raise();
        } catch (const HookedExit& e) {
            seen = e.status;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(seen, c.status);
        settings = saved;
    }
    fatal_hook = nullptr;
}

TEST(Diagnostics, AHookThatReturnsStillEndsTheProcess) {
    // The hook is set inside the child's statement, so the parent's fatal_hook stays null. The
    // status is 256 - 61 = 195.
    EXPECT_EXIT(
        {
            fatal_hook = ignore_status;
            fatal_error(-61, "FATAL ERROR: Period %i too long\n", 201);
        },
        ::testing::ExitedWithCode(-61 & 0xFF), "^FATAL ERROR: Period 201 too long\n$");
}
