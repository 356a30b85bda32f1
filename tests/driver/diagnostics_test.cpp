// Diagnostics: a failure thrown with its code and exact text, warnings formatted for the handle's
// sink, checked allocation, and the program that turns a failure into its stream and exit status.
#include "base/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/support.h"

#if defined(__SANITIZE_ADDRESS__)
// An impossible request must fail as it does without the sanitizer, not end the test program. Seen
// by the sanitizer's runtime only when exported, whatever the build's default visibility.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

// Each warning as the sink received it.
struct SinkLog {
    std::vector<std::pair<int, std::string>> warnings;
    Diagnostics diagnostics{[](void* context, int code, const char* message) {
                                static_cast<SinkLog*>(context)->warnings.emplace_back(code, message);
                            },
                            this};
};

}  // namespace

TEST(Diagnostics, FatalErrorThrowsItsCodeAndExactText) {
    const std::string long_name(3000, 'n');  // beyond any buffer the formatting starts with
    const struct {
        const char* name;
        void (*raise)(const std::string&);
        int code;
        std::string message;
    } cases[] = {
        {"formatted", [](const std::string&) { fatal_error(-40, "Error with %s input file !\n", "x.pho"); }, -40,
         "Error with x.pho input file !\n"},
        {"no line break added", [](const std::string&) { fatal_error(-4, "Not enough arguments"); }, -4,
         "Not enough arguments"},
        {"data are not formats", [](const std::string&) { fatal_error(-40, "Error with %s input file !\n", "%s%n%x"); },
         -40, "Error with %s%n%x input file !\n"},
        {"long", [](const std::string& name) { fatal_error(-40, "Error with %s input file !\n", name.c_str()); }, -40,
         "Error with " + long_name + " input file !\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fails_with([&] { c.raise(long_name); }, c.code, c.message));
        try {
            c.raise(long_name);
        } catch (const FatalError& failure) {
            EXPECT_FALSE(failure.to_stdout);  // only the program's setting errors go to standard output
        }
    }
}

TEST(Diagnostics, WarningsReachTheSinkWholeWithTheirCode) {
    const std::string long_name(3000, 'n');
    SinkLog log;
    report_warning(&log.diagnostics, -62, "Smooth Panic! Stay cool");
    report_warning(&log.diagnostics, -81, "Saturation on %s-%s\n", "a", "b");
    report_warning(&log.diagnostics, -6, "Wrong renaming list at %s\n", "%s%n%x");
    report_warning(&log.diagnostics, -6, "Wrong renaming list at %s\n", long_name.c_str());
    report_warning(nullptr, -6, "Wrong renaming list at %s\n", "dropped");
    const std::vector<std::pair<int, std::string>> expected = {
        {-62, "Smooth Panic! Stay cool"},
        {-81, "Saturation on a-b\n"},
        {-6, "Wrong renaming list at %s%n%x\n"},
        {-6, "Wrong renaming list at " + long_name + "\n"},
    };
    EXPECT_EQ(log.warnings, expected);
}

TEST(Diagnostics, StrdupOfEmptyTextIsANewBlock) {
    char* copy = checked_strdup("");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], '\0');
    std::free(copy);
}

TEST(Diagnostics, ExhaustedHeapIsTheOutOfMemoryFailure) {
    EXPECT_TRUE(fails_with([] { checked_malloc(SIZE_MAX); }, -1, "FATAL: out of memory\n"));
    EXPECT_TRUE(fails_with([] { checked_realloc(nullptr, SIZE_MAX); }, -1, "FATAL: out of memory\n"));
    // A block that cannot grow is still its holder's.
    void* block = checked_malloc(16);
    EXPECT_TRUE(fails_with([&] { block = checked_realloc(block, SIZE_MAX); }, -1, "FATAL: out of memory\n"));
    std::free(block);
}

// The program prints each failure once, on its stream, and exits with its status as a parent sees it.
TEST(Diagnostics, TheProgramPrintsAFailureOnItsStreamWithItsStatus) {
    // The options are refused before any file is opened: the files need not exist.
    TempDir dir;
    const std::vector<std::string> files = {dir.file("db"), dir.file("in.pho"), dir.file("out.wav")};
    const std::string missing = dir.file(std::string(2000, 'm'));
    const struct {
        const char* name;
        std::vector<std::string> options;
        RunResult expected;
    } cases[] = {
        {"a ratio on standard output", {"-v", "-2"}, {1, "Error in the format of the volume ratio : -2\n", ""}},
        {"a voice frequency on the error stream", {"-l", "999"}, {1, "", "The Voice ratio is a sampling frequency : 999\n"}},
        {"a fatal error, long", {"-I", missing}, {216, "", "Error with " + missing + " renaming file !\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), files.begin(), files.end());
        const RunResult result = run(args);
        EXPECT_EQ(result.status, c.expected.status);
        EXPECT_EQ(result.out, c.expected.out);
        EXPECT_EQ(result.err, c.expected.err);
        EXPECT_EQ(run_program({"ls", "-A", dir.path()}).out, "");
    }
}
