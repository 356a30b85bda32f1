// scheme_pack: Festival's Scheme data packed for the library at build time. Reads the files, keeps
// their top-level forms (or those whose head or name is listed after --keep), and writes them,
// compacted, as a C++ string constant.
//   scheme_pack OUTPUT.inc NAME FILE... [--keep NAME...]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "frontend/scheme/sexp.h"

namespace {

// The form's name: its second item, or the head of that when it is a list ((define (name ...) ...)).
std::string form_name(const Sexp& form) {
    if (form.kind != SEXP_LIST || form.items.size() < 2) return "";
    const Sexp& second = form.items[1];
    if (second.kind != SEXP_LIST) return second.text;
    return !second.items.empty() && second.items[0].kind != SEXP_LIST ? second.items[0].text : "";
}

bool kept(const Sexp& form, const std::set<std::string>& keep) {
    if (keep.empty()) return true;
    if (form.kind != SEXP_LIST || form.items.empty()) return false;
    return (form.items[0].kind != SEXP_LIST && keep.count(form.items[0].text) > 0) || keep.count(form_name(form)) > 0;
}

// The text as a string literal's body: octal escapes (always three digits, so that no digit after
// them is read into them) for the bytes outside printable ASCII, quotes and backslashes.
void write_literal(std::FILE* out, const std::string& text) {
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

int run(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: scheme_pack OUTPUT.inc NAME FILE... [--keep NAME...]\n", stderr);
        return 2;
    }
    std::vector<std::string> files;
    std::set<std::string> keep;
    bool keeping = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) keeping = true;
        else if (keeping) keep.insert(argv[i]);
        else files.push_back(argv[i]);
    }
    std::string packed;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "scheme_pack: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const Sexp& form : sexp_parse(text.data(), text.size()))
            if (kept(form, keep)) packed += sexp_print(form) + "\n";
    }
    const std::string temporary = std::string(argv[1]) + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "scheme_pack: cannot write %s\n", temporary.c_str());
        return 1;
    }
    std::fprintf(out, "// Packed by scheme_pack from:");
    for (const std::string& file : files) std::fprintf(out, " %s", file.c_str());
    std::fprintf(out, "\nstatic const char %s[] =\n", argv[2]);
    write_literal(out, packed);
    std::fputs(";\n", out);
    if (std::fclose(out) != 0 || std::rename(temporary.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "scheme_pack: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const FatalError& failure) {
        std::fprintf(stderr, "scheme_pack: %s", failure.message.c_str());
        return 1;
    }
}
