// A reader of the Scheme that Festival's data files are written in, as far as data goes: no
// evaluation, only the structure and the letters.
#include "frontend/scheme/sexp.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/diagnostics.h"

namespace {

// Deeper lists than any tree of Festival's are damage; the limit keeps the recursion bounded.
constexpr int MAX_DEPTH = 2000;

[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

// The unread text is the half-open range from `at` to `end`. No terminating NUL is relied on, so
// `at` is compared with `end` before a byte is read.
struct Reader {
    const char* at;
    const char* end;
};

// These bytes end a symbol. Quote marks and `#` are not among them, so a'b is read as one symbol.
bool is_delimiter(char c) {
    return c == '(' || c == ')' || c == '"' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
           c == '\f' || c == '\v';
}

// Skips spaces and comments; false at the end of the text.
bool skip_blank(Reader* r) {
    while (r->at < r->end) {
        const char c = *r->at;
        if (c == ';') {
            while (r->at < r->end && *r->at != '\n') ++r->at;
        } else if (c == '#' && r->end - r->at >= 2 && r->at[1] == '|') {
            // The search starts after the opening two bytes, so "#|#" does not close itself. The
            // first "|#" ends the comment, as nesting is not counted.
            const char* close = nullptr;
            for (const char* p = r->at + 2; p + 1 < r->end; ++p)
                if (p[0] == '|' && p[1] == '#') {
                    close = p;
                    break;
                }
            if (close == nullptr) damaged();
            r->at = close + 2;
        } else if (is_delimiter(c) && c != '(' && c != ')' && c != '"') {
            // Only blanks get here, because `;` was taken by the first branch.
            ++r->at;
        } else {
            // `at` now rests on a readable byte that starts a form or is a closing parenthesis.
            return true;
        }
    }
    return false;
}

Sexp read_form(Reader* r, int depth);

Sexp read_list(Reader* r, int depth) {
    Sexp list{SEXP_LIST, {}, {}};
    ++r->at;  // (
    for (;;) {
        if (!skip_blank(r)) damaged();
        if (*r->at == ')') {
            ++r->at;
            list.items.shrink_to_fit();  // doubling leaves up to half of a list's room unused
            return list;
        }
        // Each nesting level adds one to the depth, which read_form checks before it goes further
        // down.
        list.items.push_back(read_form(r, depth + 1));
    }
}

Sexp read_string(Reader* r) {
    Sexp string{SEXP_STRING, {}, {}};
    ++r->at;  // "
    while (r->at < r->end && *r->at != '"') {
        if (*r->at == '\\') {
            ++r->at;
            if (r->at == r->end) damaged();
            const char c = *r->at;
            string.text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            string.text += *r->at;
        }
        ++r->at;
    }
    // The loop stops at a closing quote or at the end of the text; only the first is a whole
    // string.
    if (r->at == r->end) damaged();
    ++r->at;  // "
    return string;
}

// Callers run skip_blank first, so `at` is readable and not on a blank. The symbol branch
// therefore takes at least one byte, and each call moves forward.
Sexp read_form(Reader* r, int depth) {
    if (depth > MAX_DEPTH) damaged();
    const char c = *r->at;
    if (c == '(') return read_list(r, depth);
    if (c == ')') damaged();
    if (c == '"') return read_string(r);
    // A backquote is read just like a quote, so `x also becomes (quote x).
    if (c == '\'' || c == '`') {
        ++r->at;
        if (!skip_blank(r)) damaged();
        Sexp quoted{SEXP_LIST, {}, {}};
        quoted.items.push_back(Sexp{SEXP_SYMBOL, "quote", {}});
        quoted.items.push_back(read_form(r, depth + 1));
        return quoted;
    }
    // Numbers stay symbols too; sexp_number converts them on demand.
    const char* start = r->at;
    while (r->at < r->end && !is_delimiter(*r->at)) ++r->at;
    return Sexp{SEXP_SYMBOL, std::string(start, static_cast<std::size_t>(r->at - start)), {}};
}

// The size check lets sexp_find read items[1] without a test of its own.
bool is_list_with_head(const Sexp& form, const char* head) {
    return form.kind == SEXP_LIST && form.items.size() >= 2 && form.items[0].kind == SEXP_SYMBOL &&
           form.items[0].text == head;
}

void print(const Sexp& sexp, std::string* out) {
    if (sexp.kind == SEXP_SYMBOL) {
        *out += sexp.text;
    } else if (sexp.kind == SEXP_STRING) {
        *out += '"';
        for (const char c : sexp.text) {
            // Only these two need a backslash: read_string accepts newlines and tabs inside a
            // string as they are.
            if (c == '"' || c == '\\') *out += '\\';
            *out += c;
        }
        *out += '"';
    } else {
        *out += '(';
        for (std::size_t i = 0; i < sexp.items.size(); ++i) {
            if (i > 0) *out += ' ';
            print(sexp.items[i], out);
        }
        *out += ')';
    }
}

// (quote X) as X; anything else as it is.
const Sexp* unquoted(const Sexp* sexp) {
    if (sexp->kind == SEXP_LIST && sexp->items.size() == 2 && sexp->items[0].kind == SEXP_SYMBOL &&
        sexp->items[0].text == "quote")
        return &sexp->items[1];
    return sexp;
}

}  // namespace

std::vector<Sexp> sexp_parse(const char* text, std::size_t length) {
    std::vector<Sexp> forms;
    Sexp form;
    // A form that was moved from can be passed again, since the next call assigns it whole.
    for (const char* at = text; sexp_parse_next(&at, text + length, &form);) forms.push_back(std::move(form));
    return forms;
}

bool sexp_parse_next(const char** at, const char* end, Sexp* form) {
    Reader r{*at, end};
    if (!skip_blank(&r)) return false;
    *form = read_form(&r, 0);
    *at = r.at;
    return true;
}

// The result points into `forms`, so it lasts only while that vector is left unchanged.
const Sexp* sexp_find(const std::vector<Sexp>& forms, const char* head, const char* name) {
    for (const Sexp& form : forms) {
        if (!is_list_with_head(form, head)) continue;
        const Sexp& second = form.items[1];
        if (sexp_is(second, name)) return &form;
        if (second.kind == SEXP_LIST && !second.items.empty() && sexp_is(second.items[0], name)) return &form;
    }
    return nullptr;
}

const Sexp* sexp_value(const std::vector<Sexp>& forms, const char* name) {
    const Sexp* form = sexp_find(forms, "set!", name);
    // A set! wins over a defvar wherever they stand. The defvar is tried only when no set! names
    // it, so (set! x) without a value gives null even beside (defvar x 3).
    if (form == nullptr) form = sexp_find(forms, "defvar", name);
    if (form == nullptr || form->items.size() < 3) return nullptr;
    return unquoted(&form->items[2]);
}

const Sexp* sexp_setting(const Sexp& body, const char* name) {
    if (body.kind != SEXP_LIST) return nullptr;
    const std::vector<Sexp>& items = body.items;
    // Taking the quote off the name lets one test serve both (set! x 1) and (Parameter.set 'x 1).
    if (items.size() == 3 && (sexp_is(items[0], "set!") || sexp_is(items[0], "Parameter.set")) &&
        sexp_is(*unquoted(&items[1]), name))
        return unquoted(&items[2]);
    // A form that does not match is searched item by item, so settings nested in other calls are
    // found.
    for (const Sexp& item : items)
        if (const Sexp* value = sexp_setting(item, name); value != nullptr) return value;
    return nullptr;
}

// Unlike sexp_value, this leaves a quote on the value.
const Sexp* sexp_assoc(const Sexp& list, const char* name) {
    if (list.kind != SEXP_LIST) return nullptr;
    for (const Sexp& entry : list.items)
        if (entry.kind == SEXP_LIST && entry.items.size() >= 2 && sexp_is(entry.items[0], name)) return &entry.items[1];
    return nullptr;
}

bool sexp_is(const Sexp& sexp, const char* text) { return sexp.kind != SEXP_LIST && sexp.text == text; }

double sexp_number(const Sexp& sexp, double otherwise) {
    // For empty text strtod would stop at the terminator and pass as 0, hence the separate check.
    if (sexp.kind == SEXP_LIST || sexp.text.empty()) return otherwise;
    char* end = nullptr;
    const double value = std::strtod(sexp.text.c_str(), &end);
    // The whole text must be used up: "12" gives 12, "12ms" gives `otherwise`.
    return *end == '\0' ? value : otherwise;
}

std::string sexp_print(const Sexp& sexp) {
    std::string out;
    print(sexp, &out);
    return out;
}
