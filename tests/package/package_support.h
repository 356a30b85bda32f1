// What the packaging tests share: looking for the tools they need.
#pragma once

#include "support/support.h"

#include <string>
#include <vector>

// The first of the commands that is not on PATH, or "" when every one is there.
inline std::string missing_command(const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        if (run_program({"sh", "-c", "command -v \"$0\" >/dev/null", command}).status != 0) return command;
    }
    return "";
}
