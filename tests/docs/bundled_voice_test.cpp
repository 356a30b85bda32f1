// The bundled voice carries its licence: in its information strings, which -i prints, and in the
// notice that is installed beside it.
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string VOICES = std::string(SYNTH_SOURCE_DIR) + "/voices/";

TEST(BundledVoice, StatesItsLicenceAndItsModifications) {
    RunResult info = run({"-i", VOICES + "kal16.db"});
    EXPECT_EQ(info.status, 252);
    EXPECT_EQ(info.err, "Not enough arguments, try -h for help\n");
    const std::string notice = read_file(VOICES + "NOTICE");
    for (const char* text : {"MODIFIED VERSION", "Copyright (c) 1998", "Any modifications must be clearly marked",
                             "DISCLAIM ALL WARRANTIES"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(info.out.find(text), std::string::npos);
        EXPECT_NE(notice.find(text), std::string::npos);
    }
}

}  // namespace
