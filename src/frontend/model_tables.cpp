// Open-addressed tables of names, built from the library's constant data: the function-word lists
// once per process, a phone set's names once per thread and phone set.
#include "frontend/model_tables.h"

#include <cstdint>
#include <cstring>

#include <flite/flite.h>

#include "base/diagnostics.h"

// The English language's function-word lists: each list's first value is its class, the words follow.
extern "C" const cst_val* const* const us_gpos[];

namespace {

constexpr uint32_t WORD_SLOTS = 1024;  // a power of two, over twice the words of the lists
constexpr uint32_t PHONE_SLOTS = 256;  // a power of two, over twice the phones of any phone set

uint32_t name_hash(const char* name) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (; *name != '\0'; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
    return hash;
}

struct WordClasses {
    const char*    words[WORD_SLOTS];  // the lists' own texts; null when free
    const cst_val* classes[WORD_SLOTS];
    const cst_val* content;  // the class of every other word: the library's own value
};

// The class of a word of no list, as the library's function answers it.
const cst_val* content_class(cst_ffunction library_gpos) {
    cst_utterance* utterance = new_utterance();
    cst_item* word = relation_append(utt_relation_create(utterance, "Word"), nullptr);
    item_set_string(word, "name", "\001");  // in no list: the lists hold words and punctuation
    const cst_val* content = library_gpos(word);
    delete_utterance(utterance);
    return content;
}

// A word found in several lists takes the first list's class, as the library's search does.
WordClasses* build_word_classes(cst_ffunction library_gpos) {
    auto* table = static_cast<WordClasses*>(checked_malloc(sizeof(WordClasses)));
    std::memset(table, 0, sizeof(WordClasses));
    uint32_t used = 0;
    for (int s = 0; us_gpos[s] != nullptr; ++s) {
        for (int t = 1; us_gpos[s][t] != nullptr; ++t) {
            const char* word = val_string(us_gpos[s][t]);
            uint32_t i = name_hash(word) & (WORD_SLOTS - 1);
            while (table->words[i] != nullptr && std::strcmp(table->words[i], word) != 0) i = (i + 1) & (WORD_SLOTS - 1);
            if (table->words[i] != nullptr) continue;
            if (2 * ++used > WORD_SLOTS) fatal_error(1, "text2pho: the function-word lists outgrow their table\n");
            table->words[i] = word;
            table->classes[i] = us_gpos[s][0];
        }
    }
    table->content = content_class(library_gpos);
    return table;
}

const WordClasses* word_classes = nullptr;  // built by the first install, then only read

const cst_val* hashed_gpos(const cst_item* word) {
    const char* name = item_feat_string(word, "name");
    for (uint32_t i = name_hash(name) & (WORD_SLOTS - 1); word_classes->words[i] != nullptr; i = (i + 1) & (WORD_SLOTS - 1))
        if (std::strcmp(word_classes->words[i], name) == 0) return word_classes->classes[i];
    return word_classes->content;
}

struct PhoneTable {
    const cst_phoneset* phones;  // the set it was built from, with its names and their number then
    const char* const*  names;
    int                 count;
    int16_t             ids[PHONE_SLOTS];  // -1 when free
};

thread_local PhoneTable phone_table = {nullptr, nullptr, 0, {}};

void build_phone_table(PhoneTable* t, const cst_phoneset* phones) {
    t->phones = phones;
    t->names = phones->phonenames;
    t->count = phones->num_phones;
    for (int16_t& id : t->ids) id = -1;
    // A set too large for the table is searched name by name.
    if (2 * phones->num_phones > static_cast<int>(PHONE_SLOTS)) return;
    for (int p = 0; p < phones->num_phones; ++p) {
        uint32_t i = name_hash(phones->phonenames[p]) & (PHONE_SLOTS - 1);
        while (t->ids[i] >= 0 && std::strcmp(phones->phonenames[t->ids[i]], phones->phonenames[p]) != 0)
            i = (i + 1) & (PHONE_SLOTS - 1);
        if (t->ids[i] < 0) t->ids[i] = static_cast<int16_t>(p);  // a repeated name keeps its first id
    }
}

int linear_phone_id(const cst_phoneset* phones, const char* name) {
    for (int p = 0; p < phones->num_phones; ++p)
        if (std::strcmp(phones->phonenames[p], name) == 0) return p;
    return 0;  // the library's answer for a name outside the set
}

}  // namespace

void model_tables_install(cst_voice_struct* voice) {
    const cst_val* library = feat_val(voice->ffunctions, "gpos");
    if (library == nullptr) fatal_error(1, "text2pho: the voice has no gpos feature function\n");
    if (word_classes == nullptr) word_classes = build_word_classes(val_ffunc(library));
    ff_register(voice->ffunctions, "gpos", hashed_gpos);
}

#if TEXT2PHO_CACHES
extern "C" __attribute__((visibility("default"))) int phone_id(const cst_phoneset* phones, const char* name) {
    PhoneTable* t = &phone_table;
    if (t->phones != phones || t->names != phones->phonenames || t->count != phones->num_phones)
        build_phone_table(t, phones);
    if (2 * t->count > static_cast<int>(PHONE_SLOTS)) return linear_phone_id(phones, name);
    for (uint32_t i = name_hash(name) & (PHONE_SLOTS - 1); t->ids[i] >= 0; i = (i + 1) & (PHONE_SLOTS - 1))
        if (std::strcmp(phones->phonenames[t->ids[i]], name) == 0) return t->ids[i];
    return 0;
}
#endif
