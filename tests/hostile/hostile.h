// Helpers of the hostile-input suite: runs of the built program that are killed when they overrun
// their time, and small voices written into a test's directory.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbwriter/small_voice.h"
#include "support/fixtures.h"
#include "support/support.h"

// A run whose wall time is bounded: after `seconds` the program is killed, and the status is then
// 128 + SIGKILL (137), which no case expects.
inline RunResult run_bounded(const std::vector<std::string>& args, const std::string& stdin_text = "",
                             int seconds = 30) {
    std::vector<std::string> argv{"timeout", "-s", "KILL", std::to_string(seconds), SYNTH_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, stdin_text);
}

// A test name made of a case's name, every character other than a letter or digit turned into '_'.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& param) {
    std::string name;
    for (const char* p = param.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
