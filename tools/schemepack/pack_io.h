// The build's packers' files: Festival's files read whole, and the packed text written as the C++
// string constant NAME in OUTPUT.inc (beside it first, so that an interrupted build leaves no
// half-written file).
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/diagnostics.h"

// Returns 1 when the file cannot be read, which it prints with the tool's name; 0 when read.
inline int pack_read(const char* tool, const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool, path.c_str());
        return 1;
    }
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return 0;
}

// The text as a string literal's body: octal escapes (always three digits, so that no digit after
// them is read into them) for the bytes outside printable ASCII, quotes and backslashes.
inline void pack_write_literal(std::FILE* out, const std::string& text) {
    std::size_t column = 0;
    std::fputs("    \"", out);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\' || c == '?') {
            std::fprintf(out, "\\%03o", byte);
            column += 4;
        } else {
            std::fputc(c, out);
            ++column;
        }
        if (column >= 100) {
            std::fputs("\"\n    \"", out);
            column = 0;
        }
    }
    std::fputs("\"", out);
}

// Returns 1 on failure, which it prints with the tool's name; 0 when written.
inline int pack_write(const char* tool, const char* output, const char* name, const std::vector<std::string>& sources,
                      const std::string& text) {
    const std::string temporary = std::string(output) + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, temporary.c_str());
        return 1;
    }
    std::fprintf(out, "// Packed by %s from:", tool);
    for (const std::string& source : sources) std::fprintf(out, " %s", source.c_str());
    std::fprintf(out, "\nstatic const char %s[] =\n", name);
    pack_write_literal(out, text);
    std::fputs(";\n", out);
    if (std::fclose(out) != 0 || std::rename(temporary.c_str(), output) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, output);
        return 1;
    }
    return 0;
}

// A packer's main: its run, with a FatalError of the data it reads printed with the tool's name.
inline int pack_main(const char* tool, int (*run)(int argc, char** argv), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const FatalError& failure) {
        std::fprintf(stderr, "%s: %s", tool, failure.message.c_str());
        return 1;
    }
}
