// The native Italian front end: how it reads numbers, dates, times, amounts and abbreviations, the
// phones it gives words with apostrophes, its lines against Festival's own analysis, and hostile text.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/festival_bridge.h"
#include "frontend/frontend.h"
#include "support/support.h"

#if SYNTH_FRONTEND_ITALIAN
#include "frontend/italian/italian.h"
#endif

namespace {

const char* const VOICES[] = {"lp_diphone", "pc_diphone"};

RunResult text2pho(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), TEXT2PHO_BINARY);
    return run_program(args, input);
}

// The phone names of phonetic lines, space-separated, flush lines and marks left out.
std::string names_of(const std::string& lines) {
    std::istringstream in(lines);
    std::string line, names;
    while (std::getline(in, line))
        if (!line.empty() && line != "#" && line[0] != ';') names += (names.empty() ? "" : " ") + line.substr(0, line.find(' '));
    return names;
}

bool festival_ready(const std::string& voice) {
    std::istringstream lines(text2pho({"--list-voices"}).out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(voice + " ", 0) == 0)
            return line.find("Festival front end") != std::string::npos && line.find("missing") == std::string::npos &&
                   festival_kal_installed();
    return false;
}

#if SYNTH_FRONTEND_ITALIAN

struct Opened {
    Frontend* frontend;
    std::FILE* out;
    explicit Opened(const char* voice) : out(std::tmpfile()) {
        FrontendSettings settings;
        frontend_language_defaults(FRONTEND_ITALIAN, voice, &settings);
        frontend = frontend_new_language(FRONTEND_ITALIAN, voice, &settings, out);
    }
    ~Opened() {
        frontend_close(frontend);
        std::fclose(out);
    }
    // What the front end wrote for the text (8-bit, as the text cleaner gives it).
    std::string speak(const char* text) {
        std::rewind(out);
        frontend_speak(frontend, text);
        std::string written;
        const long length = std::ftell(out);
        std::rewind(out);
        written.resize(static_cast<std::size_t>(length));
        EXPECT_EQ(std::fread(written.data(), 1, written.size(), out), written.size());
        return written;
    }
};

struct WordsCase {
    const char* name;
    const char* text;   // ISO-8859-1
    const char* words;  // as Festival's Italian analysis names them, or better where noted
};

// Checked by hand against Italian and against the words Festival's analysis makes of the same
// tokens; those marked "better" are where it reads them wrongly ("uno punto punto" for 1.000.000,
// thousands of millions for billions, "sig" and "cappa emme" for "Sig." and "km").
const WordsCase WORDS[] = {
    {"units and tens", "25 21 28 17", "venticinque ventuno ventotto diciassette"},
    {"hundreds", "100 101 200 999", "cento cento uno due cento nove cento novantanove"},
    {"thousands", "1000 1001 2021 11000", "mille mille uno due mila ventuno undici mila"},
    {"millions", "1000000 2500000", "un milione due milioni cinque cento mila"},
    {"telephone digits", "049 8271827",
     "zero quattro nove otto milioni due cento settantuno mila otto cento ventisette"},
    {"billions (better)", "8000000000 1000000000", "otto miliardi un miliardo"},
    {"thousands separator (better)", "1.250,50 1.000.000",
     "mille due cento cinquanta virgola cinquanta un milione"},
    {"ordinals", "1\xb0 2\xb0 3\xb0 21\xb0 23\xb0 100\xb0 1000\xb0",
     "primo secondo terzo ventunesimo ventitreesimo centesimo millesimo"},
    {"ordinal indicators (better)", "la 2\xaa volta, il 3\xba posto", "la seconda volta il terzo posto"},
    {"dates", "12/03/2021 1/6/2010 25/04",
     "dodici marzo due mila ventuno primo giugno due mila dieci venticinque aprile"},
    {"times", "15:30 12.15 0.30 8.00 1:05 9:00",
     "quindici e trenta mezzogiorno e quindici mezzanotte e trenta otto una e cinque nove"},
    {"amounts and signs", "12,50 3,14 -5", "dodici virgola cinquanta tre virgola quattordici meno cinque"},
    {"ranges", "1990-1995 3-1", "mille nove cento novanta mille nove cento novantacinque tre uno"},
    {"abbreviations", "a.C. ecc. U.S.A. TV fig.", "ac ecc u s a t v fig"},
    {"address", "www.comune.roma.it", "www . comune . roma . it"},
    {"apostrophe and number", "l'11", "l' undici"},
    {"titles and units (better)", "Sig. Rossi, Sig.ra Neri, Dott. Bianchi, 5 km, pag. 3",
     "signor rossi signora neri dottor bianchi cinque chilometri pagina tre"},
};

TEST(Italian, NormalizesNumbersDatesTimesAndAbbreviations) {
    Opened opened("lp_diphone");
    for (const WordsCase& c : WORDS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(italian_words(opened.frontend, c.text), c.words);
    }
}

// Every spelling path (units, teens, tens with and without their last vowel, hundreds, thousands,
// millions, billions; cardinal and ordinal) finds its words: no digit is left and none is silent.
TEST(Italian, ReadsEveryNumberByWords) {
    Opened opened("lp_diphone");
    std::vector<std::string> numbers;
    for (int n = 0; n < 10000; ++n) numbers.push_back(std::to_string(n));
    for (const char* n : {"1000000", "21000000", "999999999", "1000000000", "123456789012", "1234567890123"})
        numbers.emplace_back(n);
    for (const std::string& n : numbers)
        for (const std::string& token : {n, n + "\xb0"}) {
            const std::string words = italian_words(opened.frontend, token.c_str());
            ASSERT_NE(words, "") << token;
            ASSERT_EQ(words.find_first_of("0123456789"), std::string::npos) << token << ": " << words;
        }
}

struct PhonesCase {
    const char* text;
    const char* phones;
};

// Festival's lexicon joins the consonant before an apostrophe to the next word's first syllable;
// ita_map renames the pairs the voices lack (the lexicon's "m f" of "comfort" as "n f"); a percent
// sign, on which Festival's number rules stop and which its reading then drops, is said.
const PhonesCase PHONES[] = {
    {"c'\xe8", "pau tS E1 pau"},
    {"l'uomo", "pau l w O1 m o pau"},
    {"dell'albero", "pau d e l l a1 l b e r o pau"},
    {"comfort", "pau k o1 n f o r t pau"},
    {"50%", "pau tS i ng k w a1 n t a p e1 r tS e1 n t o pau"},
};

TEST(Italian, PhonesOfWords) {
    for (const char* voice : VOICES) {
        SCOPED_TRACE(voice);
        Opened opened(voice);
        for (const PhonesCase& c : PHONES) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(names_of(opened.speak(c.text)), c.phones);
        }
    }
}

// The marks name the runs of the text given: a token read again by its letters ("3*4" as "3 4") keeps
// its number, and each of Festival's utterances ("?" ends one) starts with its own sentence mark.
TEST(Italian, MarksNameTheTokensOfTheText) {
    const struct {
        const char* text;
        const char* marks;
    } cases[] = {
        {"Costa 3*4 e basta.", "s w0 w1 w2 w3"},
        {"Vieni? Si, subito.", "s w0 s w1 w2"},
    };
    Opened opened("lp_diphone");
    opened.frontend->marks = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream lines(opened.speak(c.text));
        std::string line, marks;
        while (std::getline(lines, line))
            if (line.rfind(";; MARK ", 0) == 0) marks += (marks.empty() ? "" : " ") + line.substr(8);
        EXPECT_EQ(marks, c.marks);
    }
}

TEST(Italian, DefaultsAreTheVoicesIntonation) {
    FrontendSettings lp, pc;
    frontend_language_defaults(FRONTEND_ITALIAN, "lp_diphone", &lp);
    frontend_language_defaults(FRONTEND_ITALIAN, "pc_diphone", &pc);
    // targ_func_fw_q_fem starts at 220 Hz and falls to 180, targ_func_fw_q from 140 to 60.
    EXPECT_EQ(lp.pitch, 220.0);
    EXPECT_EQ(lp.range, 40.0);
    EXPECT_EQ(pc.pitch, 140.0);
    EXPECT_EQ(pc.range, 80.0);
}

#endif

// Sentences whose every line (names, durations, targets) is Festival's, through text2pho both ways.
const char* const SENTENCES[] = {
    "Il gatto \xc3\xa8 sul tavolo, 25 anni fa.",
    "Dove sei andato ieri sera?",
    "Il treno per Milano parte alle 15:30 dal binario 4.",
    "La casa di Marco \xc3\xa8 molto grande; il giardino no.",
    "Nel 1492 Colombo arriv\xc3\xb2 in America, il 12/10.",
    "\"Ciao\", disse la ragazza (sorridendo)... Che bella giornata!",
    "Quest'anno il 21\xc2\xb0 piano costa 1500 euro, ecc.",
};

TEST(Italian, SameLinesAsFestival) {
    if (!frontend_language_built(FRONTEND_ITALIAN)) GTEST_SKIP() << "this build has no native Italian front end";
    for (const char* voice : VOICES) {
        SCOPED_TRACE(voice);
        if (!festival_ready(voice)) {
            std::printf("skipped %s: Festival or the voice is not installed\n", voice);
            continue;
        }
        for (const char* sentence : SENTENCES) {
            SCOPED_TRACE(sentence);
            const RunResult native = text2pho({"--voice", voice, sentence});
            const RunResult festival = text2pho({"--festival", "--voice", voice, sentence});
            EXPECT_EQ(native.status, 0) << native.err;
            EXPECT_EQ(festival.status, 0) << festival.err;
            EXPECT_NE(names_of(native.out), "");
            EXPECT_EQ(native.out, festival.out);
        }
    }
}

// The degree sign and the ordinal indicators of UTF-8 text reach the analysis: no warning, no sign lost.
TEST(Italian, ReadsTheNumberSignsOfUtf8Text) {
    if (!frontend_language_built(FRONTEND_ITALIAN)) GTEST_SKIP() << "this build has no native Italian front end";
    const RunResult r = text2pho({"--voice", "lp_diphone", "la 2\xc2\xaa volta, il 21\xc2\xb0 piano, 20\xc2\xb0" "C."});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string phones = names_of(r.out);
    for (const char* word : {"s e k o1 n d a", "v e n t u n E1 z i m o", "g r a1 d i"})
        EXPECT_NE(phones.find(word), std::string::npos) << word << " in " << phones;
}

struct Hostile {
    const char* name;
    std::string text;
};

std::string garbage() {
    std::string bytes;
    unsigned state = 12345;
    for (int i = 0; i < 100000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    return bytes;
}

TEST(Italian, HostileInputEndsCleanly) {
    if (!frontend_language_built(FRONTEND_ITALIAN)) GTEST_SKIP() << "this build has no native Italian front end";
    const Hostile cases[] = {
        {"empty", ""},
        {"a megabyte without a space", std::string(1 << 20, 'a')},
        {"binary garbage", garbage()},
        {"ten thousand digits", std::string(10000, '7')},
        {"nested punctuation", std::string(3000, '(') + "ciao" + std::string(3000, ')') + " " + std::string(2000, '"')},
        {"marks the rules stop on", "50% $5 3*4 +5 1.000.000,5% l'11\xc2\xb0 ---- ... 99:99 12/13/2020 \xc2\xaa"},
    };
    TempDir dir;
    for (const char* voice : VOICES) {
        SCOPED_TRACE(voice);
        for (const Hostile& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string file = dir.write("input.txt", c.text);
            const RunResult r = text2pho({"--voice", voice, "-f", file});
            EXPECT_EQ(r.status, 0) << r.err;
            // Every line a phone with a whole duration, or a flush line.
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);) {
                if (line == "#") continue;
                std::istringstream fields(line);
                std::string name;
                long duration = -1;
                fields >> name >> duration;
                ASSERT_FALSE(name.empty()) << line;
                ASSERT_GE(duration, 0) << line;
            }
        }
    }
}

}  // namespace
