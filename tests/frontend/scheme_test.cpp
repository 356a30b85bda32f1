// Festival's data as the other languages' front ends read it: the Scheme reader, the letter-to-sound
// rule interpreter and the decision trees, on small rule sets and trees written as Festival's are.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "frontend/scheme/cart_tree.h"
#include "frontend/scheme/lts_rules.h"
#include "frontend/scheme/sexp.h"

namespace {

std::vector<Sexp> parse(const std::string& text) { return sexp_parse(text.data(), text.size()); }

std::string joined(const std::vector<std::string>& symbols) {
    std::string out;
    for (const std::string& s : symbols) out += (out.empty() ? "" : " ") + s;
    return out;
}

TEST(Scheme, ReadsFestivalDataAndPrintsItBackCompactly) {
    // Five forms come out, since comments make none: the set!, the ruleset, the define, the
    // two-byte symbol and the string.
    const std::vector<Sexp> forms = parse(
        "; a comment\n#| a block\n comment |#\n(set! table '((a \"x y\" 1.5) (b \"q\\\"uote\")))\n"
        "(lts.ruleset\n ; its name after a comment\n rules () ())\n(define (f x) x)\n\xe0\xe8\n\" \\t\\n\\r\"");
    ASSERT_EQ(forms.size(), 5u);
    EXPECT_EQ(forms[4].text, " \t\n\r");  // a string's escapes, as Festival's whitespace sets write them
    EXPECT_EQ(sexp_print(forms[0]), "(set! table (quote ((a \"x y\" 1.5) (b \"q\\\"uote\"))))");
    // sexp_value gives the table without its quote, so items[1] is already the list that starts
    // with b.
    const Sexp* table = sexp_value(forms, "table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->items[1].items[1].text, "q\"uote");
    EXPECT_EQ(sexp_number(table->items[0].items[2], -1), 1.5);
    EXPECT_EQ(sexp_number(table->items[0].items[0], -1), -1);
    EXPECT_NE(sexp_find(forms, "lts.ruleset", "rules"), nullptr);
    EXPECT_NE(sexp_find(forms, "define", "f"), nullptr);
    EXPECT_EQ(sexp_find(forms, "define", "g"), nullptr);
    EXPECT_EQ(forms[3].text, "\xe0\xe8");  // 8-bit letters are letters
    // What is printed reads back the same.
    const std::string printed = sexp_print(forms[0]);
    EXPECT_EQ(sexp_print(parse(printed).at(0)), printed);
}

TEST(Scheme, ReadsAFormAtATimeAsAllAtOnce) {
    const std::string text = "(a (b c)) ; one\n\"two\" three 'four\n#| the end |#\n";
    const std::vector<Sexp> all = parse(text);
    ASSERT_EQ(all.size(), 4u);
    Sexp form{SEXP_SYMBOL, "untouched", {}};
    const char* at = text.data();
    for (const Sexp& expected : all) {
        ASSERT_TRUE(sexp_parse_next(&at, text.data() + text.size(), &form));
        EXPECT_EQ(sexp_print(form), sexp_print(expected));
    }
    // Only a comment and a newline remain: that is an end, not an error, and form keeps the last
    // one read.
    EXPECT_FALSE(sexp_parse_next(&at, text.data() + text.size(), &form));
    EXPECT_EQ(sexp_print(form), "(quote four)");
}

TEST(Scheme, DamagedDataIsAnErrorNotACrash) {
    // An open list, a stray closing bracket, an open string, an open comment and 3000 nested lists
    // must raise the same error; the last also tries the reader's depth.
    for (const std::string& text : {std::string("(a (b)"), std::string("(a))"), std::string("\"open"),
                                    std::string("#| open"), std::string(3000, '(')}) {
        SCOPED_TRACE(text.substr(0, 10));
        try {
            parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const FatalError& failure) {
            EXPECT_EQ(failure.message, "FATAL: damaged front-end data\n");
        }
    }
}

// Contexts on the input, sets, repeats, edges and the first rule that matches, as Festival's
// lts.apply gives them (checked with festival on the same rule set).
TEST(Scheme, LetterToSoundRulesMatchAsFestivalMatchesThem) {
    // A rule reads left context [ letters ] right context = phones, with # for the word's edge.
    // Order matters: g alone meets both edge rules and gives G, the earlier one. In abdsa the s
    // has the vowel a, then b d, before it and a vowel after, so it becomes z; in sa no vowel
    // precedes and it stays s. In che the e stays e, because the h before it on the input is not
    // in C.
    const std::vector<Sexp> forms = parse(R"((lts.ruleset test
  ((V a e i o u) (C b c d g))
  (( [ c ] i = tS )
   ( [ c h ] = k )
   ( # [ g ] = G )
   ( [ g ] # = K )
   ( V C * [ s ] V = z )
   ( C + [ e ] # = @ )
   ( [ x ] = k s )
   ( [ h ] = )
   ( [ a ] = a )( [ b ] = b )( [ c ] = k )( [ d ] = d )( [ e ] = e )( [ g ] = g )( [ i ] = i )
   ( [ o ] = o )( [ s ] = s )( [ u ] = u ))))");
    const LtsRuleset rules = lts_ruleset_load(forms.at(0));
    const struct {
        const char* word;
        const char* phones;
    } cases[] = {
        {"ciao", "tS i a o"}, {"che", "k e"}, {"gag", "G a K"}, {"asa", "a z a"}, {"abdsa", "a b d z a"},
        {"sa", "s a"},        {"ase", "a z e"}, {"bde", "b d @"}, {"de", "d @"},    {"e", "e"},
        {"xh", "k s"},        {"", ""},       {"gg", "G K"},   {"g", "G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<std::string> out;
        // 1 means no letter was left without a rule, so the empty word succeeds with no phones.
        EXPECT_EQ(lts_ruleset_apply(rules, lts_letters(c.word), &out), 1);
        EXPECT_EQ(joined(out), c.phones);
    }
    std::vector<std::string> out;
    EXPECT_EQ(lts_ruleset_apply(rules, lts_letters("baz"), &out), 0);  // no rule for z
    // The phones made before the failure stay in out.
    EXPECT_EQ(joined(out), "b a");
    // Empty brackets, no brackets and a missing rule list are refused on loading, before any word
    // is tried.
    for (const char* damaged : {"(lts.ruleset r () (( [ ] = x )))", "(lts.ruleset r () (( a = x )))", "(lts.ruleset r ())"}) {
        SCOPED_TRACE(damaged);
        EXPECT_THROW(lts_ruleset_load(parse(damaged).at(0)), FatalError);
    }
}

// The tree asks for features by name through this callback and gets text. A feature not in the map
// reads as 0, which sends str, given no stress, down the second branch.
std::string feature_of(const void* context, const std::string& name) {
    const auto* features = static_cast<const std::map<std::string, std::string>*>(context);
    const auto found = features->find(name);
    return found != features->end() ? found->second : "0";
}

TEST(Scheme, DecisionTreesAnswerEveryKindOfQuestion) {
    // Each node is a question, then the yes branch, then the no branch. With stress 1, position
    // 0.5 is not below 0.5, so e goes on to the set question and gives open; m fails that too and
    // gets nasal, the last item of its leaf. The pattern must match the whole name: str holds a t
    // but gives 1.5.
    const std::vector<Sexp> forms = parse(R"((set! tree '
      ((name is pau) ((0.2))
       ((stress = 1)
        ((position < 0.5) ((long)) ((name in (a e)) ((open)) ((r (m 0.2) (n 0.8) nasal))))
        ((name matches "[kpt].*") ((stop)) ((1.5)))))))");
    const Sexp& tree = *sexp_value(forms, "tree");
    const struct {
        std::map<std::string, std::string> features;
        const char* value;
    } cases[] = {
        {{{"name", "pau"}}, "0.2"},
        {{{"name", "a"}, {"stress", "1.0"}, {"position", "0.25"}}, "long"},
        {{{"name", "e"}, {"stress", "1"}, {"position", "0.5"}}, "open"},
        {{{"name", "m"}, {"stress", "1"}, {"position", "0.7"}}, "nasal"},
        {{{"name", "tr"}, {"stress", "0"}}, "stop"},
        {{{"name", "str"}}, "1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(cart_tree_predict(tree, feature_of, &c.features).text, c.value);
    }
    // The question lacks its operand. The brackets balance, so the reader accepts it, and the
    // error comes only when the tree is asked.
    const std::vector<Sexp> damaged = parse("((name is) ((1)) ((2)))");
    const std::map<std::string, std::string> none;
    EXPECT_THROW(cart_tree_predict(damaged.at(0), feature_of, &none), FatalError);
}

}  // namespace
