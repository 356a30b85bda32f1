// The native Czech front end: its number words, its normalisation through text2pho, its agreement with
// Festival's Czech front end where Festival and the voices are installed, and hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/phonetic_lines.h"
#include "support/support.h"

#if SYNTH_FRONTEND_CZECH
#include "frontend/czech/czech.h"
#endif

namespace {

const char* const VOICES[] = {"czech_ph", "czech_dita", "czech_krb", "czech_machac"};

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool festival_has(const char* voice) {
    return run_program({"sh", "-c", "command -v festival"}).status == 0 &&
           exists(std::string("/usr/share/festival/voices/czech/") + voice + "/festvox/" + voice + ".scm");
}

#if SYNTH_FRONTEND_CZECH

// The words joined by spaces, in latin2 as the rules give them.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// Numbers as Czech reads them, checked by hand and against Festival's czech-number.
TEST(CzechFrontend, ReadsNumbersAsWords) {
    struct Case {
        const char* digits;
        const char* words;  // UTF-8
    };
    const Case numbers[] = {
        {"0", "nula"},
        {"7", "sedm"},
        {"15", "patnáct"},
        {"21", "dvacet jedna"},
        {"100", "sto"},
        {"215", "dvě stě patnáct"},
        {"999", "devět set devadesát devět"},
        {"1000", "tisíc"},
        {"2000", "dva tisíce"},
        {"5000", "pět tisíc"},
        {"21000", "dvacet jedna tisíc"},
        {"1000000", "milion"},
        {"3000000", "tři miliony"},
        {"12345678", "dvanáct milionů tři sta čtyřicet pět tisíc šest set sedmdesát osm"},
        {"1000000000", "miliarda"},
        {"2000000000", "dvě miliardy"},
        {"5000000000", "pět miliard"},
        {"3,5", "tři , pět"},
        {"-15", "- patnáct"},
        {"05", "nula pět"},
    };
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(joined(czech_number_words(c.digits)), czech_latin2(c.words));
    }
    // Runs of digits beyond the billions, and those with leading zeros, go three at a time.
    EXPECT_EQ(joined(czech_digit_words("007")), czech_latin2("nula nula sedm"));
    EXPECT_EQ(joined(czech_digit_words("1234567890123")),
              czech_latin2("jedna dvě stě třicet čtyři pět set šedesát sedm osm set devadesát sto dvacet tři"));
    EXPECT_EQ(joined(czech_clock_words("00")), "nula nula");
    EXPECT_EQ(joined(czech_clock_words("09")), czech_latin2("nula devět"));
    EXPECT_EQ(joined(czech_number_words("50,")), czech_latin2("padesát ,"));
    const Case ordinals[] = {{"1", "první"}, {"3", "třetí"}, {"28", "dvacátý osmý"}, {"100", "stý"}, {"512", "pětistý dvanáctý"}};
    for (const Case& c : ordinals) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(joined(czech_ordinal_words(c.digits, 0)), czech_latin2(c.words));
    }
    EXPECT_EQ(joined(czech_ordinal_words("28", 1)), czech_latin2("dvacátého osmého"));
    EXPECT_EQ(joined(czech_ordinal_words("1", 1)), czech_latin2("prvního"));
    EXPECT_TRUE(czech_ordinal_words("1000", 0).empty());
}

// One sentence straight to the analysis, past text2pho's sentence buffer (which ends a sentence at
// every full stop before a space).
std::string speak(const char* voice, const char* utf8) {
    FrontendSettings settings;
    frontend_language_defaults(FRONTEND_CZECH, voice, &settings);
    std::FILE* out = std::tmpfile();
    Frontend* frontend = frontend_new_language(FRONTEND_CZECH, voice, &settings, out);
    frontend_speak(frontend, czech_latin2(utf8).c_str());
    frontend_close(frontend);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
    std::fclose(out);
    return text;
}

// Ordinals and abbreviations inside a sentence, where Festival reads the number and the word for
// the dot, or spells the abbreviation; the full stop ends no utterance there, as in Festival.
TEST(CzechFrontend, ReadsOrdinalsAndAbbreviationsInASentence) {
    struct Case {
        const char* text;
        const char* phones;
    };
    const Case cases[] = {
        {"Dnes je 28. října.", " d n e s j e d v a c a: t e: h o _ o s m e: h o r~ i: j n a "},
        // A day and a month: "patnáctého šestý".
        {"Sejdeme se 15. 6. v parku.", " s e j d e m e s e p a t n a: c t e: h o s~ e s t i: f p a r k u "},
        {"Byl to jeho 100. zápas.", " b i l t o j e h o s t i: z a: p a s "},
        {"Přines ovoce, např. jablka.", " p r~* i n e s _ o v o c e n a p r~* i: k l a t j a b l k a "},
        {"Stálo to 5 mld. korun.", " s t a: l o t o p j e t m i l i j a r t k o r u n "},
        {"Koupili jsme sýr atd.", " k o u p i l i j s m e s i: r a t a g d a: l e "},
        {"Okno č. 5 je rozbité.", " o k n o c~ i: s l o p j e t j e r o z b i t e: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(phones_of(speak("czech_ph", c.text)), c.phones);
    }
    // "IV." before a small letter ends no utterance in Festival's chunker, nor here.
    const char* roman = "Karel IV. založil univerzitu.";
    if (festival_has("czech_ph")) {
        EXPECT_EQ(speak("czech_ph", roman), text2pho({"--festival", "--voice", "czech_ph", roman}).out);
    }
}

#endif

// Normalisation through text2pho, as phones (checked by hand, with the voicing assimilation of
// Czech across words, and against Festival's Czech front end).
TEST(CzechFrontend, NormalisesNumbersTimesCurrencyAndLetters) {
    struct Case {
        const char* text;
        const char* phones;
    };
    const Case cases[] = {
        {"Stojí 12,50 Kč.", " s t o j i: d v a n a: c t k o r u n p a d e s a: d h a l e: r~ u: "},
        {"Má 1 300 000 obyvatel.", " m a: m i l i j o n t r~* i s t a t~ i s i: c _ o b i v a t e l "},
        {"Stálo to 4 000 000 000 korun.", " s t a: l o t o c~ t i r~ i m i l i j a r d i k o r u n "},
        {"Mám 2 000 korun.", " m a: m d v a t~ i s i: c e k o r u n "},
        {"Přijď v 7:30.", " p r~* i j t~ f s e d m t r~* i c e t "},
        {"Rekord je 1:02:33.", " r e k o r t j e j e d n a n u l a d v a t r~* i c e t t r~* i "},
        {"Skončilo to 3:1.", " s k o n c~ i l o t o t r~* i k u j e d n a "},
        {"Jede do ČR.", " j e d e d o c~ e: _ e r "},
        {"Je to 12 km.", " j e t o d v a n a: c t k i l o m e t r u: "},
        {"Jel 90 km/h.", " j e l d e v a d e s a: t k i l o m e t r u: z a h o d~ i n u "},
        {"Sleva je 20 %.", " s l e v a j e d v a c e t p r o c e n t "},
        {"Bylo -15 stupňů.", " b i l o m i n u s p a t n a: c t s t u p n~ u: "},
        {"Vzrostla o 3,5 procenta.", " v z r o s t l a _ o t r~* i c e l i: ch p j e t p r o c e n t a "},
        {"Číslo je 007.", " c~ i: s l o j e n u l a n u l a s e d m "},
        {"Lístek za 180,- Kč.", " l i: s t e g z a s t o _ o s m d e s a: t k o r u n "},
        // Festival says "jedna tečka září"; the ordinal is read as one, in the genitive of a date.
        {"Sraz je 1. září.", " s r a s j e p r v n~ i: h o z a: r~ i: "},
        {"Vyhrál 1. místo.", " v i h r a: l p r v n~ i: m i: s t o "},
        // UTF-8 letters of Czech, small and capital, reach the rules as latin2.
        {"Příliš žluťoučký kůň úpěl ďábelské ódy.",
         " p r~* i: l i z~ z~ l u t~ o u c~ k i: k u: n~ _ u: p j e l d~ a: b e l s k e: _ o: d i "},
        {"ŠÍLENĚ ŽLUŤOUČKÝ KŮŇ.", " s~ i: l e n~ e z~ l u t~ o u c~ k i: k u: n~ "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RunResult r = text2pho({"--voice", "czech_ph", c.text});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(phones_of(r.out), c.phones);
    }
}

// The whole output, durations and targets too, is Festival's for each voice.
TEST(CzechFrontend, SpeaksAsFestivalWhereItIsInstalled) {
    const char* const sentences[] = {
        "Vlak do Prahy odjíždí v osm hodin ráno.",
        "Kde je nejbližší lékárna?",
        "Když prší, zůstáváme raději doma a čteme knihy.",
        "Rozpočet obce činí 12 345 678 korun.",
        "Koncert začne v 19:30 a skončí ve 22:00.",
        "Přišli všichni — rodiče, děti i prarodiče.",
    };
    int compared = 0;
    for (const char* voice : VOICES) {
        if (!festival_has(voice)) continue;
        for (const char* sentence : sentences) {
            SCOPED_TRACE(std::string(voice) + ": " + sentence);
            const RunResult native = text2pho({"--voice", voice, sentence});
            const RunResult festival = text2pho({"--festival", "--voice", voice, sentence});
            EXPECT_EQ(native.status, 0) << native.err;
            EXPECT_NE(phones_of(native.out), " ");
            EXPECT_EQ(native.out, festival.out);
            ++compared;
        }
    }
    if (compared == 0) GTEST_SKIP() << "Festival or its Czech voices are not installed";
}

TEST(CzechFrontend, HostileInputEndsCleanlyWithEveryVoice) {
    std::string garbage;
    for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"empty", ""},
        {"a megabyte without a space", std::string(1000000, 'a')},
        {"binary garbage", garbage},
        {"ten thousand digits", std::string(10000, '7') + "."},
        {"deeply nested punctuation", std::string(3000, '(') + "slovo" + std::string(3000, ')') + " " + std::string(2000, '"')},
        {"numbers in every form", "0,- 1:2:3:4 12 345 678 901 234 -+-5 3,-, 1-2-3-4 ,,,, 15. 6. 1.2.3 " + std::string(500, '9') + ",5 Kč"},
    };
    // Through a file: a megabyte on a pipe would wait on output that nobody reads yet.
    TempDir dir;
    for (const char* voice : VOICES) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(voice) + ": " + c.name);
            const std::string file = dir.write("input.txt", c.input);
            const RunResult r = text2pho({"--voice", voice, "-f", file});
            EXPECT_EQ(r.status, 0) << r.err;
            expect_well_formed(r.out);
        }
    }
}

}  // namespace
