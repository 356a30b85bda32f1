// The Finnish front end: its readings of numbers, dates, times, letters and signs, its lines against
// Festival's own for the same sentences, and text2pho's bounds on hostile input with each voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "support/support.h"

namespace {

const char* const VOICES[] = {"suo_fi_lj_diphone", "hy_fi_mv_diphone"};

// The lines the library writes for the Latin-1 text with the voice's default settings.
std::string speak(const char* voice, const std::string& text, int marks = 0) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    FrontendSettings settings;
    frontend_language_defaults(FRONTEND_FINNISH, voice, &settings);
    Frontend* frontend = frontend_new_language(FRONTEND_FINNISH, voice, &settings, out);
    frontend->marks = marks;
    frontend_speak(frontend, text.c_str());
    frontend_close(frontend);
    std::fclose(out);
    std::string lines(buffer, size);
    std::free(buffer);
    return lines;
}

// The phone names, space-separated, without pauses, marks and flush lines.
std::string phones_of(const std::string& output) {
    std::istringstream lines(output);
    std::string line, names;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name != "pau" && name != "#" && name != ";;") names += name + " ";
    }
    return names;
}

bool built() { return frontend_language_built(FRONTEND_FINNISH) != 0; }

// Each reading is checked as the phones of the words a Finn says for it (written out, they go
// through the same letter-to-sound rules), so a wrong number word or a digit read alone fails.
TEST(Finnish, ReadsNumbersDatesTimesAndSigns) {
    if (!built()) GTEST_SKIP() << "this build has no Finnish front end (Festival's Finnish voices were not found)";
    struct Case {
        const char *name, *text, *words;
    } cases[] = {
        {"units", "7", "seitsem\xe4n"},
        {"ten", "10", "kymmenen"},
        {"teens", "11 19", "yksitoista yhdeks\xe4ntoista"},
        {"tens", "21 90", "kaksikymment\xe4yksi yhdeks\xe4nkymment\xe4"},
        {"hundreds", "100 342", "sata kolmesataanelj\xe4kymment\xe4kaksi"},
        {"a thousand alone", "1000", "tuhat"},
        {"thousands", "2024", "kaksituhattakaksikymment\xe4nelj\xe4"},
        {"a million alone", "1000000", "miljoona"},
        {"millions", "2500001", "kaksimiljoonaaviisisataatuhattayksi"},
        {"hundreds of millions", "999000000", "yhdeks\xe4nsataayhdeks\xe4nkymment\xe4yhdeks\xe4nmiljoonaa"},
        {"billions", "8000000000", "kahdeksanmiljardia"},
        {"billions and the rest", "1000000012", "miljardikaksitoista"},
        {"hundreds of billions", "150000000000", "sataviisikymment\xe4miljardia"},
        {"a leading zero: digits", "007", "nolla nolla seitsem\xe4n"},
        {"a date", "24.6.2023", "kahdeskymmenesnelj\xe4s kuudetta kaksituhattakaksikymment\xe4kolme"},
        {"a date without its year", "Se on 12.5. ja 31.12.", "Se on kahdestoista viidett\xe4 ja kolmaskymmenesensimm\xe4inen kahdettatoista"},
        {"a time after klo", "klo 9.30", "kello yhdeks\xe4n kolmekymment\xe4"},
        {"a time with a colon", "7:05", "seitsem\xe4n viisi"},
        {"a full hour", "kello 14:00", "kello nelj\xe4toista"},
        {"no time without klo: one word of digits", "9.30", "yhdeks\xe4npistekolmenolla"},
        {"letters by name", "KGB", "koo gee bee"},
        {"percent", "50 %", "viisikymment\xe4 prosentti"},
        {"minus", "-5", "miinus viisi"},
        {"dollars", "20 $", "kaksikymment\xe4 dollari"},
        {"a sign Festival does not know", "a#b", "atuntematonmerkkib"},
        {"an ordinal before a word", "Se on 5. kerta", "Se on viides kerta"},
        {"no ordinal at the end", "Vastaus on 7.", "Vastaus on seitsem\xe4n"},
        {"abbreviations with their full stop", "Esim. omenat jne.", "esimerkiksi omenat ja niin edelleen"},
        {"abbreviations without one", "Tri Virtanen osti 3 kpl klo 9", "tohtori Virtanen osti kolme kappaletta kello yhdeks\xe4n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string read = phones_of(speak(VOICES[0], c.text));
        EXPECT_NE(read, "");
        EXPECT_EQ(read, phones_of(speak(VOICES[0], c.words)));
    }
}

// A token's words keep its place in the text, also where a colon starts a second utterance.
TEST(Finnish, MarksCountTheTokensOfTheWholeText) {
    if (!built()) GTEST_SKIP() << "this build has no Finnish front end";
    std::istringstream lines(speak(VOICES[1], "Hei: kaksi KGB.", 1));
    std::string line, marks;
    while (std::getline(lines, line))
        if (line.compare(0, 3, ";; ") == 0 || line == "#") marks += line + "|";
    EXPECT_EQ(marks, ";; MARK s|;; MARK w0|#|;; MARK s|;; MARK w1|;; MARK w2|#|");
}

// An abbreviation's full stop is its own: before a capital it ends no utterance, as Festival's
// chunker would end one after "Prof.", and it makes no phrase break.
TEST(Finnish, AbbreviationsKeepTheSentenceWhole) {
    if (!built()) GTEST_SKIP() << "this build has no Finnish front end";
    const std::string lines = speak(VOICES[0], "Prof. Korhonen ja esim. Virtanen tulivat.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '#'), 1);
    std::istringstream in(lines);
    std::string line;
    int pauses = 0;
    while (std::getline(in, line)) pauses += line.compare(0, 4, "pau ") == 0;
    EXPECT_EQ(pauses, 3);  // the utterance's first and its two last: none at the full stops
}

bool festival_voice_installed(const char* voice) {
    return run_program({"sh", "-c", "command -v festival >/dev/null && \"$0\" --list-voices | grep \"^$1 \" | grep -vq missing",
                        TEXT2PHO_BINARY, voice})
               .status == 0;
}

// Festival's own front end for the voice gives the same lines, durations and targets included:
// phrasing at commas and list commas, a question, pronouns and function words without accent,
// numbers, letters, a compound, a colon that ends an utterance, Latin-1 letters, and signs that the
// tokenizer parts from their prepunctuation first ("[:" is the name ":").
TEST(Finnish, SpeaksAsFestivalDoes) {
    if (!built()) GTEST_SKIP() << "this build has no Finnish front end";
    const char* const sentences[] = {
        "Hyvää huomenta, tämä on ensimmäinen koelause.",
        "Ostin maitoa, leipää, voita ja juustoa.",
        "Onko sinulla aikaa jutella hetki?",
        "Kaupungissa asuu noin 240000 ihmistä ja 12 koiraa.",
        "EU ja YK tekevät yhteistyötä, sanoi Korhonen.",
        "Kalle-Pekka sanoi: \"Tulen huomenna.\"",
        "Öljyn hinta nousi 50 % ja Åbo on Turku.",
        "Hän vastasi `, ei {; vaan [: kyllä.",
    };
    for (const char* voice : VOICES) {
        SCOPED_TRACE(voice);
        if (!festival_voice_installed(voice)) {
            std::printf("skipped: Festival or its voice %s is not installed\n", voice);
            continue;
        }
        for (const char* sentence : sentences) {
            SCOPED_TRACE(sentence);
            const RunResult ours = run_program({TEXT2PHO_BINARY, "--voice", voice, sentence});
            const RunResult theirs = run_program({TEXT2PHO_BINARY, "--festival", "--voice", voice, sentence});
            EXPECT_EQ(ours.status, 0) << ours.err;
            EXPECT_EQ(theirs.status, 0) << theirs.err;
            EXPECT_GT(ours.out.size(), 100u);
            EXPECT_EQ(ours.out, theirs.out);
        }
    }
}

// Whatever the text, each voice ends with a bounded output and status 0 (the test's time limit catches a hang).
TEST(Finnish, HostileInputEndsCleanly) {
    if (!built()) GTEST_SKIP() << "this build has no Finnish front end";
    std::string garbage;
    unsigned state = 12345;
    for (int i = 0; i < 100000; ++i) {
        state = state * 1103515245u + 12345u;
        garbage += static_cast<char>(state >> 16);
    }
    std::string nested = std::string(3000, '(') + "sana" + std::string(3000, ')') + " ";
    for (int i = 0; i < 1000; ++i) nested += "\"[{";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"a megabyte without a space", std::string(1 << 20, 'k')},
        {"binary garbage", garbage},
        {"ten thousand digits", std::string(10000, '9') + "."},
        {"nested punctuation", nested + "."},
        {"signs and Latin-1 letters", std::string(300, ']') + " " + std::string(200, '#') + " \xc3\xa5\xc3\xa4\xc3\xb6 ÷×¤ -- " +
                                          std::string(599, '0')},
    };
    TempDir dir;
    for (const char* voice : VOICES) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(voice) + ": " + c.name);
            const std::string file = dir.write("input.txt", c.text);
            const RunResult r = run_program({TEXT2PHO_BINARY, "--voice", voice, "-f", file});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_LT(r.out.size(), 200u * (c.text.size() + 1));
            if (!c.text.empty()) {
                EXPECT_NE(r.out, "");
            }
        }
    }
}

}  // namespace
