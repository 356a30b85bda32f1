// An English voice's duration tree and z-score table over the flite library's analysis, and the F0
// targets and duration stretch of its Festival definition.
#include "frontend/voice_models.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <flite/flite.h>

#include "base/diagnostics.h"
#include "frontend/frontend.h"
#include "frontend/scheme/cart_tree.h"
#include "frontend/scheme/sexp.h"

namespace {

struct PackedModels {
    const char* voice;  // Festival's name; null ends the table
    const char* text;   // the voice's Festival files, packed at build time
    std::size_t length;
};

// Generated at configure time: the voices whose Festival files were found, each row's text from
// its duration file (ked: festvox/kddurtreeZ.scm) and its voice definition (festvox/ked_diphone.scm).
#include "frontend/voice_models.inc"

[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

const PackedModels* packed_models(const char* voice) {
    for (const PackedModels* p = PACKED_MODELS; voice != nullptr && p->voice != nullptr; ++p)
        if (std::strcmp(p->voice, voice) == 0) return p;
    return nullptr;
}

}  // namespace

struct VoiceModels {
    std::vector<Sexp> forms;
    const Sexp*       tree;  // duration_cart_tree: a z-score per segment
    std::vector<std::pair<std::string, std::pair<double, double>>> durations;  // duration_ph_info: mean, deviation (s)
    double pitch;    // int_lr_params' target_f0_mean, Hz
    double range;    // its target_f0_std, Hz
    double stretch;  // Duration_Stretch
};

namespace {

// The number of an association list's entry (NAME NUMBER).
double association_number(const Sexp& list, const char* name) {
    const Sexp* value = sexp_assoc(list, name);
    const double number = value != nullptr ? sexp_number(*value, -1.0) : -1.0;
    if (number < 0.0) damaged();
    return number;
}

void parse(VoiceModels* m, const char* voice, const PackedModels* packed) {
    m->forms = sexp_parse(packed->text, packed->length);
    const std::string define = std::string("voice_") + voice;
    const Sexp* definition = sexp_find(m->forms, "define", define.c_str());
    if (definition == nullptr) damaged();
    // The definition names its tree and table: (set! duration_cart_tree kd_duration_cart_tree).
    const Sexp* tree_name = sexp_setting(*definition, "duration_cart_tree");
    const Sexp* table_name = sexp_setting(*definition, "duration_ph_info");
    const Sexp* f0 = sexp_setting(*definition, "int_lr_params");
    const Sexp* stretch = sexp_setting(*definition, "Duration_Stretch");
    if (tree_name == nullptr || table_name == nullptr || f0 == nullptr || stretch == nullptr ||
        tree_name->kind == SEXP_LIST || table_name->kind == SEXP_LIST || f0->kind != SEXP_LIST)
        damaged();
    m->tree = sexp_value(m->forms, tree_name->text.c_str());
    const Sexp* table = sexp_value(m->forms, table_name->text.c_str());
    if (m->tree == nullptr || table == nullptr || table->kind != SEXP_LIST) damaged();
    for (const Sexp& row : table->items) {
        if (row.kind != SEXP_LIST || row.items.size() < 3) damaged();
        m->durations.emplace_back(row.items[0].text, std::make_pair(sexp_number(row.items[1], 0.0), sexp_number(row.items[2], 0.0)));
    }
    // The library's F0 model is the regression Festival's voice uses (f2bf0lr): of int_lr_params
    // only the targets are the voice's own.
    m->pitch = association_number(*f0, "target_f0_mean");
    m->range = association_number(*f0, "target_f0_std");
    m->stretch = sexp_number(*stretch, 0.0);
    if (m->stretch <= 0.0) damaged();
}

constexpr const char* MODELS_FEATURE = "synth_voice_models";

// A value of the library as Festival prints it.
std::string value_text(const cst_val* value) {
    if (value == nullptr) return "0";
    char text[32];
    switch (CST_VAL_TYPE(value)) {
    case CST_VAL_TYPE_INT:
        std::snprintf(text, sizeof text, "%d", val_int(value));
        return text;
    case CST_VAL_TYPE_FLOAT:
        std::snprintf(text, sizeof text, "%g", static_cast<double>(val_float(value)));
        return text;
    case CST_VAL_TYPE_STRING:
        return val_string(value);
    default:
        return "0";
    }
}

// Festival's syllable carries an intonation event for an accent or a boundary tone alike.
bool is_accented(const cst_item* syllable) {
    return item_feat_present(syllable, "accent") || item_feat_present(syllable, "endtone");
}

const cst_item* syllable_word(const cst_item* syllable) {
    const cst_item* in_structure = item_as(syllable, "SylStructure");
    return in_structure != nullptr ? item_parent(in_structure) : nullptr;
}

// Festival's word break: NB inside a phrase, BB after the utterance's last word, B after another
// phrase's last.
const char* word_break(const cst_item* word) {
    const cst_item* in_phrase = item_as(word, "Phrase");
    if (in_phrase != nullptr && item_next(in_phrase) != nullptr) return "NB";
    return item_next(item_as(word, "Word")) == nullptr ? "BB" : "B";
}

// Whether a segment of the syllable of that ph_ctype comes before its vowel (onset) or after it.
bool syllable_has(const cst_item* segment, const char* type, bool onset) {
    const cst_item* in_structure = item_as(segment, "SylStructure");
    const cst_item* syllable = in_structure != nullptr ? item_parent(in_structure) : nullptr;
    if (syllable == nullptr) return false;
    bool before_vowel = true;
    for (const cst_item* s = item_daughter(syllable); s != nullptr; s = item_next(s)) {
        if (std::strcmp(ffeature_string(s, "ph_vc"), "+") == 0) {
            before_vowel = false;
            continue;
        }
        if (before_vowel == onset && std::strcmp(ffeature_string(s, "ph_ctype"), type) == 0) return true;
    }
    return false;
}

// The features whose meaning in Festival differs from the library's feature of the same name (or
// that the library lacks), on the item the path reached.
bool festival_only(const cst_item* item, const std::string& name, std::string* value) {
    if (name == "accented") {
        *value = is_accented(item) ? "1" : "0";
    } else if (name == "last_accent") {
        // Syllables since the last accented one before it, or since the utterance's start.
        int count = 0;
        for (const cst_item* s = item_prev(item_as(item, "Syllable")); s != nullptr && !is_accented(s); s = item_prev(s))
            ++count;
        *value = std::to_string(count);
    } else if (name == "asyl_in") {
        // Accented syllables between the first of its phrase and itself, neither counted.
        const cst_item* word = item_as(syllable_word(item), "Phrase");
        const cst_item* first_word = word != nullptr ? item_daughter(item_parent(word)) : nullptr;
        const cst_item* first = first_word != nullptr ? item_daughter(item_as(first_word, "SylStructure")) : nullptr;
        int count = 0;
        for (const cst_item* s = item_prev(item_as(item, "Syllable")); s != nullptr && !item_equal(s, first); s = item_prev(s))
            count += is_accented(s) ? 1 : 0;
        *value = std::to_string(count);
    } else if (name == "pbreak") {
        *value = word_break(item);
    } else if (name == "seg_onset_stop") {
        *value = syllable_has(item, "s", true) ? "1" : "0";
    } else if (name == "seg_coda_fric") {
        *value = syllable_has(item, "f", false) ? "1" : "0";
    } else {
        return false;
    }
    return true;
}

std::string festival_feature(const void* context, const std::string& name) {
    const auto* segment = static_cast<const cst_item*>(context);
    const std::size_t dot = name.rfind('.');
    const std::string feature = dot == std::string::npos ? name : name.substr(dot + 1);
    const cst_item* item = dot == std::string::npos ? segment : path_to_item(segment, name.substr(0, dot).c_str());
    if (item == nullptr) return "0";  // Festival's and the library's answer where the path leads nowhere
    std::string value;
    if (festival_only(item, feature, &value)) return value;
    return value_text(ffeature(segment, name.c_str()));
}

// The library's phrasing, with the utterance's last phrase named BB as Festival names it even when
// it is the only one (the library does only after another): the trees then see the utterance's end
// as the major break it is (syl_break 4, and the boundary tone that the tone tree puts there).
cst_utterance* festival_phrasing(cst_utterance* utterance) {
    default_phrasing(utterance);
    cst_item* last = relation_tail(utt_relation(utterance, "Phrase"));
    if (last != nullptr) item_set_string(last, "name", "BB");
    return utterance;
}

// Festival's Duration_Tree_ZScores: each segment the phone's mean plus the tree's z-score times its
// deviation, times the stretch.
cst_utterance* tree_durations(cst_utterance* utterance) {
    const auto* m = static_cast<const VoiceModels*>(val_userdata(feat_val(utterance->features, MODELS_FEATURE)));
    const double stretch = static_cast<double>(get_param_float(utterance->features, "duration_stretch", 1.0f));
    double end = 0.0;
    for (cst_item* s = relation_head(utt_relation(utterance, "Segment")); s != nullptr; s = item_next(s)) {
        const double z = sexp_number(cart_tree_predict(*m->tree, festival_feature, s), 0.0);
        const char* phone = item_feat_string(s, "name");
        double duration = 0.100;  // Festival's for a phone the table lacks
        for (const auto& [name, statistics] : m->durations)
            if (name == phone) {
                duration = z * statistics.second + statistics.first;
                break;
            }
        end += stretch * duration;
        item_set_float(s, "end", static_cast<float>(end));
    }
    return utterance;
}

}  // namespace

int voice_models_built(const char* voice) { return packed_models(voice) != nullptr; }

VoiceModels* voice_models_new(const char* voice) {
    const PackedModels* packed = packed_models(voice);
    if (packed == nullptr) return nullptr;
    auto* m = new VoiceModels();
    try {
        parse(m, voice, packed);
    } catch (...) {
        delete m;
        throw;
    }
    return m;
}

void voice_models_free(VoiceModels* models) { delete models; }

void voice_models_defaults(const VoiceModels* models, FrontendSettings* settings) {
    settings->pitch = models->pitch;
    settings->range = models->range;
    settings->stretch = models->stretch;
    settings->pause = 1.0;  // the tree gives pauses their own durations, which Festival does not scale
}

void voice_models_install(const VoiceModels* models, cst_voice_struct* voice) {
    feat_set(voice->features, MODELS_FEATURE, userdata_val(const_cast<VoiceModels*>(models)));
    feat_set(voice->features, "phrasing_func", uttfunc_val(festival_phrasing));
    feat_set(voice->features, "duration_model_func", uttfunc_val(tree_durations));
}
