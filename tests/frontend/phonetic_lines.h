// text2pho run by the front ends' tests, and what they check of its phonetic lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "support/support.h"

inline RunResult text2pho(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), TEXT2PHO_BINARY);
    return run_program(args, input);
}

// The phone names of the output, space-separated, without pauses and flush lines.
inline std::string phones_of(const std::string& output) {
    std::istringstream lines(output);
    std::string line, names;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name != "pau" && name != "#") names += " " + name;
    }
    return names + " ";
}

// Every line "name ms (percent,Hz) ..." with a whole, non-negative duration and targets in range,
// or a flush line.
inline void expect_well_formed(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "#") continue;
        char name[32];
        long ms = -1;
        int used = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%31s %ld%n", name, &ms, &used), 2) << line;
        EXPECT_GE(ms, 0) << line;
        const char* rest = line.c_str() + used;
        double percent = 0, f0 = 0;
        int more = 0;
        while (std::sscanf(rest, " (%lf,%lf)%n", &percent, &f0, &more) == 2) {
            EXPECT_TRUE(percent >= 0 && percent <= 100) << line;
            EXPECT_TRUE(f0 >= F0_FLOOR && f0 <= F0_CEILING) << line;
            rest += more;
        }
        EXPECT_STREQ(rest, "") << line;
    }
}
