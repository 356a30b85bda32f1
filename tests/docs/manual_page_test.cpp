// The manual page: it formats without a single groff warning and documents every option.
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string PAGE = std::string(SYNTH_SOURCE_DIR) + "/synth.1";

TEST(ManualPage, FormatsWithoutWarnings) {
    if (run_program({"sh", "-c", "command -v groff >/dev/null"}).status != 0) GTEST_SKIP() << "groff is not installed";
    RunResult r = run_program({"groff", "-man", "-ww", "-z", PAGE});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(ManualPage, HasAnEntryForEveryOption) {
    std::string page = read_file(PAGE);
    ASSERT_FALSE(page.empty()) << PAGE;
    for (char letter : std::string("vtflcFRCIshie")) {
        SCOPED_TRACE(std::string("-") + letter);
        std::string flag = std::string("\\-") + letter;
        // An option's entry is a tagged paragraph whose tag starts with the flag.
        bool found = page.find(".TP\n.B " + flag + "\n") != std::string::npos ||
                     page.find(".TP\n.BI " + flag + " ") != std::string::npos;
        EXPECT_TRUE(found);
    }
}

}  // namespace
