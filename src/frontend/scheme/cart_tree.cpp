// Festival's decision trees, walked as its CART interpreter walks them.
#include "frontend/scheme/cart_tree.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <unordered_map>

#include "base/diagnostics.h"
#include "frontend/scheme/sexp.h"

namespace {

[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

// A question's pattern compiled once: the trees hold a few dozen, and compiling one costs far more
// than matching it. Per thread, so that streams in several threads need no lock.
const std::regex& compiled(const std::string& pattern) {
    thread_local std::unordered_map<std::string, std::regex> patterns;
    const auto found = patterns.find(pattern);
    if (found != patterns.end()) return found->second;
    return patterns.emplace(pattern, std::regex(pattern)).first->second;
}

// The text as a number, when the whole of it is one.
bool number(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

bool answer(const Sexp& question, CartFeature feature, const void* context) {
    if (question.kind != SEXP_LIST || question.items.size() != 3 || question.items[0].kind == SEXP_LIST ||
        question.items[1].kind == SEXP_LIST)
        damaged();
    const std::string value = feature(context, question.items[0].text);
    const std::string& op = question.items[1].text;
    const Sexp& operand = question.items[2];
    if (op == "in") {
        if (operand.kind != SEXP_LIST) damaged();
        for (const Sexp& item : operand.items)
            if (item.kind != SEXP_LIST && item.text == value) return true;
        return false;
    }
    if (operand.kind == SEXP_LIST) damaged();
    double a = 0, b = 0;
    const bool numbers = number(value, &a) && number(operand.text, &b);
    if (op == "is") return numbers ? a == b : value == operand.text;
    if (op == "matches") return std::regex_match(value, compiled(operand.text));
    if (!numbers) {
        // Festival reads a feature that is not a number as 0 in a numeric question.
        if (!number(operand.text, &b)) damaged();
        a = 0;
    }
    if (op == "=") return a == b;
    if (op == "<") return a < b;
    if (op == ">") return a > b;
    damaged();
}

}  // namespace

const Sexp& cart_tree_predict(const Sexp& tree, CartFeature feature, const void* context) {
    const Sexp* node = &tree;
    for (;;) {
        if (node->kind != SEXP_LIST || node->items.empty()) damaged();
        if (node->items.size() == 1) {
            const Sexp& leaf = node->items[0];
            if (leaf.kind != SEXP_LIST) return leaf;
            if (leaf.items.empty()) damaged();
            return leaf.items.back();
        }
        if (node->items.size() != 3) damaged();
        node = answer(node->items[0], feature, context) ? &node->items[1] : &node->items[2];
    }
}
