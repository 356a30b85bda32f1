// Festival's decision trees (CART), as its Scheme files write them: a node is
// ((FEATURE OPERATOR VALUE) YES NO) and a leaf is a list whose last item is its value.
#pragma once

#include <string>

struct Sexp;

// The value of a feature named in a question, for the item the tree is asked about (Festival's
// feature names, as "p.name" or "R:SylStructure.parent.stress"), as Festival prints it.
using CartFeature = std::string (*)(const void* context, const std::string& name);

// Walks the tree: "is" compares as numbers where both sides are numbers and as text otherwise; "=",
// "<" and ">" as numbers; "in" looks for the feature among the value's items; "matches" matches the
// whole feature against the value as a regular expression. Returns the leaf's value (its last item).
// A malformed tree is a FatalError -1 "FATAL: damaged front-end data\n".
const Sexp& cart_tree_predict(const Sexp& tree, CartFeature feature, const void* context);
