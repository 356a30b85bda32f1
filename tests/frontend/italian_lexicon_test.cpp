// The compact form of the Italian lexicon: a small lexicon packed and looked up (words at the
// edges, between and inside entries, homographs, apostrophes, 8-bit letters, entries left to the
// rules, blocks), damaged packed data and entries the form cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/diagnostics.h"

#if SYNTH_FRONTEND_ITALIAN
#include "frontend/italian/italian_lexicon.h"
#include "frontend/scheme/sexp.h"

namespace {

// In the order of the file, whose last lines are out of byte order as those of lex.out are.
const char FIXTURE[] = R"(
("abaco" S-MS (((a1) 1) ((b a) 0) ((k o) 0)))
("ancora" B (((a1 n) 1) ((k o) 0) ((r a) 0)))
("ancora" S-FS (((a n) 0) ((k o1) 1) ((r a) 0)))
("casa" S-FS (((k a1) 1) ((s a) 0)))
("casale" S-MS (((k a) 0) ((s a1) 1) ((l e) 0)))
("citt)" "\xe0" R"(" S-FN (((tS i t) 0) ((t a1) 1)))
("dell'" E (((d e l) 0)))
("l'" E (((l) 0)))
("perch)" "\xe9" R"(" C (((p e r) 0) ((k e1) 1)))
("ssss" I (((s s s s) 0)))
("zzz" I (((ts) 0) ((ts ts) 0)))
(")" "\xe9" R"(" C (((e1) 1)))
(")" "\xe8" R"(" V-S3_IP (((E1) 1)))
(")" "\xe9" R"(" S-NS (((e1) 1)))
)";

// Entries keep the order of the text, repeated words included. The lookup test relies on this:
// "ancora" appears first as B and then as S-FS, and the B entry is the one it expects back.
std::vector<ItalianLexiconEntry> entries_of(const std::string& text) {
    std::vector<ItalianLexiconEntry> entries;
    for (const Sexp& form : sexp_parse(text.data(), text.size())) entries.push_back(italian_lexicon_entry(form));
    return entries;
}

// Fixture rules: a word spelled a letter a phone, in one unstressed syllable.
bool spelled(const void*, const ItalianLexiconEntry& entry) {
    // The stress is tested as well as the letters, since a word left to the rules comes back
    // without syllables. "ssss" (s s s s, stress 0) passes; "zzz" fails for its two syllables, and
    // "l'" further down because its one phone gives "l", without the apostrophe.
    if (entry.syllables.size() != 1 || entry.syllables[0].stress != 0) return false;
    std::string letters;
    for (const std::string& phone : entry.syllables[0].phones) letters += phone;
    return letters == entry.name;
}

// "a1 1 | b a 0 | k o 0"
std::string written(const std::vector<ItalianSyllable>& syllables) {
    // Gives "" for no syllables, which is what the tests expect of a word the rules give.
    std::string text;
    for (const ItalianSyllable& syllable : syllables) {
        if (!text.empty()) text += " | ";
        for (const std::string& phone : syllable.phones) text += phone + " ";
        text += std::to_string(syllable.stress);
    }
    return text;
}

// The fixture with the words "pa" and two letters (between "l'" and "perché"), enough for several
// blocks; every third is spelled, for the rules to give.
std::string fixture_with_blocks(std::vector<ItalianLexiconEntry>* entries) {
    *entries = entries_of(FIXTURE);
    // n runs on through both loops, from 0 for "paaa" to 675 for "pazz", so 676 words are added.
    // Both ends are multiples of 3 and thus ruled, while "paab" (1) and "pazy" (674) are stored
    // with their phones; the lookup cases name these four.
    int n = 0;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b, ++n) {
            const std::string word = std::string("pa") + a + b;
            // The first form has the word's own letters as phones in one unstressed syllable, so
            // spelled() accepts it. The second has two syllables and a stress, so it is refused
            // and must be stored whole.
            entries->push_back(n % 3 == 0 ? ItalianLexiconEntry{word, "S-MS", {{{"p", "a", {a}, {b}}, 0}}}
                                          : ItalianLexiconEntry{word, "A-FP", {{{"p", "a1"}, 1}, {{{a}, {b}}, 0}}});
        }
    // The added words stand after the fixture's last line though they sort before "perch\xe9", so
    // packing has to cope with entries out of byte order.
    return italian_lexicon_pack(*entries, spelled, nullptr);
}

// Opening gets a bare pointer and a size, so callers keep the packed string in a local declared
// before the lexicon, which therefore outlives it. Passing a temporary would drop that guarantee.
ItalianLexicon opened(const std::string& packed) {
    ItalianLexicon lexicon;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot stand in a function that returns one.
    EXPECT_EQ(italian_lexicon_open(&lexicon, reinterpret_cast<const unsigned char*>(packed.data()), packed.size()), 1);
    return lexicon;
}

TEST(ItalianLexicon, FindsEachWordsFirstEntryAndNothingElse) {
    std::vector<ItalianLexiconEntry> entries;
    const std::string packed = fixture_with_blocks(&entries);
    const ItalianLexicon lexicon = opened(packed);
    const struct {
        const char*         name;
        std::string         word;
        ItalianLexiconFound found;
        const char*         pos;
        const char*         syllables;
    } cases[] = {
        {"the first entry", "abaco", ITALIAN_LEXICON_FOUND, "S-MS", "a1 1 | b a 0 | k o 0"},
        {"before the first", "a", ITALIAN_LEXICON_ABSENT, "", ""},
        {"the empty word", "", ITALIAN_LEXICON_ABSENT, "", ""},
        {"a homograph's first entry", "ancora", ITALIAN_LEXICON_FOUND, "B", "a1 n 1 | k o 0 | r a 0"},
        {"a prefix of an entry", "ancor", ITALIAN_LEXICON_ABSENT, "", ""},
        {"an entry with more", "ancoras", ITALIAN_LEXICON_ABSENT, "", ""},
        {"a prefix of the next entry", "casa", ITALIAN_LEXICON_FOUND, "S-FS", "k a1 1 | s a 0"},
        {"between two entries", "casal", ITALIAN_LEXICON_ABSENT, "", ""},
        {"the longer of two", "casale", ITALIAN_LEXICON_FOUND, "S-MS", "k a 0 | s a1 1 | l e 0"},
        {"an 8-bit letter last", "citt\xe0", ITALIAN_LEXICON_FOUND, "S-FN", "tS i t 0 | t a1 1"},
        {"an apostrophe last", "dell'", ITALIAN_LEXICON_FOUND, "E", "d e l 0"},
        {"an apostrophe", "l'", ITALIAN_LEXICON_FOUND, "E", "l 0"},
        {"the apostrophe left out", "l", ITALIAN_LEXICON_ABSENT, "", ""},
        {"before a block's run", "pa", ITALIAN_LEXICON_ABSENT, "", ""},
        {"an entry the rules give", "paaa", ITALIAN_LEXICON_RULED, "S-MS", ""},
        {"one they do not", "paab", ITALIAN_LEXICON_FOUND, "A-FP", "p a1 1 | a b 0"},
        {"the last of the run", "pazz", ITALIAN_LEXICON_RULED, "S-MS", ""},
        {"one before it", "pazy", ITALIAN_LEXICON_FOUND, "A-FP", "p a1 1 | z y 0"},
        {"one of the file's the rules give", "ssss", ITALIAN_LEXICON_RULED, "I", ""},
        {"a letter out of the file's order", "\xe8", ITALIAN_LEXICON_FOUND, "V-S3_IP", "E1 1"},
        {"the last, first of two apart", "\xe9", ITALIAN_LEXICON_FOUND, "C", "e1 1"},
        {"after the last", "\xe9\xe9", ITALIAN_LEXICON_ABSENT, "", ""},
        {"after every byte", "\xff", ITALIAN_LEXICON_ABSENT, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "unset" texts make a lookup that reports a word but leaves its name or part of
        // speech unfilled fail below.
        ItalianLexiconEntry entry{"unset", "unset", {}};
        // Stops the test on a wrong result, as the fields checked next have meaning only for the
        // expected one.
        ASSERT_EQ(italian_lexicon_find(&lexicon, c.word, &entry), c.found);
        if (c.found == ITALIAN_LEXICON_ABSENT) continue;
        EXPECT_EQ(entry.name, c.word);
        EXPECT_EQ(entry.pos, c.pos);
        EXPECT_EQ(written(entry.syllables), c.syllables);
    }
    // Every word of every block, as its entry was given.
    for (std::size_t i = entries_of(FIXTURE).size(); i < entries.size(); ++i) {
        // The loop starts past the fixture's 14 entries because a lookup returns a word's first
        // entry only: the second "ancora" would not match its own. The added words are all
        // different, so each must come back as itself.
        SCOPED_TRACE(entries[i].name);
        ItalianLexiconEntry entry;
        // Asks the same predicate that packing was given, so the expected result follows the entry
        // itself and not a second copy of the n % 3 rule.
        const bool ruled = spelled(nullptr, entries[i]);
        ASSERT_EQ(italian_lexicon_find(&lexicon, entries[i].name, &entry),
                  ruled ? ITALIAN_LEXICON_RULED : ITALIAN_LEXICON_FOUND);
        EXPECT_EQ(entry.pos, entries[i].pos);
        // A ruled word keeps its part of speech in the lexicon, but its syllables come back empty.
        EXPECT_EQ(written(entry.syllables), ruled ? "" : written(entries[i].syllables));
    }
}

TEST(ItalianLexicon, AnEmptyLexiconHasNoWordsAndDamagedDataIsRefused) {
    const std::string empty = italian_lexicon_pack({}, spelled, nullptr);
    // An empty lexicon must still open as valid data; only the lookup reports that the word is
    // absent.
    const ItalianLexicon lexicon = opened(empty);
    ItalianLexiconEntry entry;
    EXPECT_EQ(italian_lexicon_find(&lexicon, "casa", &entry), ITALIAN_LEXICON_ABSENT);

    std::vector<ItalianLexiconEntry> entries;
    const std::string packed = fixture_with_blocks(&entries);
    const std::size_t header = packed.find("S-MS") + 4;  // after the parts of speech's first name
    // The bytes are intact and only the length is cut: nothing, one byte, within the table of
    // parts of speech, and half of the whole. Each must be refused at opening, before any lookup.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, header, packed.size() / 2}) {
        SCOPED_TRACE(size);
        ItalianLexicon damaged;
        EXPECT_EQ(italian_lexicon_open(&damaged, reinterpret_cast<const unsigned char*>(packed.data()), size), 0);
    }
}

TEST(ItalianLexicon, EntriesTheFormCannotHoldAreRefused) {
    std::vector<ItalianLexiconEntry> many_phones{{"molti", "S", {}}};
    // Each new phone name gets a syllable of its own, so the count of different names is what
    // overflows. The message expected below names "p64", so p0 to p63, 64 names, still fit.
    for (int i = 0; i <= ITALIAN_LEXICON_PHONES; ++i) many_phones[0].syllables.push_back({{"p" + std::to_string(i)}, 0});
    // Each entry brings a new part of speech. P0 to P254 fit and P255 is refused, at word 1000 +
    // 255 = "parola1255". Starting from 1000 gives these numbers four digits, so byte order and
    // the order given agree on which entry fails first.
    std::vector<ItalianLexiconEntry> many_parts;
    for (int i = 0; i < ITALIAN_LEXICON_PARTS; ++i)
        many_parts.push_back({"parola" + std::to_string(1000 + i), "P" + std::to_string(i), {{{"a"}, 0}}});
    // The word with a NUL needs its length of 5 spelled out, or the string would end at "ca". The
    // message does show just "ca", being cut at the NUL.
    const struct {
        const char*                      name;
        std::vector<ItalianLexiconEntry> entries;
        const char*                      message;
    } cases[] = {
        {"a stress of 2", {{"casa", "S", {{{"k", "a1"}, 2}}}}, "lexicon entry \"casa\": no room for its syllables\n"},
        {"a syllable without phones", {{"casa", "S", {{{}, 0}}}}, "lexicon entry \"casa\": no room for its syllables\n"},
        {"an empty word", {{"", "S", {{{"a"}, 0}}}}, "lexicon entry \"\": no room for its word\n"},
        {"a NUL in the word", {{std::string("ca\0sa", 5), "S", {{{"a"}, 0}}}}, "lexicon entry \"ca\": no room for its word\n"},
        {"more phones than the table takes", many_phones, "lexicon entry \"molti\": no room for \"p64\"\n"},
        {"more parts of speech", many_parts, "lexicon entry \"parola1255\": no room for \"P255\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            italian_lexicon_pack(c.entries, spelled, nullptr);
            // Reached only if packing did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "packed";
        } catch (const FatalError& failure) {
            // The whole message is compared, its final newline included, so a refusal for another
            // reason or of another entry fails too.
            EXPECT_EQ(failure.message, c.message);
        }
    }
}

}  // namespace
#endif
