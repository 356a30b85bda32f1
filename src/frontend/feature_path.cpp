// Path texts split once per thread into steps, in a table keyed by the text, so that a model's
// thousands of lookups of the same few hundred paths cost a hash and one comparison each.
#include "frontend/feature_path.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <flite/flite.h>

#include "base/diagnostics.h"

namespace {

// The library copies at most 199 characters of a path; longer texts go to it, cut as it cuts them.
constexpr int PATH_TEXT_LIMIT = 199;
// More tokens than any model's path has (the longest have about ten).
constexpr int MAX_STEPS = 32;
constexpr int FIRST_TABLE_CAPACITY = 512;  // a power of two; the English models use about 300 paths
// The models pass the same few hundred constant texts again and again: a text's address finds its
// path before any hashing, and one comparison confirms it.
constexpr uintptr_t RECENT_SLOTS = 1024;  // a power of two

enum StepKind : uint8_t {
    STEP_NEXT,
    STEP_PREV,
    STEP_PREV_PREV,
    STEP_NEXT_NEXT,
    STEP_PARENT,
    STEP_DAUGHTER,
    STEP_LAST_DAUGHTER,
    STEP_FIRST,
    STEP_LAST,
    STEP_RELATION,
    STEP_UNKNOWN,  // the library prints its complaint and answers null: left to it
};

struct Step {
    StepKind    kind;
    const char* relation;  // of STEP_RELATION, inside the path's tokens
};

// One walk through the tokens: for a feature all but the last (its name), for an item all of them.
struct Walk {
    Step steps[MAX_STEPS];
    int  count;
    bool library;  // a shape the library reads past its tokens on (a relation move without a name)
};

struct CompiledPath {
    char*           text;    // the key; owned
    uint32_t        hash;
    char*           tokens;  // the text with its separators made NULs; owned
    const char*     name;    // the last token: the feature asked for
    Walk            to_feature;
    Walk            to_item;
    // The feature function of `name` in the list `functions`, null when it names none there;
    // valid while `resolved` is set and the list is the utterance's.
    const cst_features* functions;
    cst_ffunction       function;
    bool                resolved;
};

struct PathTable {
    CompiledPath** slots;  // open addressing, linear probing; null when free
    uint32_t       capacity;
    uint32_t       used;
    uint64_t       generation;
    const char*    recent_texts[RECENT_SLOTS];  // by address: the text last found there, and its path
    CompiledPath*  recent[RECENT_SLOTS];
};

using LibraryLookup = const void* (*)(const cst_item* item, const char* path);

std::atomic<uint64_t> current_generation{1};
std::atomic<uint64_t> compiled_count{0};
std::atomic<uint64_t> fallback_count{0};
thread_local PathTable table = {nullptr, 0, 0, 0, {}, {}};

// The library's definitions, behind this module's: the next object in the search order has them.
LibraryLookup library_symbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) fatal_error(1, "text2pho: the flite library has no %s\n", name);
    return reinterpret_cast<LibraryLookup>(symbol);  // dlsym's one way to hand out a function
}

LibraryLookup library_ffeature() {
    static const LibraryLookup lookup = library_symbol("ffeature");
    return lookup;
}

LibraryLookup library_path_to_item() {
    static const LibraryLookup lookup = library_symbol("path_to_item");
    return lookup;
}

// The library's "0" for a feature found nowhere: its answer for a path from no item.
const cst_val* default_value() {
    static const cst_val* const value = static_cast<const cst_val*>(library_ffeature()(nullptr, "name"));
    return value;
}

StepKind step_kind(const char* token) {
    static const struct {
        const char* token;
        StepKind    kind;
    } DIRECTIVES[] = {
        {"n", STEP_NEXT},           {"p", STEP_PREV},          {"pp", STEP_PREV_PREV},
        {"nn", STEP_NEXT_NEXT},     {"parent", STEP_PARENT},   {"daughter", STEP_DAUGHTER},
        {"daughter1", STEP_DAUGHTER}, {"daughtern", STEP_LAST_DAUGHTER}, {"first", STEP_FIRST},
        {"last", STEP_LAST},        {"R", STEP_RELATION},
    };
    for (const auto& d : DIRECTIVES)
        if (std::strcmp(token, d.token) == 0) return d.kind;
    return STEP_UNKNOWN;
}

// The directives of tokens[0..end), a relation move taking the token after it as its relation.
void compile_walk(char* const* tokens, int end, Walk* walk) {
    walk->count = 0;
    walk->library = false;
    for (int j = 0; j < end; ++j) {
        Step step{step_kind(tokens[j]), nullptr};
        if (step.kind == STEP_RELATION) {
            if (j + 1 >= end) {
                walk->library = true;
                return;
            }
            step.relation = tokens[++j];
        }
        walk->steps[walk->count++] = step;
    }
}

// Null when the path has more tokens than MAX_STEPS: the library answers those.
CompiledPath* compile(const char* text, std::size_t length, uint32_t hash) {
    auto* path = static_cast<CompiledPath*>(checked_malloc(sizeof(CompiledPath)));
    path->text = checked_strdup(text);
    path->hash = hash;
    path->tokens = checked_strdup(text);
    char* tokens[MAX_STEPS + 1];
    int count = 1;
    tokens[0] = path->tokens;
    for (std::size_t i = 0; i < length; ++i) {
        if (path->tokens[i] != ':' && path->tokens[i] != '.') continue;
        if (count == MAX_STEPS) {
            std::free(path->tokens);
            std::free(path->text);
            std::free(path);
            return nullptr;
        }
        path->tokens[i] = '\0';
        tokens[count++] = path->tokens + i + 1;
    }
    path->name = tokens[count - 1];
    compile_walk(tokens, count - 1, &path->to_feature);
    compile_walk(tokens, count, &path->to_item);
    path->functions = nullptr;
    path->function = nullptr;
    path->resolved = false;
    compiled_count.fetch_add(1, std::memory_order_relaxed);
    return path;
}

void free_path(CompiledPath* path) {
    std::free(path->tokens);
    std::free(path->text);
    std::free(path);
}

void clear_table(PathTable* t) {
    for (uint32_t i = 0; i < t->capacity; ++i)
        if (t->slots[i] != nullptr) free_path(t->slots[i]);
    std::free(t->slots);
    t->slots = nullptr;
    t->capacity = 0;
    t->used = 0;
    std::memset(t->recent_texts, 0, sizeof t->recent_texts);
    std::memset(t->recent, 0, sizeof t->recent);
}

void place(PathTable* t, CompiledPath* path) {
    uint32_t i = path->hash & (t->capacity - 1);
    while (t->slots[i] != nullptr) i = (i + 1) & (t->capacity - 1);
    t->slots[i] = path;
}

void grow(PathTable* t) {
    CompiledPath** const old_slots = t->slots;
    const uint32_t old_capacity = t->capacity;
    t->capacity = old_capacity == 0 ? FIRST_TABLE_CAPACITY : 2 * old_capacity;
    t->slots = static_cast<CompiledPath**>(checked_malloc(t->capacity * sizeof(CompiledPath*)));
    std::memset(t->slots, 0, t->capacity * sizeof(CompiledPath*));
    for (uint32_t i = 0; i < old_capacity; ++i)
        if (old_slots[i] != nullptr) place(t, old_slots[i]);
    std::free(old_slots);
}

CompiledPath* remember(PathTable* t, uintptr_t slot, const char* text, CompiledPath* path) {
    t->recent_texts[slot] = text;
    t->recent[slot] = path;
    return path;
}

// The compiled form of the text; null when the library must answer.
CompiledPath* find(const char* text) {
    const uint64_t generation = current_generation.load(std::memory_order_acquire);
    PathTable* t = &table;
    if (t->generation != generation) {
        clear_table(t);
        t->generation = generation;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    const uintptr_t r = (address ^ (address >> 10)) & (RECENT_SLOTS - 1);
    if (t->recent_texts[r] == text && std::strcmp(t->recent[r]->text, text) == 0) return t->recent[r];
    uint32_t hash = 2166136261u;  // FNV-1a
    std::size_t length = 0;
    for (; text[length] != '\0'; ++length) {
        if (length == PATH_TEXT_LIMIT) return nullptr;
        hash = (hash ^ static_cast<unsigned char>(text[length])) * 16777619u;
    }
    if (t->capacity > 0) {
        for (uint32_t i = hash & (t->capacity - 1); t->slots[i] != nullptr; i = (i + 1) & (t->capacity - 1)) {
            CompiledPath* path = t->slots[i];
            if (path->hash == hash && std::strcmp(path->text, text) == 0) return remember(t, r, text, path);
        }
    }
    CompiledPath* path = compile(text, length, hash);
    if (path == nullptr) return nullptr;
    if (2 * (t->used + 1) > t->capacity) grow(t);
    place(t, path);
    ++t->used;
    return remember(t, r, text, path);
}

// Where the steps lead from the item; null once a move finds no item. Sets *unknown when an unknown
// directive is reached from an item.
const cst_item* walk(const cst_item* item, const Walk* w, bool* unknown) {
    for (int i = 0; i < w->count && item != nullptr; ++i) {
        const Step& s = w->steps[i];
        switch (s.kind) {
            case STEP_NEXT: item = item_next(item); break;
            case STEP_PREV: item = item_prev(item); break;
            case STEP_PREV_PREV: item = item_prev(item) != nullptr ? item_prev(item_prev(item)) : nullptr; break;
            case STEP_NEXT_NEXT: item = item_next(item) != nullptr ? item_next(item_next(item)) : nullptr; break;
            case STEP_PARENT: item = item_parent(item); break;
            case STEP_DAUGHTER: item = item_daughter(item); break;
            case STEP_LAST_DAUGHTER: item = item_last_daughter(item); break;
            case STEP_FIRST: item = item_first(item); break;
            case STEP_LAST: item = item_last(item); break;
            case STEP_RELATION: item = item_as(item, s.relation); break;
            case STEP_UNKNOWN: *unknown = true; return nullptr;
        }
    }
    return item;
}

// The feature function of the path's name for the utterance, null when it names none. Only the
// voice's list is cached: an utterance's own list starts empty and is linked to the voice's.
cst_ffunction feature_function(CompiledPath* path, const cst_utterance* utterance) {
    const cst_features* functions = utterance->ffunctions;
    if (functions == nullptr || functions->head != nullptr) {
        const cst_val* value = feat_val(functions, path->name);
        return value != nullptr ? val_ffunc(value) : nullptr;
    }
    if (!path->resolved || path->functions != functions->linked) {
        const cst_val* value = feat_val(functions->linked, path->name);
        path->function = value != nullptr ? val_ffunc(value) : nullptr;
        path->functions = functions->linked;
        path->resolved = true;
    }
    return path->function;
}

const void* fall_back(LibraryLookup library, const cst_item* item, const char* text) {
    fallback_count.fetch_add(1, std::memory_order_relaxed);
    return library(item, text);
}

}  // namespace

void feature_path_reset() { current_generation.fetch_add(1, std::memory_order_acq_rel); }

void feature_path_release() { clear_table(&table); }

uint64_t feature_path_compiled() { return compiled_count.load(std::memory_order_relaxed); }

uint64_t feature_path_fallbacks() { return fallback_count.load(std::memory_order_relaxed); }

#if TEXT2PHO_CACHES
// Visible, so that a program linking this module exports them to the library; a shared library
// keeps them to itself with its version script.
extern "C" __attribute__((visibility("default"))) const cst_val* ffeature(const cst_item* item, const char* text) {
    CompiledPath* path = find(text);
    bool unknown = false;
    const cst_item* target = path != nullptr && !path->to_feature.library ? walk(item, &path->to_feature, &unknown) : nullptr;
    if (path == nullptr || path->to_feature.library || unknown)
        return static_cast<const cst_val*>(fall_back(library_ffeature(), item, text));
    if (target == nullptr) return default_value();
    const cst_utterance* utterance = item_utt(target);
    const cst_ffunction function = utterance != nullptr ? feature_function(path, utterance) : nullptr;
    const cst_val* value = function != nullptr ? function(target) : item_feat(target, path->name);
    return value != nullptr ? value : default_value();
}

extern "C" __attribute__((visibility("default"))) cst_item* path_to_item(const cst_item* item, const char* text) {
    CompiledPath* path = find(text);
    bool unknown = false;
    const cst_item* target = path != nullptr && !path->to_item.library ? walk(item, &path->to_item, &unknown) : nullptr;
    if (path == nullptr || path->to_item.library || unknown)
        target = static_cast<const cst_item*>(fall_back(library_path_to_item(), item, text));
    return const_cast<cst_item*>(target);  // the library's signature: items are its callers' to change
}
#endif
