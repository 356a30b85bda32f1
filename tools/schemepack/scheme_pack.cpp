// scheme_pack: Festival's Scheme data packed for the library at build time. Reads the files, keeps
// their top-level forms (or those whose head or name is listed after --keep), and writes them,
// compacted, as a C++ string constant.
//   scheme_pack OUTPUT.inc NAME FILE... [--keep NAME...]
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frontend/scheme/sexp.h"
#include "pack_io.h"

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
        std::string text;
        if (pack_read("scheme_pack", file, &text)) return 1;
        for (const Sexp& form : sexp_parse(text.data(), text.size()))
            if (kept(form, keep)) packed += sexp_print(form) + "\n";
    }
    return pack_write("scheme_pack", argv[1], argv[2], files, packed);
}

}  // namespace

int main(int argc, char** argv) { return pack_main("scheme_pack", run, argc, argv); }
