// The hashed phone set and function-word lists against the flite library's own searches.
#include "frontend/model_tables.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <flite/flite.h>

#include "frontend/frontend.h"

extern "C" {
void usenglish_init(cst_voice* voice);
// Each list ends with a null entry, as does the list of lists. Entry 0 of a list is flite's name
// for the class, and its words follow from entry 1.
extern const cst_val* const* const us_gpos[];
}

namespace {

// Puts the word alone into a throwaway utterance and calls the voice's own gpos function on it.
// The answer is used after the utterance is deleted, so it must not point into it.
const char* word_class(cst_voice* voice, const char* word) {
    cst_utterance* utterance = new_utterance();
    cst_item* item = relation_append(utt_relation_create(utterance, "Word"), nullptr);
    item_set_string(item, "name", word);
    const char* answer = val_string(val_ffunc(feat_val(voice->ffunctions, "gpos"))(item));
    delete_utterance(utterance);
    return answer;
}

// Every word of every list, words of several lists, words of none and near misses.
TEST(ModelTables, WordClassesAreTheLibrarys) {
    cst_voice* library = new_voice();
    usenglish_init(library);
    cst_voice* hashed = new_voice();
    usenglish_init(hashed);
    model_tables_install(hashed);
    // Without this check an install that changed nothing would compare the library with itself and
    // pass.
    ASSERT_NE(val_ffunc(feat_val(library->ffunctions, "gpos")), val_ffunc(feat_val(hashed->ffunctions, "gpos")));
    std::vector<std::string> words = {"", "content", "dog", "The", "thE", "tha", "thee", "'s", "\001", "a"};
    for (int s = 0; us_gpos[s] != nullptr; ++s)
        for (int t = 1; us_gpos[s][t] != nullptr; ++t) words.push_back(val_string(us_gpos[s][t]));
    ASSERT_GT(words.size(), 100u);
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        EXPECT_STREQ(word_class(hashed, word.c_str()), word_class(library, word.c_str()));
    }
    delete_voice(hashed);
    delete_voice(library);
}

using PhoneId = int (*)(const cst_phoneset* phones, const char* name);

// Every phone of the set, names outside it, and a second phone set in the same thread.
TEST(ModelTables, PhoneIdsAreTheLibrarys) {
    if (!TEXT2PHO_CACHES) GTEST_SKIP() << "built without the caches: another version of the flite library";
    // RTLD_NEXT finds the definition after this program's own in the search order, that is the
    // library's, while a plain call to phone_id reaches the program's.
    const auto library = reinterpret_cast<PhoneId>(dlsym(RTLD_NEXT, "phone_id"));
    ASSERT_NE(library, nullptr);
    ASSERT_NE(reinterpret_cast<void*>(library), reinterpret_cast<void*>(&phone_id));
    std::FILE* out = std::fopen("/dev/null", "w");
    Frontend* frontend = frontend_new(nullptr, &FRONTEND_DEFAULTS, out);
    const cst_phoneset* english = val_phoneset(feat_val(frontend->voice->features, "phoneset"));
    const char* small_names[] = {"b", "a", "b", "pau", nullptr};  // a repeated name keeps its first id
    // Borrows its feature tables from english, which is reached through the frontend's voice, so
    // it is used only before frontend_close. The count 4 leaves out the closing null.
    const cst_phoneset small = {"small", english->featnames, english->featvals, small_names, "pau", 4, english->fvtable, 0};
    // Going back to english after small shows up ids remembered from the wrong set.
    for (const cst_phoneset* phones : std::vector<const cst_phoneset*>{english, &small, english}) {
        std::vector<std::string> names = {"", "zz", "aa ", "AA", "p", "pau", "ax"};
        for (int i = 0; i < phones->num_phones; ++i) names.push_back(phones->phonenames[i]);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(phone_id(phones, name.c_str()), library(phones, name.c_str()));
        }
    }
    // Fixed values, not just agreement: b stands at 0 and 2 and gets 0, pau stands at 3.
    EXPECT_EQ(phone_id(&small, "b"), 0);
    EXPECT_EQ(phone_id(&small, "pau"), 3);
    frontend_close(frontend);
    std::fclose(out);
}

}  // namespace
