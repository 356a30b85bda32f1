// What the packaging tests share: looking for the tools they need, and the text front end to use.
#pragma once

#include "support/support.h"

#include <cstdlib>
#include <string>
#include <vector>

// The first of the commands that is not on PATH, or "" when every one is there.
inline std::string missing_command(const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        if (run_program({"sh", "-c", "command -v \"$0\" >/dev/null", command}).status != 0) return command;
    }
    return "";
}

// The built text front end beside synth; SYNTH_TEXT2PHO names another one. "" when there is none.
inline std::string text_front_end() {
    const char* chosen = std::getenv("SYNTH_TEXT2PHO");
    const std::string synth = SYNTH_BINARY;
    const std::string front_end = chosen && *chosen ? chosen : synth.substr(0, synth.rfind('/')) + "/text2pho";
    return run_program({"test", "-x", front_end}).status == 0 ? front_end : "";
}

// The text with every occurrence of search replaced by replacement.
inline std::string replace_all(std::string text, const std::string& search, const std::string& replacement) {
    for (std::size_t at = 0; (at = text.find(search, at)) != std::string::npos; at += replacement.size()) {
        text.replace(at, search.size(), replacement);
    }
    return text;
}
