// The front end's feature paths against the flite library's own, on every item of a real utterance:
// the same item or value for each path, the library's calls routed through this module, and a voice's
// changed feature functions taken after a reset.
#include "frontend/feature_path.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <flite/flite.h>
#if TEXT2PHO_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

#include "frontend/frontend.h"

namespace {

using Lookup = const void* (*)(const cst_item* item, const char* path);

Lookup library(const char* name) { return reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, name)); }

// A value as text, its type included, so that 1, 1.0 and "1" differ.
std::string describe(const cst_val* v) {
    if (v == nullptr) return "null";
    if (cst_val_consp(v)) return "cons";
    char text[64];
    switch (v->c.a.type) {
        case CST_VAL_TYPE_INT: std::snprintf(text, sizeof text, "int %d", val_int(v)); return text;
        case CST_VAL_TYPE_FLOAT: std::snprintf(text, sizeof text, "float %.9g", static_cast<double>(val_float(v))); return text;
        case CST_VAL_TYPE_STRING: return std::string("string ") + val_string(v);
        default: std::snprintf(text, sizeof text, "type %d at %p", v->c.a.type, static_cast<const void*>(v)); return text;
    }
}

const char* const RELATIONS[] = {"Token", "Word", "Phrase", "Syllable", "SylStructure", "Segment", "Target"};

class FeaturePath : public ::testing::Test {
protected:
    void SetUp() override {
        out = std::fopen("/dev/null", "w");
        ASSERT_NE(out, nullptr);
        frontend = frontend_new(nullptr, &FRONTEND_DEFAULTS, out);
        utterance = flite_synth_text("Mr. Smith's 3 dogs, on 12 May 2001, didn't bark! Did they?", frontend->voice);
        ASSERT_NE(utterance, nullptr);
    }
    void TearDown() override {
        delete_utterance(utterance);
        frontend_close(frontend);
        std::fclose(out);
    }
    std::FILE* out = nullptr;
    Frontend* frontend = nullptr;
    cst_utterance* utterance = nullptr;
};

// Item features, feature functions of the library and of its English models, every move, relation
// moves to relations items lack, walks off the ends, an empty name and unknown directives.
TEST_F(FeaturePath, AnswersAsTheLibraryOnEveryItem) {
    if (!TEXT2PHO_CACHES) GTEST_SKIP() << "built without the caches: another version of the flite library";
#if TEXT2PHO_SANITIZED
    // Some of the library's feature functions make a new value at each call, for their callers to
    // keep or drop; this test asks for every feature of every item and keeps none.
    __lsan::ScopedDisabler values_are_the_callers;
#endif
    // Paths for every item, then feature functions only for the items they are written for (the
    // library stops the process on others).
    const struct {
        const char*              relation;  // null: every relation
        std::vector<const char*> paths;
    } FEATURES[] = {
        {nullptr, {"name", "p.name", "n.n.name", "pp.name", "nn.name", "parent.name", "daughter.name",
                   "daughter1.name", "daughtern.name", "first.name", "last.name", "p.p.accent", "n.n.accent",
                   "R:Syllable.p.endtone", "R:SylStructure.parent.stress", "R:SylStructure.parent.parent.name",
                   "R:SylStructure.parent.parent.R:Phrase.parent.name", "R:Segment.p.name", "R:Nowhere.name",
                   "stress", "end", "n.n.n.n.n.n.n.n.n.n.n.n.name", "", "n:n.name"}},
        {"Segment", {"ph_vc", "p.ph_vc", "n.ph_ctype", "p.p.p.ph_vc", "seg_pitch", "segment_duration",
                     "pos_in_syl", "R:SylStructure.parent.syl_break", "R:SylStructure.parent.parent.word_numsyls",
                     "R:SylStructure.parent.parent.R:Word.gpos", "R:SylStructure.parent.R:Syllable.p.syl_break"}},
        {"Word", {"gpos", "p.gpos", "n.n.gpos", "word_numsyls", "p.", "daughter2.name"}},
        {"Syllable", {"syl_break", "p.syl_break", "stress", "accented", "n.accented", "syl_numphones"}},
    };
    const char* const ITEMS[] = {"n", "p", "parent", "R:SylStructure.parent", "R:SylStructure.parent.parent",
                                 "R:Word", "R:Nowhere", "daughtern.p", "n.n.n.n.n.n.n.n.n.n.n.n.n.n", "R:Syllable.first"};
    const Lookup library_ffeature = library("ffeature");
    const Lookup library_path_to_item = library("path_to_item");
    ASSERT_NE(library_ffeature, nullptr);
    ASSERT_NE(library_path_to_item, nullptr);
    ASSERT_NE(reinterpret_cast<void*>(library_ffeature), reinterpret_cast<void*>(&ffeature));
    int compared = 0;
    for (const char* relation : RELATIONS) {
        for (const cst_item* item = relation_head(utt_relation(utterance, relation)); item != nullptr; item = item_next(item)) {
            for (const auto& c : FEATURES) {
                if (c.relation != nullptr && std::strcmp(c.relation, relation) != 0) continue;
                for (const char* path : c.paths) {
                    SCOPED_TRACE(std::string(relation) + " " + path);
                    const auto* expected = static_cast<const cst_val*>(library_ffeature(item, path));
                    EXPECT_EQ(describe(ffeature(item, path)), describe(expected));
                    ++compared;
                }
            }
            for (const char* path : ITEMS) {
                SCOPED_TRACE(std::string(relation) + " item " + path);
                EXPECT_EQ(path_to_item(item, path), library_path_to_item(item, path));
            }
        }
    }
    EXPECT_GT(compared, 1000);  // the utterance has every relation filled
    EXPECT_EQ(describe(ffeature(nullptr, "p.name")), describe(static_cast<const cst_val*>(library_ffeature(nullptr, "p.name"))));
}

// The library's own models reach this module, and an unknown directive is left to the library.
TEST_F(FeaturePath, TheLibrarysCallsComeHere) {
    if (!TEXT2PHO_CACHES) GTEST_SKIP() << "built without the caches: another version of the flite library";
    feature_path_reset();
    const uint64_t compiled = feature_path_compiled();
    delete_utterance(utterance);
    utterance = flite_synth_text("A short sentence.", frontend->voice);
    EXPECT_GT(feature_path_compiled(), compiled + 20);
    const uint64_t fallbacks = feature_path_fallbacks();
    const cst_item* segment = relation_head(utt_relation(utterance, "Segment"));
    EXPECT_EQ(ffeature(segment, "sideways.name"), nullptr);
    EXPECT_EQ(feature_path_fallbacks(), fallbacks + 1);
}

const cst_val* always_seven(const cst_item*) { return &val_int_7; }

// A feature function registered after a lookup of its name: taken once the cache is reset.
TEST_F(FeaturePath, ResetTakesAChangedListOfFeatureFunctions) {
    if (!TEXT2PHO_CACHES) GTEST_SKIP() << "built without the caches: another version of the flite library";
    const cst_item* segment = relation_head(utt_relation(utterance, "Segment"));
    EXPECT_EQ(describe(ffeature(segment, "p.p.pitch_probe")), "string 0");
    EXPECT_EQ(describe(ffeature(segment, "pitch_probe")), "string 0");
    ff_register(frontend->voice->ffunctions, "pitch_probe", always_seven);
    feature_path_reset();
    EXPECT_EQ(describe(ffeature(segment, "pitch_probe")), "int 7");
    EXPECT_EQ(describe(ffeature(segment, "n.pitch_probe")), "int 7");
}

}  // namespace
