// The Italian analysis after the words, as the voices' utterance type runs it (italian_module_flush.scm):
// phrasing by italian_phrase_cart_tree, pauses (Classic_Pauses_mB), accents (italian_accent_cart_tree),
// breath groups (Position_FW), durations (ifd_diph_ds_dur.scm's z-score tree), the F0 targets of the
// voice's targ_func (italian_intonation.scm) and the diphone mapping of ita_map.scm; then the lines.
#include "frontend/italian/italian.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "frontend/frontend.h"
#include "frontend/italian/italian_words.h"
#include "frontend/scheme/cart_tree.h"

namespace {

#include "frontend/ITALIAN_PROSODY.inc"

// Being noreturn, it lets the feature functions below end without a value when a tree asks for a
// name they do not know.
[[noreturn]] void damaged() { fatal_error(-1, "FATAL: damaged front-end data\n"); }

// The answer for anything looked up past an edge of the sentence. It lives as long as the program
// because phone_feature returns a reference to it.
const std::string ZERO = "0";
const std::string PAUSE = "#";
// Feature numbers as italian_phone_feature takes them, so they must agree with the order it reads.
enum PhoneFeature : int { PH_VC = 0, PH_VRND = 4, PH_CTYPE = 5, PH_CPLACE = 6, PH_GEM = 9, PH_SEMI = 10 };

// The constants of a targ_func (targ_func_fw_q, targ_func_fw_q_fem), read from its (set! NAME VALUE).
struct Intonation {
    // Filled by position in intonation_of: a field added, removed or moved here needs the same
    // change in the names and the initializer there.
    double fustart, fuend, fuend_q, cfb, fstart_fw, rise, fstart_lapse_fw, lapse1, lapse2, mr, i_lapse, i_rise;
};

// Read-only once analysis_new has filled it, and shared by all sentences of a front end.
struct Analysis {
    ItalianWords      words;
    // Owns the parsed forms that the three tree pointers below point into, so it must not be
    // changed or moved from while they are in use.
    std::vector<Sexp> prosody;
    const Sexp*       phrase_tree;
    const Sexp*       accent_tree;
    const Sexp*       duration_tree;
    // Searched from the front for each segment; the first row with the phone's name wins.
    std::vector<std::pair<std::string, std::pair<double, double>>> phone_durations;  // mean, standard deviation (s)
    std::vector<std::vector<std::string>> diphone_map;  // (A B (C D)): A then B become C then D
    Intonation        intonation;
};

struct Word {
    // Points into the word vector that build was given, which must outlive the utterance.
    const ItalianWord* source;
    std::string        pbreak;
    int                phrase;
    // Counts only syllables that have phones. A word without any still gets the index where its
    // first syllable would have stood, which phrase_first_syllable and phrase_last_syllable rely
    // on.
    int                first_syllable, syllable_count;
};

struct Syllable {
    int         word;
    // Position among the word's syllables that have phones, from 0.
    int         in_word;
    int         first_segment, segment_count;
    int         stress;
    std::string event;  // the accent tree's answer, "" for NONE
    int         group;  // the syllable that heads its breath group, -1 for none
};

struct Segment {
    std::string name;
    int         syllable;  // -1 for a pause
    // Seconds from the start of the sentence, stretch included. There is no start field: a segment
    // begins where the one before it ends (segment_start).
    float       end;
    std::vector<std::pair<float, float>> targets;  // position (s), F0 (Hz)
};

struct Phrase {
    // Both inclusive. A last_word below first_word marks a phrase that has received no word yet.
    int  first_word, last_word;
    bool question;
};

// The levels refer to each other by index, not pointer, so the vectors may grow while build fills
// them.
struct Utterance {
    const Analysis*       analysis;
    std::vector<Word>     words;
    std::vector<Syllable> syllables;
    std::vector<Segment>  segments;
    std::vector<Phrase>   phrases;
};

// ---- features, as Festival's feature functions answer them ----

// Simbolic_word_end_punct (fdefine.scm).
std::string end_class(const std::string& p) {
    // "0" passes through as a class of its own. Below, the whole string must match, so a mix
    // outside the lists such as ".," gives BHO, and so does an empty string.
    if (p == "0") return "0";
    auto any = [&](std::initializer_list<const char*> list) {
        for (const char* s : list)
            if (p == s) return true;
        return false;
    };
    // The text is in an 8-bit character set, where the byte BB is the closing guillemet.
    if (any({".", ").", ".\xbb", ".\"", ".-"})) return "A";
    if (any({";", ");", ";\xbb", ";\"", ";-"})) return "B";
    if (any({",", "),", ",\xbb", ",\"", ",-"})) return "C";
    if (any({":", "):", ":\xbb", ":\"", ":-"})) return "D";
    if (any({"!", ")!", "!\xbb", "!\"", "!-"})) return "E";
    // Besides feeding the phrasing tree, class F is what makes build mark a phrase as a question.
    // "?" and "?)." do, while "?!" is not listed and falls to BHO.
    if (any({"?", ")?", "?\xbb", "?\"", "?-", "?).", "...?\xbb", "...?\""})) return "F";
    if (any({"..", "...", "...\xbb", "...\""})) return "G";
    if (any({"-", "\"", "\xbb", ")", "]", "}"})) return "H";
    return "BHO";
}

// Simbolic_word_start_prepunctuation (fdefine.scm).
std::string start_class(const std::string& p) {
    if (p == "0") return "0";
    if (p == "-" || p == "\"" || p == "\xab" || p == "(" || p == "[" || p == "{") return "H";
    return "BHO";
}

// Refers to the source words and not to Utterance::words, because build asks the tree about a word
// before that word's entry exists, and the tree also looks one word ahead.
struct PhraseContext {
    const std::vector<ItalianWord>* words;
    std::size_t                     at;
};

// Callback for cart_tree_predict; the context must be a PhraseContext, as the cast is unchecked. A
// name it does not know is fatal, so a tree that asks for a new feature needs a new line here.
std::string phrase_feature(const void* context, const std::string& name) {
    const auto* c = static_cast<const PhraseContext*>(context);
    const bool has_next = c->at + 1 < c->words->size();
    if (name == "lisp_Simbolic_word_end_punct") return end_class((*c->words)[c->at].punc);
    if (name == "n.lisp_Simbolic_word_start_prepunctuation")
        return has_next ? start_class((*c->words)[c->at + 1].prepunc) : ZERO;
    if (name == "n.name") return has_next ? (*c->words)[c->at + 1].name : ZERO;
    damaged();
}

// Outside the sentence the answer is "0", which is neither "+" nor "-", so a neighbour that does
// not exist counts as neither vowel nor consonant.
const std::string& phone_feature(const Utterance* u, int segment, int feature) {
    if (segment < 0 || segment >= static_cast<int>(u->segments.size())) return ZERO;
    return italian_phone_feature(&u->analysis->words, u->segments[static_cast<std::size_t>(segment)].name, feature);
}

// Null for a pause and outside the sentence. Otherwise the pointer leads into u->syllables, which
// lets duration_feature recover the index by subtraction.
const Syllable* syllable_of(const Utterance* u, int segment) {
    if (segment < 0 || segment >= static_cast<int>(u->segments.size())) return nullptr;
    const int s = u->segments[static_cast<std::size_t>(segment)].syllable;
    return s < 0 ? nullptr : &u->syllables[static_cast<std::size_t>(s)];
}

int onset_size(const Utterance* u, const Syllable& s) {
    // Counts phones up to the first vowel. Without a vowel the whole syllable counts as onset.
    int size = 0;
    for (int i = 0; i < s.segment_count && phone_feature(u, s.first_segment + i, PH_VC) != "+"; ++i) ++size;
    return size;
}

// Festival's syl_codasize counts the vowel with the consonants after it.
int coda_size(const Utterance* u, const Syllable& s) {
    // Counts backwards from the last phone and stops on the vowel: consonant, vowel, consonant
    // gives 2, and a syllable ending in its vowel gives 1.
    int size = 0;
    for (int i = s.segment_count - 1; i >= 0; --i) {
        ++size;
        if (phone_feature(u, s.first_segment + i, PH_VC) == "+") break;
    }
    return size;
}

const Word& word_of(const Utterance* u, const Syllable& s) { return u->words[static_cast<std::size_t>(s.word)]; }

// The break after a syllable (Festival's syl_break): 0 inside a word, 1 between words, 3 or 4 after a
// phrase ended by B or BB.
int syllable_break(const Utterance* u, const Syllable& s) {
    const Word& w = word_of(u, s);
    if (s.in_word + 1 < w.syllable_count) return 0;
    const Phrase& p = u->phrases[static_cast<std::size_t>(w.phrase)];
    // Valid because word_of returns a reference into u->words and not a copy.
    const int index = static_cast<int>(&w - u->words.data());
    if (index != p.last_word) return 1;
    // The last phrase can end without B or BB, when the words simply run out; its final syllable
    // answers 4 as well.
    return w.pbreak == "B" ? 3 : 4;
}

std::string number(int n) { return std::to_string(n); }

bool accented(const Syllable& s) { return !s.event.empty(); }

// Looks back over the whole sentence, across words and phrases, and excludes the syllable itself.
std::string previous_event_name(const Utterance* u, int syllable) {
    for (int i = syllable - 1; i >= 0; --i)
        if (accented(u->syllables[static_cast<std::size_t>(i)])) return u->syllables[static_cast<std::size_t>(i)].event;
    return ZERO;
}

struct SegmentContext {
    const Utterance* u;
    int              at;
};

// Callback for the duration tree. It needs the syllables, word breaks, events and groups complete,
// so it can only run after build, and it looks phones up by the names they have before
// map_segments.
std::string duration_feature(const void* context, const std::string& name) {
    const auto* c = static_cast<const SegmentContext*>(context);
    const Utterance* u = c->u;
    const int at = c->at;
    auto seg_name = [&](int i) -> std::string {
        return i < 0 || i >= static_cast<int>(u->segments.size()) ? ZERO : u->segments[static_cast<std::size_t>(i)].name;
    };
    if (name == "name") return seg_name(at);
    if (name == "p.name") return seg_name(at - 1);
    if (name == "n.name") return seg_name(at + 1);
    if (name == "n.ph_cplace") return phone_feature(u, at + 1, PH_CPLACE);
    if (name == "n.ph_ctype") return phone_feature(u, at + 1, PH_CTYPE);
    if (name == "n.ph_vc") return phone_feature(u, at + 1, PH_VC);
    if (name == "p.ph_vc") return phone_feature(u, at - 1, PH_VC);
    if (name == "pp.ph_vrnd") return phone_feature(u, at - 2, PH_VRND);
    if (name == "nn.ph_semi") return phone_feature(u, at + 2, PH_SEMI);
    if (name == "ph_semi") return phone_feature(u, at, PH_SEMI);
    // Asks for the word of the segment before: at a word's first segment that is the previous
    // word's break, inside a word it is the word's own, and after a pause it is "0".
    if (name == "p.R:SylStructure.parent.parent.pbreak") {
        const Syllable* s = syllable_of(u, at - 1);
        return s == nullptr ? ZERO : word_of(u, *s).pbreak;
    }
    const Syllable* s = syllable_of(u, at);
    if (name == "lisp_onset_fric") {
        // onset_has_ctype (duration.scm): a fricative before the syllable's first vowel.
        if (s == nullptr) return ZERO;
        // Stops at the vowel, so a fricative that closes the syllable does not count.
        for (int i = s->first_segment; i < s->first_segment + s->segment_count && phone_feature(u, i, PH_VC) != "+"; ++i)
            if (phone_feature(u, i, PH_CTYPE) == "f") return "1";
        return ZERO;
    }
    // A pause has no syllable, so the features that go through the syllable structure answer "0"
    // for it.
    if (s == nullptr) return ZERO;
    const int index = static_cast<int>(s - u->syllables.data());
    if (name == "R:SylStructure.parent.syl_codasize") return number(coda_size(u, *s));
    if (name == "R:SylStructure.parent.position_type") {
        const int count = word_of(u, *s).syllable_count;
        // The order of the tests matters: a one-syllable word is "single" although its syllable is
        // both first and last. A word of three gives initial, mid, final, and a word of two has no
        // mid.
        return count == 1 ? "single" : s->in_word == 0 ? "initial" : s->in_word == count - 1 ? "final" : "mid";
    }
    if (name == "R:SylStructure.parent.syl_break") return number(syllable_break(u, *s));
    // The neighbouring syllable is taken from the whole sentence, so it may belong to another word
    // or lie beyond a pause.
    if (name == "R:SylStructure.parent.R:Syllable.p.accented")
        return index == 0 ? ZERO : accented(u->syllables[static_cast<std::size_t>(index - 1)]) ? "1" : "0";
    if (name == "R:SylStructure.parent.R:Syllable.n.syl_onsetsize")
        return index + 1 >= static_cast<int>(u->syllables.size())
                   ? ZERO
                   : number(onset_size(u, u->syllables[static_cast<std::size_t>(index + 1)]));
    if (name == "R:SylStructure.parent.parent.nn.tPOS") {
        const std::size_t nn = static_cast<std::size_t>(s->word) + 2;
        if (nn >= u->words.size()) return ZERO;
        const std::string& pos = u->words[nn].source->pos;
        // Split only with text on both sides of the first dash: "A-B" gives "A", while "-B" and
        // "A-" stay whole.
        const std::size_t dash = pos.find('-');
        // Word_split_pos: the part of speech before its "-" (".+-.+").
        return dash != std::string::npos && dash > 0 && dash + 1 < pos.size() ? pos.substr(0, dash) : pos;
    }
    // The event sought lies before the syllable that opens the group, not before this one, so all
    // syllables of a group get the same answer.
    if (name == "R:SylStructure.parent.R:GrRespiro.parent.R:IntEvent.p.name")
        return s->group < 0 ? ZERO : previous_event_name(u, s->group);
    damaged();
}

struct AccentContext {
    const Utterance* u;
    int              at;
};

// Callback for the accent tree. None of its features reads an event, so an answer does not depend
// on the syllables already decided.
std::string accent_feature(const void* context, const std::string& name) {
    const auto* c = static_cast<const AccentContext*>(context);
    const Syllable& s = c->u->syllables[static_cast<std::size_t>(c->at)];
    const Word& w = word_of(c->u, s);
    // The word before in the sentence, even across a phrase end.
    const Word* previous = s.word > 0 ? &c->u->words[static_cast<std::size_t>(s.word - 1)] : nullptr;
    if (name == "pos_in_word") return number(s.in_word);
    if (name == "stress") return number(s.stress);
    if (name == "R:SylStructure.parent.FW") return w.source->fw;
    if (name == "R:SylStructure.parent.p.FW") return previous == nullptr ? ZERO : previous->source->fw;
    if (name == "R:SylStructure.parent.p.pbreak") return previous == nullptr ? ZERO : previous->pbreak;
    if (name == "R:SylStructure.parent.p.apo") return previous == nullptr || !previous->source->apostrophe ? ZERO : "1";
    damaged();
}

// ---- the modules ----

bool opens_group(const std::string& event) { return !event.empty() && event != "Accented" && event != "altreFW"; }

// Fills the utterance in the order its parts depend on each other: breaks and phrases, pauses from
// the breaks, syllables and segments, then accents and the groups they open. Ends and targets are
// left for durations and targets. The words keep pointers into `source`.
void build(Utterance* u, const std::vector<ItalianWord>& source) {
    const Analysis* a = u->analysis;
    // Phrasify by the tree: a phrase ends after a word whose break is B or BB.
    Phrase open{0, -1, false};
    for (std::size_t i = 0; i < source.size(); ++i) {
        PhraseContext context{&source, i};
        const std::string pbreak = cart_tree_predict(*a->phrase_tree, phrase_feature, &context).text;
        // The phrase's index is the count of phrases closed so far, so a word that ends a phrase
        // still belongs to the phrase it closes.
        u->words.push_back(Word{&source[i], pbreak, static_cast<int>(u->phrases.size()), 0, 0});
        open.last_word = static_cast<int>(i);
        if (pbreak == "B" || pbreak == "BB") {
            u->phrases.push_back(open);
            open = Phrase{static_cast<int>(i) + 1, -1, false};
        }
    }
    // Closes the words after the last break. When the last word carried the break itself, `open`
    // has received no word (last_word is -1) and is dropped, and likewise for a sentence without
    // words.
    if (open.last_word >= open.first_word) u->phrases.push_back(open);
    // Phrase_Type: a question is a phrase whose last word ends in a question mark.
    for (Phrase& p : u->phrases)
        p.question = end_class(source[static_cast<std::size_t>(p.last_word)].punc) == "F";

    // Syllables and segments; Classic_Pauses_mB: a pause first, and one after the last segment so far
    // of each word that ends in mB, B or BB and of the last word.
    std::vector<int> pauses_after(source.size(), 0);
    // A word may have no phones at all, so its pause goes to the nearest word up to it that has
    // some. If word 0 has phones and ends in mB, and word 1 is the last and has none, both pauses
    // fall after word 0 and pauses_after[0] is 2. A break before the first phones gives no pause.
    int last_with_segments = -1;
    for (std::size_t i = 0; i < source.size(); ++i) {
        for (const ItalianSyllable& syllable : source[i].syllables)
            if (!syllable.phones.empty()) last_with_segments = static_cast<int>(i);
        const std::string& b = u->words[i].pbreak;
        if ((b == "mB" || b == "B" || b == "BB" || i + 1 == source.size()) && last_with_segments >= 0)
            ++pauses_after[static_cast<std::size_t>(last_with_segments)];
    }
    bool any = false;
    for (const ItalianWord& w : source)
        for (const ItalianSyllable& syllable : w.syllables) any = any || !syllable.phones.empty();
    // Without a phone not even the opening pause is made. The later passes then find no segments,
    // and no line is written.
    if (!any) return;
    u->segments.push_back(Segment{PAUSE, -1, 0.0f, {}});
    for (std::size_t i = 0; i < source.size(); ++i) {
        Word& w = u->words[i];
        // Set for every word, also one that will get no syllable.
        w.first_syllable = static_cast<int>(u->syllables.size());
        // A syllable without phones (the rules can make one from a stray mark) has no place in time: left out.
        for (const ItalianSyllable& from : source[i].syllables) {
            if (from.phones.empty()) continue;
            // in_word takes the count before it is raised, and first_segment the number of
            // segments before this syllable's phones are added, so both count from 0 and the
            // phones must be pushed after this.
            Syllable s{static_cast<int>(i), w.syllable_count++, static_cast<int>(u->segments.size()),
                       static_cast<int>(from.phones.size()), from.stress, "", -1};
            const int index = static_cast<int>(u->syllables.size());
            for (const std::string& phone : from.phones) u->segments.push_back(Segment{phone, index, 0.0f, {}});
            u->syllables.push_back(s);
        }
        for (int k = 0; k < pauses_after[i]; ++k) u->segments.push_back(Segment{PAUSE, -1, 0.0f, {}});
    }

    // Intonation_Simple with the accent tree, then Position_FW: every event but Accented and altreFW
    // opens a breath group, which holds the syllables up to the next one.
    for (std::size_t i = 0; i < u->syllables.size(); ++i) {
        // Runs over the finished syllables, since the tree asks about the stress, the position and
        // the word before.
        AccentContext context{u, static_cast<int>(i)};
        const std::string accent = cart_tree_predict(*a->accent_tree, accent_feature, &context).text;
        u->syllables[i].event = accent == "NONE" ? "" : accent;
    }
    // A syllable before the first group's start (Festival's first syllable always opens one) joins it.
    int group = -1;
    // Finds the first opener ahead of the loop that assigns. With openers at syllables 2 and 5,
    // syllables 0 to 4 get group 2 and the rest group 5. Without any opener the groups stay -1.
    for (std::size_t i = 0; i < u->syllables.size() && group < 0; ++i)
        if (opens_group(u->syllables[i].event)) group = static_cast<int>(i);
    for (std::size_t i = 0; i < u->syllables.size(); ++i) {
        if (opens_group(u->syllables[i].event)) group = static_cast<int>(i);
        u->syllables[i].group = group;
    }
}

// Duration_Tree_ZScores: mean + z x standard deviation of the phone, times the stretch.
void durations(Utterance* u, const FrontendSettings* settings) {
    const Analysis* a = u->analysis;
    // The running end is kept as a float and rounded at each segment; targets compares positions
    // as floats too, so the two match exactly at a boundary.
    float end = 0.0f;
    for (std::size_t i = 0; i < u->segments.size(); ++i) {
        SegmentContext context{u, static_cast<int>(i)};
        const float z = static_cast<float>(sexp_number(cart_tree_predict(*a->duration_tree, duration_feature, &context), 0.0));
        // Kept for a phone without a row in the table, whatever the tree answered.
        float duration = 0.100f;
        for (const auto& [phone, statistics] : a->phone_durations)
            if (phone == u->segments[i].name) {
                // With a mean of 0.08 s, a deviation of 0.02 s and z of 0.5 this gives 0.09 s; a
                // stretch of 1.2 then makes it 0.108 s.
                duration = static_cast<float>(static_cast<double>(z) * statistics.second + statistics.first);
                break;
            }
        double stretch = settings->stretch;
        // The pause factor comes on top of the stretch. The speaking rate is not applied here: the
        // line writer divides by it.
        if (u->segments[i].syllable < 0) stretch *= settings->pause;
        end = static_cast<float>(static_cast<double>(end) + static_cast<double>(duration) * stretch);
        u->segments[i].end = end;
    }
}

double segment_start(const Utterance* u, int segment) {
    // The first segment starts at 0.
    return segment <= 0 ? 0.0 : static_cast<double>(u->segments[static_cast<std::size_t>(segment - 1)].end);
}

double syllable_start(const Utterance* u, const Syllable& s) {
    return s.segment_count == 0 ? 0.0 : segment_start(u, s.first_segment);
}

double syllable_end(const Utterance* u, const Syllable& s) {
    return s.segment_count == 0 ? 0.0 : static_cast<double>(u->segments[static_cast<std::size_t>(s.first_segment + s.segment_count - 1)].end);
}

// The syllable's vowel segment as targ_func finds it: the first that is not a consonant.
int vowel_segment(const Utterance* u, const Syllable& s) {
    // Stops on the last segment if all are consonants, so the result is always a segment of the
    // syllable. vowel_start differs there: without a vowel it falls back to the syllable's start.
    int i = s.first_segment;
    while (i < s.first_segment + s.segment_count - 1 && phone_feature(u, i, PH_VC) == "-") ++i;
    return i;
}

double vowel_start(const Utterance* u, const Syllable& s) {
    for (int i = s.first_segment; i < s.first_segment + s.segment_count; ++i)
        if (phone_feature(u, i, PH_VC) == "+") return segment_start(u, i);
    return syllable_start(u, s);
}

// Syllables since the phrase's first (syl_in), to its last (syl_out), stressed ones after it to the
// phrase's end (ssyl_out).
int phrase_first_syllable(const Utterance* u, const Syllable& s) {
    // Right even if the phrase's first word has no syllables, since its first_syllable is then
    // that of the next word that has some.
    const Phrase& p = u->phrases[static_cast<std::size_t>(word_of(u, s).phrase)];
    return u->words[static_cast<std::size_t>(p.first_word)].first_syllable;
}

int phrase_last_syllable(const Utterance* u, const Syllable& s) {
    const Phrase& p = u->phrases[static_cast<std::size_t>(word_of(u, s).phrase)];
    const Word& w = u->words[static_cast<std::size_t>(p.last_word)];
    // For a last word without syllables this is the syllable just before it: first_syllable 7 and
    // a count of 0 give 6.
    return w.first_syllable + w.syllable_count - 1;
}

int syllables_in(const Utterance* u, int index) {
    // 0 for the phrase's first syllable.
    return index - phrase_first_syllable(u, u->syllables[static_cast<std::size_t>(index)]);
}

int syllables_out(const Utterance* u, int index) {
    // 0 for the phrase's last syllable.
    return phrase_last_syllable(u, u->syllables[static_cast<std::size_t>(index)]) - index;
}

// Does not count the syllable itself, so 0 together with stress 1 identifies the last stressed
// syllable of the phrase.
int stressed_out(const Utterance* u, int index) {
    const int last = phrase_last_syllable(u, u->syllables[static_cast<std::size_t>(index)]);
    int count = 0;
    for (int i = index + 1; i <= last && i < static_cast<int>(u->syllables.size()); ++i)
        if (u->syllables[static_cast<std::size_t>(i)].stress == 1) ++count;
    return count;
}

// Whether the syllable's breath group is a primaFW group that does not start its phrase.
bool inner_function_group(const Utterance* u, int index) {
    // Groups run on across phrase ends, so a group opened in the phrase before also counts as
    // inner, as its head is not this phrase's first syllable.
    const Syllable& s = u->syllables[static_cast<std::size_t>(index)];
    if (s.group < 0 || u->syllables[static_cast<std::size_t>(s.group)].event != "primaFW") return false;
    const Phrase& p = u->phrases[static_cast<std::size_t>(word_of(u, s).phrase)];
    const Word& first = u->words[static_cast<std::size_t>(p.first_word)];
    return first.syllable_count == 0 || first.first_syllable != s.group;
}

// The target function of the voice (targ_func_fw_q and targ_func_fw_q_fem share it, their constants
// apart): a declining base line over each phrase, raised or lowered around the function-word groups,
// a rise after the last stressed syllable of a question.
void syllable_targets(const Utterance* u, int index, double* f2_carried, double t[2], double f[2]) {
    // Produces two targets, by default one at the syllable's start and one at its middle. The
    // value is chosen first, then scaled for function-word groups, then raised for an accent, and
    // last overridden at the phrase's end; each step works on the result of the one before, so
    // their order matters.
    const Intonation& k = u->analysis->intonation;
    const Syllable& s = u->syllables[static_cast<std::size_t>(index)];
    const Word& w = word_of(u, s);
    const Phrase& p = u->phrases[static_cast<std::size_t>(w.phrase)];
    const double start = syllable_start(u, s);
    const double end = syllable_end(u, s);
    double br_start_fw = 0.0;
    if (s.group >= 0) br_start_fw = syllable_start(u, u->syllables[static_cast<std::size_t>(s.group)]);
    const Word& first = u->words[static_cast<std::size_t>(p.first_word)];
    const Word& last = u->words[static_cast<std::size_t>(p.last_word)];
    const double br_start = first.syllable_count > 0 ? syllable_start(u, u->syllables[static_cast<std::size_t>(first.first_syllable)]) : 0.0;
    const double br_end = last.syllable_count > 0
                              ? syllable_end(u, u->syllables[static_cast<std::size_t>(last.first_syllable + last.syllable_count - 1)])
                              : 0.0;
    const double tmed = start + (end - start) / 2;
    const double ph_pr_len = br_end - br_start;
    // Slope of the base line in Hz per second. With fustart 120, fuend 90, cfb 1 and a phrase from
    // 0.5 s to 2.5 s it is -15.
    const double m_base = (k.fuend - k.fustart) / ph_pr_len * k.cfb;
    // Chosen so that the line passes through fustart at the phrase's start. In the same example y0
    // is 127.5, and at 1.5 s the line stands at 105 Hz.
    const double y0 = k.fustart - m_base * br_start;
    const double fstart = y0 + m_base * start;
    const double fmed = y0 + m_base * tmed;
    double t1 = start, t2 = tmed;
    // A branch that sets no f2 keeps the previous syllable's final value; those are the branches
    // for a phrase's last syllable, whose f2 is replaced at the end.
    double f1 = 0.0, f2 = *f2_carried;
    const int syl_in = syllables_in(u, index);
    const int syl_out = syllables_out(u, index);
    const bool last_stressed = stressed_out(u, index) == 0 && s.stress == 1;
    const bool has_next = index + 1 < static_cast<int>(u->syllables.size());
    if (p.question) {
        const Syllable* next = has_next ? &u->syllables[static_cast<std::size_t>(index + 1)] : nullptr;
        // When the next syllable belongs to the next phrase this answers for that phrase. It does
        // no harm, because the tests that use it come after syl_out == 0 has been handled.
        const bool next_out0 = next != nullptr && stressed_out(u, index + 1) == 0;
        // In a question of syllables 0 to 5 with the last stress on 3: 0 starts at fustart, 1
        // follows the base line, 2 leads up to the stress, 3 is scaled by i_lapse, 4 climbs along
        // the mr line and 5 ends the phrase. The tests overlap, so their order decides: a phrase
        // of one syllable takes the first.
        if (syl_in == 0) {
            f1 = k.fustart;
            f2 = fmed;
        } else if (syl_out == 0) {
            f1 = fstart;
        } else if (last_stressed) {
            const double vs = vowel_start(u, s);
            const double ve = static_cast<double>(u->segments[static_cast<std::size_t>(vowel_segment(u, s))].end);
            // The targets sit at 10 and 75 percent of the vowel: for one from 1.0 s to 1.1 s, at
            // 1.01 s and 1.075 s.
            const double q0 = vs + 0.1 * (ve - vs);
            const double tq = vs + 0.75 * (ve - vs);
            t1 = q0;
            t2 = tq;
            f1 = (y0 + m_base * q0) * k.i_lapse;
            f2 = (y0 + m_base * tq) * k.i_lapse;
        } else if (next_out0 && next->stress == 1) {
            // The syllable before the last stressed one has its second target at its vowel's end
            // instead of its middle, and the base line is read at that time.
            t2 = static_cast<double>(u->segments[static_cast<std::size_t>(vowel_segment(u, s))].end);
            f1 = fstart;
            f2 = (y0 + m_base * t2) * k.i_rise;
        } else if (next_out0) {
            // Walks back to the last stressed syllable, which this one follows, stopping at
            // syllable 0 at the latest.
            int stressed = index;
            while (stressed > 0 && !(stressed_out(u, stressed) == 0 && u->syllables[static_cast<std::size_t>(stressed)].stress == 1))
                --stressed;
            const Syllable& q = u->syllables[static_cast<std::size_t>(stressed)];
            const double vs = vowel_start(u, q);
            const double ve = static_cast<double>(u->segments[static_cast<std::size_t>(vowel_segment(u, q))].end);
            const double tq = vs + 0.75 * (ve - vs);
            // Recomputes the second target of that stressed syllable with the same formula, so the
            // rise starts from where its base value ended.
            const double fc = (y0 + m_base * tq) * k.i_lapse;
            // A line of slope mr through (tq, fc). With fc 100 Hz at 1.0 s and mr 50, a target at
            // 1.2 s gets 110 Hz.
            const double y0r = fc - k.mr * tq;
            f1 = y0r + k.mr * t1;
            f2 = y0r + k.mr * t2;
        } else {
            f1 = fstart;
            f2 = fmed;
        }
    } else if (syl_in == 0) {
        f1 = k.fustart;
        f2 = fmed;
    } else if (syl_out == 0) {
        f1 = fstart;
    } else {
        f1 = fstart;
        f2 = fmed;
    }
    if (inner_function_group(u, index)) {
        // Base-line value at the group's start, not at this syllable, so the syllables of a group
        // within one phrase share one factor.
        const double fstart_group = y0 + m_base * br_start_fw;
        if (fstart_group * k.rise <= k.fstart_fw) {
            f1 *= k.rise;
            f2 *= k.rise;
        } else {
            // Limits the raise so that the group's start lands on fstart_fw. With a start of 110,
            // rise 1.1 and fstart_fw 115, the full raise would give 121, so the factor is 115 /
            // 110, about 1.045.
            const double factor = k.fstart_fw / fstart_group;
            f1 *= factor;
            f2 *= factor;
        }
    }
    // Lowers the syllable just before an inner function-word group, after any raise of its own
    // group.
    if (has_next && u->syllables[static_cast<std::size_t>(index + 1)].event == "primaFW" && inner_function_group(u, index + 1)) {
        const double fd1 = f1 * k.lapse1;
        const double fd2 = f2 * k.lapse2;
        // fstart_lapse_fw bounds f2 from above. With f2 100 and lapse2 0.9, a bound of 85 gives
        // the factor 0.85 for both targets, so f2 becomes 85; with a bound of 95 the separate
        // lapses apply and f2 becomes 90.
        if (fd2 >= k.fstart_lapse_fw) {
            const double factor = k.fstart_lapse_fw / f2;
            f1 *= factor;
            f2 *= factor;
        } else {
            f1 = fd1;
            f2 = fd2;
        }
    }
    const bool accent = s.event == "Accented" || s.event == "Accented_I";
    // Added in Hz after the scaling, so the factors do not touch it. The last stressed syllable of
    // a question keeps the values set for its rise.
    if (accent && !(p.question && last_stressed)) {
        f1 += 3;
        f2 += 8;
    }
    // Comes last so that a phrase ends exactly on its end value, whatever the groups or an accent
    // did to f2.
    if (syl_out == 0) {
        t2 = end;
        f2 = p.question ? k.fuend_q : k.fuend;
    }
    *f2_carried = f2;
    t[0] = t1;
    t[1] = t2;
    f[0] = f1;
    f[1] = f2;
}

// Int_Targets_General: each target on the first segment that ends at or after it.
void targets(Utterance* u) {
    // Carried from syllable to syllable through the whole sentence, so the syllables must be taken
    // in order.
    double carried = 0.0;
    for (std::size_t i = 0; i < u->syllables.size(); ++i) {
        double t[2], f[2];
        syllable_targets(u, static_cast<int>(i), &carried, t, f);
        for (int k = 0; k < 2; ++k) {
            // Narrowed to float as the segment ends are. A target at a syllable's start equals the
            // end of the segment before and so lands on that segment: if the opening pause ends at
            // 0.2 s, the first syllable's first target at 0.2 s belongs to the pause. A position
            // past every end goes to the last segment.
            const float position = static_cast<float>(t[k]);
            std::size_t at = 0;
            while (at + 1 < u->segments.size() && !(u->segments[at].end >= position)) ++at;
            u->segments[at].targets.emplace_back(position, static_cast<float>(f[k]));
        }
    }
}

// MAP_segments: each pair of neighbours that ita_map lists is renamed, every rule tried in turn.
void map_segments(Utterance* u) {
    // Works in place: a later rule, and the next pair, see names already changed. It must follow
    // durations and targets, which look phones up by their names before the mapping.
    for (std::size_t i = 0; i + 1 < u->segments.size(); ++i)
        for (const std::vector<std::string>& rule : u->analysis->diphone_map)
            if (u->segments[i].name == rule[0] && u->segments[i + 1].name == rule[1]) {
                u->segments[i].name = rule[2];
                u->segments[i + 1].name = rule[3];
            }
}

// ---- the sentence ----

// The letters and digits of a token, each run of other characters one space (text2pho.scm's
// text2pho_alphanumeric).
std::string alphanumeric(const std::string& name) {
    static const char SYMBOLS[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    std::string result;
    bool gap = false;
    for (const char c : name) {
        // strchr also finds the string's terminating zero, hence the second test. Bytes above
        // ASCII are not in the list, so accented letters are kept.
        if (std::strchr(SYMBOLS, c) != nullptr && c != '\0') {
            gap = true;
            continue;
        }
        // The space is written only when another character follows, so none appears at either end:
        // "(a.b)" gives "a b".
        if (gap && !result.empty()) result += ' ';
        gap = false;
        result += c;
    }
    return result;
}

// The words of a sentence; where Festival's analysis stops on a token, the sentence is read again
// as text2pho's Festival path reads it: that token by its letters and digits where those can be read,
// else without it.
bool sentence_words(const Analysis* a, const std::string& text, std::vector<ItalianWord>* words) {
    // The whole sentence is tried first; the runs are probed singly only after that fails, and a
    // run that reads alone is kept as it is.
    std::string failed;
    if (italian_words_read(&a->words, text, words, &failed)) return true;
    std::string repaired;
    std::vector<int> original;  // the run of `text` that each run of `repaired` stands for
    int number_of_run = 0;
    std::size_t i = 0;
    std::vector<ItalianWord> probe;
    while (i < text.size()) {
        while (i < text.size() && std::strchr(" \t\n\r", text[i]) != nullptr) ++i;
        const std::size_t start = i;
        while (i < text.size() && std::strchr(" \t\n\r", text[i]) == nullptr) ++i;
        if (i == start) break;
        std::string run = text.substr(start, i - start);
        if (!italian_words_read(&a->words, run, &probe, &failed)) {
            // The run's name without its punctuation, as the token's: probed alone, then by its letters.
            std::size_t pre = 0;
            while (pre + 1 < run.size() && std::strchr("\"'`({[", run[pre]) != nullptr) ++pre;
            // Both scans leave at least one character, so a name is never empty, even for a run of
            // punctuation alone.
            std::size_t last = run.size() - 1;
            while (last > pre && std::strchr("\".,:;!?(){}[]", run[last]) != nullptr) --last;
            const std::string name = run.substr(pre, last + 1 - pre);
            std::string letters = alphanumeric(name);
            // When the letters cannot be read either, only the name goes; the punctuation around
            // it stays in the text.
            if (letters.empty() || !italian_words_read(&a->words, letters, &probe, &failed)) letters.clear();
            run = run.substr(0, pre) + letters + run.substr(last + 1);
        }
        // A token read by its letters can become several ("3*4" as "3 4"), or none.
        for (std::size_t k = 0; k < run.size(); ++k)
            if (run[k] != ' ' && (k == 0 || run[k - 1] == ' ')) original.push_back(number_of_run);
        // Advances also for a run that left nothing, so later runs keep their numbers. If run 2 is
        // "3*4", `original` gets 2 twice, and the marks of both numbers point to the one token.
        ++number_of_run;
        repaired += " " + run;
    }
    // A second failure gives the sentence up, and the caller writes no phones for it.
    if (!italian_words_read(&a->words, repaired, words, &failed)) return false;
    for (ItalianWord& w : *words)
        w.token = w.token >= 0 && static_cast<std::size_t>(w.token) < original.size() ? original[static_cast<std::size_t>(w.token)] : w.token;
    return true;
}

// first_token is the index of this utterance's first run in the whole text. It is added to each
// word's token so that marks count through the text and not from the start of each utterance.
void speak_utterance(Frontend* frontend, const std::string& text, int first_token) {
    const auto* a = static_cast<const Analysis*>(frontend->analysis);
    std::vector<ItalianWord> words;
    FrontendLines lines;
    // Started before the words are read, so that the failing path can end the sentence in the same
    // way as the normal one.
    frontend_lines_start(&lines, frontend);
    if (!sentence_words(a, text, &words)) {
        frontend_lines_end(&lines);
        return;
    }
    Utterance u{a, {}, {}, {}, {}};
    // The order is fixed: durations needs the structure from build, targets needs the segment
    // ends, and the mapping changes names that both of them look up.
    build(&u, words);
    durations(&u, &frontend->settings);
    targets(&u);
    map_segments(&u);
    // The same two values that italian_defaults puts into the settings. With those settings the
    // comparison is exact and the targets pass through unscaled.
    const double pitch_default = a->intonation.fustart;
    const double range_default = a->intonation.fustart - a->intonation.fuend;
    const bool shifted = frontend->settings.pitch != pitch_default || frontend->settings.range != range_default;
    for (std::size_t i = 0; i < u.segments.size(); ++i) {
        const Segment& s = u.segments[i];
        std::vector<double> positions, frequencies;
        for (const auto& [position, f0] : s.targets) {
            positions.push_back(static_cast<double>(position));
            double value = static_cast<double>(f0);
            // Moves and scales around fustart. With fustart 120 and fuend 90, a pitch of 100 and a
            // range of 15 turn 105 Hz into 100 - 15 * 15 / 30 = 92.5 Hz.
            if (shifted) value = frontend->settings.pitch + (value - pitch_default) * frontend->settings.range / range_default;
            frequencies.push_back(value);
        }
        const int token = s.syllable < 0 ? -1 : first_token + u.words[static_cast<std::size_t>(u.syllables[static_cast<std::size_t>(s.syllable)].word)].source->token;
        // A pause is "#" in the tables and trees here, but "pau" to the line writer.
        frontend_lines_segment(&lines, s.name == PAUSE ? "pau" : s.name.c_str(), static_cast<double>(s.end), positions.data(),
                               frequencies.data(), static_cast<int>(positions.size()), token);
    }
    frontend_lines_end(&lines);
}

// ASCII capitals only: a word that begins with an accented capital does not count.
bool upper_initial(const std::string& s) { return !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }

// "\(.*\..*\|[A-Z][A-Za-z]?[A-Za-z]?\|etc\)": what looks like an abbreviation.
bool abbreviation_like(const std::string& name) {
    // A full stop left inside the name is enough. Otherwise one to three ASCII letters with a
    // capital first: "Sig" qualifies, "Dott" is too long and "il" has no capital.
    if (name.find('.') != std::string::npos || name == "etc") return true;
    if (name.empty() || name.size() > 3 || !upper_initial(name)) return false;
    for (std::size_t i = 1; i < name.size(); ++i)
        if (!((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))) return false;
    return true;
}

// Festival's default eou_tree, which its text reader asks after every token: an utterance ends at
// "?", ":", "!" or ";" in the punctuation, at a run of dashes, at a full stop unless an abbreviation
// or a lower-case word after one space says otherwise, and after 200 tokens.
bool utterance_ends(const std::string& name, const std::string& punc, const std::string& next_space,
                    const std::string* next_name, int tokens) {
    // The count includes this token, so the 201st is the one that ends the utterance.
    if (tokens > 200) return true;
    if (name.size() >= 2 && name.find_first_not_of('-') == std::string::npos) return true;
    if (punc.find_first_of("?:!;") != std::string::npos) return true;
    if (punc.find('.') == std::string::npos) return false;
    // With several marks, only those from a full stop to a comma let the utterance go on: ".,"
    // continues, ".)" and "..." end it.
    if (punc.size() >= 2) return !(punc[0] == '.' && punc.back() == ',');
    if (next_name == nullptr) return true;
    // An abbreviation needs both signs to end the utterance, more than one plain space and a
    // capital: "Sig. Rossi" goes on.
    if (abbreviation_like(name)) return next_space != " " && upper_initial(*next_name);
    // For other words either sign is enough: "casa. Poi" ends, "casa. poi" goes on, and with two
    // spaces or a line break "casa. poi" ends as well.
    return next_space != " " || upper_initial(*next_name);
}

// Cuts the text into runs without spaces, groups them into utterances by utterance_ends, and
// speaks each group as a sentence of its own.
void speak(Frontend* frontend, const char* text) {
    const std::string all = text;
    struct Run {
        std::size_t start, end;
        std::string space, name, punc;
    };
    std::vector<Run> runs;
    std::size_t i = 0;
    while (i < all.size()) {
        // Kept because the space before the next run is what tells a plain space from a wider gap
        // at a full stop.
        const std::size_t space = i;
        while (i < all.size() && std::strchr(" \t\n\r", all[i]) != nullptr) ++i;
        if (i == all.size()) break;
        const std::size_t start = i;
        while (i < all.size() && std::strchr(" \t\n\r", all[i]) == nullptr) ++i;
        const std::string run = all.substr(start, i - start);
        // At least one character is left as the name: "..." becomes the name "." with the
        // punctuation "..".
        std::size_t pre = 0;
        while (pre + 1 < run.size() && std::strchr("\"'`({[", run[pre]) != nullptr) ++pre;
        std::size_t last = run.size() - 1;
        while (last > pre && std::strchr("\".,:;!?(){}[]", run[last]) != nullptr) --last;
        runs.push_back(Run{start, i, all.substr(space, start - space), run.substr(pre, last + 1 - pre), run.substr(last + 1)});
    }
    std::size_t first = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const bool last = r + 1 == runs.size();
        const int tokens = static_cast<int>(r - first + 1);
        const std::string punc = italian_punctuation_after(runs[r].name, runs[r].punc);
        // `last` is tested first, which keeps runs[r + 1] from being read past the end.
        if (last || utterance_ends(runs[r].name, punc, runs[r + 1].space, &runs[r + 1].name, tokens)) {
            // Passes the original text with its spacing. If the first utterance took runs 0 to 4,
            // the next starts with first_token 5.
            speak_utterance(frontend, all.substr(runs[first].start, runs[r].end - runs[first].start), static_cast<int>(first));
            first = r + 1;
        }
    }
}

void close(Frontend* frontend) {
    // Frees only the analysis. Clearing the pointer makes a second call harmless, since deleting
    // null does nothing.
    delete static_cast<Analysis*>(frontend->analysis);
    frontend->analysis = nullptr;
}

// The name of the voice's target function, from its definition's int_general_params.
std::string voice_target_function(const std::vector<Sexp>& prosody, const char* voice) {
    const std::string define = std::string("voice_") + voice;
    const Sexp* form = sexp_find(prosody, "define", define.c_str());
    if (form == nullptr) fatal_error(1, "text2pho: no Italian voice %s\n", voice);
    // The parameter may sit at any depth of the definition, so all nested lists are searched, with
    // a stack of its own in place of recursion.
    std::vector<const Sexp*> stack{form};
    while (!stack.empty()) {
        const Sexp* s = stack.back();
        stack.pop_back();
        if (s->kind != SEXP_LIST) continue;
        // A quoted symbol is a list of two items, (quote targ_func); the item after it is the
        // function's name. The bound guarantees that there is one.
        for (std::size_t i = 0; i + 1 < s->items.size(); ++i)
            if (s->items[i].kind == SEXP_LIST && s->items[i].items.size() == 2 && sexp_is(s->items[i].items[1], "targ_func"))
                return s->items[i + 1].text;
        for (const Sexp& item : s->items) stack.push_back(&item);
    }
    damaged();
}

Intonation intonation_of(const std::vector<Sexp>& prosody, const std::string& function) {
    const Sexp* form = sexp_find(prosody, "define", function.c_str());
    if (form == nullptr) damaged();
    // In the order of Intonation's fields, which are filled from `values` by position. A constant
    // that is missing is fatal and not defaulted.
    const char* const names[] = {"fustart", "fuend", "fuend_q", "cfb", "fstartFW", "rise", "fstart_lapse_FW",
                                 "lapse1", "lapse2", "mr", "i_lapse", "i_rise"};
    double values[12];
    for (int i = 0; i < 12; ++i) {
        const Sexp* value = sexp_setting(*form, names[i]);
        if (value == nullptr) damaged();
        values[i] = sexp_number(*value, 0.0);
    }
    return Intonation{values[0], values[1], values[2], values[3], values[4], values[5],
                      values[6], values[7], values[8], values[9], values[10], values[11]};
}

Analysis* analysis_new(const char* voice) {
    auto* a = new Analysis();
    try {
        // The size less one leaves out the terminating zero.
        a->prosody = sexp_parse(ITALIAN_PROSODY, sizeof ITALIAN_PROSODY - 1);
        italian_words_open(&a->words, a->prosody);
        // These point into a->prosody, so nothing may add to or replace it from here on.
        a->phrase_tree = sexp_value(a->prosody, "italian_phrase_cart_tree");
        a->accent_tree = sexp_value(a->prosody, "italian_accent_cart_tree");
        a->duration_tree = sexp_value(a->prosody, "ifd_diph_ds::zdurtree");
        const Sexp* durations = sexp_value(a->prosody, "ifd_diph_ds::phone_durs");
        const Sexp* map = sexp_value(a->prosody, "ita_map");
        if (a->phrase_tree == nullptr || a->accent_tree == nullptr || a->duration_tree == nullptr || durations == nullptr ||
            map == nullptr || durations->kind != SEXP_LIST || map->kind != SEXP_LIST)
            damaged();
        for (const Sexp& row : durations->items) {
            // A row is the phone, its mean and its standard deviation; the numbers are converted
            // once here, not at each segment.
            if (row.kind != SEXP_LIST || row.items.size() < 3) damaged();
            a->phone_durations.emplace_back(row.items[0].text,
                                            std::make_pair(sexp_number(row.items[1], 0.0), sexp_number(row.items[2], 0.0)));
        }
        for (const Sexp& row : map->items) {
            // The shape is checked here so that map_segments can use rule[0] to rule[3] without
            // checks.
            if (row.kind != SEXP_LIST || row.items.size() != 3 || row.items[2].kind != SEXP_LIST || row.items[2].items.size() != 2)
                damaged();
            a->diphone_map.push_back({row.items[0].text, row.items[1].text, row.items[2].items[0].text, row.items[2].items[1].text});
        }
        a->intonation = intonation_of(a->prosody, voice_target_function(a->prosody, voice));
    } catch (...) {
        // The front end does not own the record yet, so an exception would otherwise leak it.
        delete a;
        throw;
    }
    return a;
}

}  // namespace

// Sets only these three fields. The settings are read from the record at each sentence, so a
// change to them takes effect with the next one.
void italian_open(Frontend* frontend, const char* voice) {
    frontend->analysis = analysis_new(voice);
    frontend->speak = speak;
    frontend->close = close;
}

void italian_defaults(const char* voice, FrontendSettings* settings) {
    // Parses the data anew, as no front end need exist yet; an unknown voice is fatal here as in
    // italian_open.
    const std::vector<Sexp> prosody = sexp_parse(ITALIAN_PROSODY, sizeof ITALIAN_PROSODY - 1);
    const Intonation k = intonation_of(prosody, voice_target_function(prosody, voice));
    settings->pitch = k.fustart;
    // Must stay the same expression as range_default in speak_utterance, or the default settings
    // would no longer leave the targets as they are.
    settings->range = k.fustart - k.fuend;
    // Factors of 1 leave the durations as the tree and the phone table give them. The other
    // settings stay as the caller set them.
    settings->stretch = 1.0;
    settings->pause = 1.0;
}

// Uses the same reading and repair as speech, but takes the text as one sentence without splitting
// it into utterances. Text that cannot be read gives an empty string.
std::string italian_words(Frontend* frontend, const char* text) {
    const auto* a = static_cast<const Analysis*>(frontend->analysis);
    std::vector<ItalianWord> words;
    if (!sentence_words(a, text, &words)) return "";
    std::string out;
    for (const ItalianWord& w : words) out += (out.empty() ? "" : " ") + w.name;
    return out;
}
