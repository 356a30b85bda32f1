// Festival's knowledge of a language as its Scheme files hold it (rules, trees, lexicons, tables):
// symbols, strings and lists, read from the text that the build packs into the library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum SexpKind : int { SEXP_LIST = 0, SEXP_SYMBOL = 1, SEXP_STRING = 2 };

struct Sexp {
    SexpKind          kind;
    std::string       text;   // a symbol's or a string's bytes, as the file has them (8-bit letters too)
    std::vector<Sexp> items;  // a list's
};

// Every top-level form of the text, in order. Comments (";" to the end of the line, "#| ... |#")
// are skipped, 'x is read as (quote x), "." of a dotted pair is a symbol of its own, and a string's
// escapes (\" \\ \n \t \r) are undone. Unbalanced parentheses or an unterminated string end in a
// FatalError -1 "FATAL: damaged front-end data\n" (the packed data is checked when it is built).
std::vector<Sexp> sexp_parse(const char* text, std::size_t length);
// The same a form at a time, for data whose forms need not all be held at once: the next form from
// `*at` on, with `*at` moved past it; false, `form` untouched, where only blanks and comments remain.
bool sexp_parse_next(const char** at, const char* end, Sexp* form);

// The form written for the name: (HEAD NAME ...) or (HEAD (NAME ...) ...), as (lts.ruleset NAME ...),
// (set! NAME ...), (defvar NAME ...) or (define (NAME ...) ...); null when there is none. Only the
// top level is searched.
const Sexp* sexp_find(const std::vector<Sexp>& forms, const char* head, const char* name);
// The value of (set! NAME VALUE) or (defvar NAME VALUE), with a quote taken off; null when none.
const Sexp* sexp_value(const std::vector<Sexp>& forms, const char* name);
// The value that a (set! NAME VALUE) or (Parameter.set 'NAME VALUE) inside a function's body sets,
// the first one depth first, with a quote taken off; null when none does.
const Sexp* sexp_setting(const Sexp& body, const char* name);
// The value of an association list's entry (NAME VALUE ...), the first of that name; null when none.
const Sexp* sexp_assoc(const Sexp& list, const char* name);

// Whether it is the symbol or string `text`.
bool sexp_is(const Sexp& sexp, const char* text);
// A symbol or string read as a number (strtod); `otherwise` when it is a list or not a number.
double sexp_number(const Sexp& sexp, double otherwise);
// The text printed back as Scheme, compactly (one space between items, strings quoted): what the
// build packs.
std::string sexp_print(const Sexp& sexp);
