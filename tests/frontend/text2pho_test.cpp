// The text2pho program: its command line, what it makes of English text, its streaming through a
// pipe, and the Festival front end behind --festival.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/festival_bridge.h"
#include "frontend/phonetic_lines.h"
#include "frontend/voice_models.h"
#include "support/support.h"

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;
const std::string VOICE = SOURCE + "/voices/kal16.db";

// The F0 of every target of the output, in order.
std::vector<double> f0_of(const std::string& output) {
    std::vector<double> f0;
    for (std::size_t at = output.find(','); at != std::string::npos; at = output.find(',', at + 1))
        f0.push_back(std::stod(output.substr(at + 1)));
    return f0;
}

// The duration of every phone line, in order.
std::vector<long> durations_of(const std::string& output) {
    std::istringstream lines(output);
    std::vector<long> durations;
    for (std::string line; std::getline(lines, line);)
        if (line != "#") durations.push_back(std::stol(line.substr(line.find(' ') + 1)));
    return durations;
}

long total_ms(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    long total = 0;
    while (std::getline(lines, line))
        if (line != "#") total += std::stol(line.substr(line.find(' ') + 1));
    return total;
}

TEST(Text2pho, CommandLine) {
    const RunResult help = text2pho({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: text2pho [options] [text ...]\n", 0), 0u);
    for (const char* knob :
         {"--rate", "--pitch", "--range", "--stretch", "--pause", "--stops", "--names", "--contour", "--festival", "-f"})
        EXPECT_NE(help.out.find(knob), std::string::npos) << knob;
    EXPECT_EQ(text2pho({"-h"}).out, help.out);
    const RunResult version = text2pho({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("Carnegie Mellon University"), std::string::npos);
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"--rate"}, {"--rate", "0"}, {"--rate", "x"}, {"--pitch", "-5"},
        {"--range", "nan"}, {"--stretch", "inf"}, {"--names", "fancy"}, {"--contour", "flat"}, {"--contour"},
        {"-f", "/nonexistent/text.txt"}, {"--rate", "1e-300"}, {"--rate", "0.01"}, {"--rate", "1e30"},
        {"--stretch", "1e-300"}, {"--stretch", "1e30"}, {"--pause", "1e30"}, {"--pause", "-1"}, {"--pause", "nan"}};
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        const RunResult r = text2pho(args, "Hello.");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("text2pho: ", 0), 0u) << r.err;
    }
}

TEST(Text2pho, ReadsArgumentsFileOrStandardInput) {
    TempDir dir;
    const RunResult from_args = text2pho({"Hello", "world."});
    ASSERT_EQ(from_args.status, 0) << from_args.err;
    EXPECT_EQ(phones_of(from_args.out), " hh ax l ow w er l d ");
    EXPECT_EQ(text2pho({"-f", dir.write("t.txt", "Hello world.\n")}).out, from_args.out);
    EXPECT_EQ(text2pho({"-f", "-"}, "Hello world.\n").out, from_args.out);
    EXPECT_EQ(text2pho({}, "Hello world.\n").out, from_args.out);
}

TEST(Text2pho, NormalisesNumbersAndAbbreviations) {
    const RunResult r = text2pho({"Dr. Smith paid $3.50 on 12/24/2026."});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string phones = phones_of(r.out);
    // doctor, three dollars fifty: one utterance, the title read before the name
    EXPECT_NE(phones.find(" d aa k t er s m ih th "), std::string::npos) << phones;
    EXPECT_NE(phones.find(" th r iy d aa l er z f ih f t iy "), std::string::npos) << phones;
    std::size_t flushes = 0;
    for (std::size_t at = 0; (at = r.out.find("#\n", at)) != std::string::npos; ++at) ++flushes;
    EXPECT_EQ(flushes, 1u);
}

TEST(Text2pho, KnobsChangeDurationsAndPitchWithinBounds) {
    const std::string text = "This is a test, of the knobs. And a second sentence.";
    const RunResult base = text2pho({text});
    ASSERT_EQ(base.status, 0);
    const long ms = total_ms(base.out);
    const long faster = total_ms(text2pho({"--rate", "2", text}).out);
    EXPECT_NEAR(static_cast<double>(faster), ms / 2.0, 2.0);  // each utterance rounds once
    EXPECT_GT(total_ms(text2pho({"--stretch", "1.5", text}).out), ms);
    EXPECT_LT(total_ms(text2pho({"--pause", "0", text}).out), ms - 400);
    // Extreme pitch settings are kept within the voice's range, never written as they come.
    for (const char* pitch : {"1", "100000"}) {
        const RunResult r = text2pho({"--pitch", pitch, "--range", "1000", text});
        EXPECT_EQ(r.status, 0);
        expect_well_formed(r.out);
    }
    EXPECT_NE(text2pho({"--pitch", "100000", text}).out.find(",400.0)"), std::string::npos);
    EXPECT_NE(phones_of(text2pho({"--names", "cluster", "just"}).out), phones_of(text2pho({"just"}).out));
}

struct Target {
    double percent, hz;
};
struct Line {
    std::string name;
    long ms;
    std::vector<Target> targets;
};

std::vector<Line> lines_of(const std::string& output) {
    std::vector<Line> result;
    std::istringstream in(output);
    for (std::string text; std::getline(in, text);) {
        if (text == "#") continue;
        Line line{"", 0, {}};
        char name[32];
        int used = 0;
        if (std::sscanf(text.c_str(), "%31s %ld%n", name, &line.ms, &used) != 2) continue;
        line.name = name;
        Target t{0, 0};
        for (int more = 0; std::sscanf(text.c_str() + used, " (%lf,%lf)%n", &t.percent, &t.hz, &more) == 2; used += more)
            line.targets.push_back(t);
        result.push_back(line);
    }
    return result;
}

// The knobs that scale durations take what synth still speaks, and refuse the rest by name, with
// their bounds: at each bound the output goes through synth with every phone kept, just past it the
// value is refused. All at their longest together, at the highest pitch, still speak.
TEST(Text2pho, DurationKnobsStayWithinWhatSynthSpeaks) {
    struct Knob {
        const char *option, *least, *most, *below, *above, *bounds;
    } knobs[] = {
        {"--rate", "0.25", "10", "0.2499", "10.01", "(from 0.25 to 10)"},
        {"--stretch", "0.25", "3", "0.2499", "3.01", "(from 0.25 to 3)"},
        {"--pause", "0", "5", "-0.01", "5.01", "(from 0 to 5)"},
        {"--stops", "0.25", "3", "0.2499", "3.01", "(from 0.25 to 3)"},
    };
    const std::string text = "Hello world. Is it yours?";
    TempDir dir;
    auto speaks = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.push_back(text);
        const RunResult phones = text2pho(all);
        EXPECT_EQ(phones.status, 0) << phones.err;
        expect_well_formed(phones.out);
        for (const Line& line : lines_of(phones.out)) {
            if (line.name != "pau") {
                EXPECT_GT(line.ms, 0) << line.name;
            }
        }
        const RunResult spoken = run({VOICE, dir.write("t.pho", phones.out), dir.file("t.raw")});
        EXPECT_EQ(spoken.status, 0) << spoken.err;
        EXPECT_GT(read_file(dir.file("t.raw")).size(), 1000u);
    };
    for (const Knob& k : knobs) {
        SCOPED_TRACE(k.option);
        for (const char* value : {k.least, k.most}) {
            SCOPED_TRACE(value);
            speaks({k.option, value});
        }
        for (const char* value : {k.below, k.above}) {
            const RunResult r = text2pho({k.option, value, text});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string("text2pho: bad value for ") + k.option + ": " + value + " " + k.bounds +
                                 "\nTry 'text2pho --help'.\n");
        }
    }
    speaks({"--rate", "0.25", "--stretch", "3", "--pause", "5", "--stops", "3", "--pitch", "400"});
}

// The default voice is as lively as flite's kal16: its targets on prose spread at least 4.5 semitones
// from the 5th to the 95th percentile (the recordings of flite's spread 4.9 on tools/measure/prose.txt,
// and synth follows the targets within a few cents). The F0 model at a range of 6 Hz spreads 2.3.
TEST(Text2pho, DefaultContourSpreadsAsWidelyAsFlites) {
    const std::string text = "It is a truth universally acknowledged, that a single man in possession of a good "
                             "fortune, must be in want of a wife. However little known the feelings or views of such a "
                             "man may be on his first entering a neighbourhood, this truth is so well fixed in the "
                             "minds of the surrounding families, that he is considered the rightful property of some "
                             "one or other of their daughters.";
    auto spread = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = options;
        args.push_back(text);
        std::vector<double> f0 = f0_of(text2pho(args).out);
        std::sort(f0.begin(), f0.end());
        auto percentile = [&](double fraction) {
            const double at = fraction * static_cast<double>(f0.size() - 1);
            const std::size_t low = static_cast<std::size_t>(at);
            const std::size_t high = std::min(low + 1, f0.size() - 1);
            return f0[low] + (f0[high] - f0[low]) * (at - static_cast<double>(low));
        };
        EXPECT_GT(f0.size(), 50u);
        return 12.0 * std::log2(percentile(0.95) / percentile(0.05));
    };
    EXPECT_GE(spread({}), 4.5);
    EXPECT_LT(spread({"--range", "6"}), 2.5);  // the measure tells a flat voice from a lively one
}

// --stops lengthens or shortens the lines of p t k b d g alone, their targets' pitch kept. Every line
// ends at a rounded time, so a line is within a millisecond of its exact length either way.
TEST(Text2pho, StopsScaleTheStopConsonantsAlone) {
    const std::string text = "The pipe began to rust while new. Kick the good dog, Ted.";
    const std::vector<Line> base = lines_of(text2pho({"--stops", "1", text}).out);
    for (const char* factor : {"0.5", "2"}) {
        SCOPED_TRACE(factor);
        const double f = std::stod(factor);
        const std::vector<Line> scaled = lines_of(text2pho({"--stops", factor, text}).out);
        ASSERT_EQ(scaled.size(), base.size());
        int stops = 0;
        for (std::size_t i = 0; i < base.size(); ++i) {
            SCOPED_TRACE(base[i].name + " at line " + std::to_string(i));
            ASSERT_EQ(scaled[i].name, base[i].name);
            bool stop = false;
            for (const char* name : {"p", "t", "k", "b", "d", "g"}) stop = stop || base[i].name == name;
            stops += stop;
            EXPECT_NEAR(static_cast<double>(scaled[i].ms), (stop ? f : 1.0) * static_cast<double>(base[i].ms),
                        stop ? 1.0 + f : 2.0);
            ASSERT_EQ(scaled[i].targets.size(), base[i].targets.size());
            for (std::size_t t = 0; t < base[i].targets.size(); ++t)
                EXPECT_EQ(scaled[i].targets[t].hz, base[i].targets[t].hz);
        }
        EXPECT_GT(stops, 12);
    }
}

// The smooth contour is the model's with the syllable-onset targets left out: the same lines, a
// subset of their targets, none at the start of a phone other than a pause.
TEST(Text2pho, SmoothContourDropsTheSyllableOnsetTargets) {
    const std::string text = "Over the hills and far away, a little boat was sailing. Is it yours?";
    const std::vector<Line> raw = lines_of(text2pho({"--contour", "raw", text}).out);
    const std::vector<Line> smooth = lines_of(text2pho({text}).out);
    EXPECT_EQ(lines_of(text2pho({"--contour", "smooth", text}).out).size(), smooth.size());
    ASSERT_EQ(raw.size(), smooth.size());
    std::size_t raw_onsets = 0, kept = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        SCOPED_TRACE(raw[i].name + " at line " + std::to_string(i));
        ASSERT_EQ(raw[i].name, smooth[i].name);
        EXPECT_EQ(raw[i].ms, smooth[i].ms);
        const bool pause = raw[i].name == "pau";
        for (const Target& t : raw[i].targets) raw_onsets += !pause && t.percent < 5.0;
        std::size_t at = 0;  // targets keep their order, so each is found after the one before
        for (const Target& t : smooth[i].targets) {
            if (!pause) {
                EXPECT_GE(t.percent, 5.0);
            }
            while (at < raw[i].targets.size() && (raw[i].targets[at].percent != t.percent || raw[i].targets[at].hz != t.hz)) ++at;
            EXPECT_LT(at, raw[i].targets.size()) << "(" << t.percent << "," << t.hz << ") is not the model's";
            ++at;
            ++kept;
        }
    }
    EXPECT_GT(raw_onsets, 10u);  // one a syllable: the option has something to remove
    EXPECT_GT(kept, 10u);        // one a vowel remains
}

TEST(Text2pho, OddInputsEndCleanly) {
    struct Case {
        const char* name;
        std::string input;
        bool speaks;
        bool warns;
    };
    const Case cases[] = {
        {"empty", "", false, false},
        {"only spaces and newlines", " \n\n \t\n", false, false},
        {"punctuation alone", "?!... ,;: \"\"\"", false, false},
        {"a wall of punctuation", std::string(5000, '!'), false, true},
        {"a very long word", std::string(16000, 'b') + ".\n", true, true},
        {"invalid UTF-8 between words", "one two\xFFthree four.\n", true, true},
        {"a byte-order mark alone", "\xEF\xBB\xBF", false, false},
        {"a byte-order mark, then text", "\xEF\xBB\xBFHello world.\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = text2pho({}, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        expect_well_formed(r.out);
        if (c.speaks) EXPECT_NE(phones_of(r.out), " ");
        else EXPECT_EQ(phones_of(r.out), " ");
        if (c.warns) {
            EXPECT_EQ(r.err, "text2pho: input that is not text (invalid UTF-8, control characters, long runs of "
                             "punctuation) was replaced by spaces or shortened\n");
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
    // Not one word after the bad byte is lost.
    EXPECT_EQ(phones_of(text2pho({}, "one two\xFFthree four.\n").out), " w ah n t uw th r iy f ao r ");
}

// Licence texts of the system: over ten thousand words of real English, every diphone of which the
// bundled voice must have (synth without -e stops at the first it lacks).
TEST(Text2pho, ALongTextIsSpokenWithoutAMissingDiphone) {
    std::string text;
    for (const char* name : {"GPL-3", "Apache-2.0", "GPL-2", "LGPL-2.1"}) text += read_file(std::string("/usr/share/common-licenses/") + name);
    std::size_t words = 0;
    std::istringstream in(text);
    for (std::string w; in >> w;) ++words;
    if (words < 10000) GTEST_SKIP() << "the licence texts of /usr/share/common-licenses are not all installed";
    TempDir dir;
    for (const char* scheme : {"cluster", "plain"}) {
        SCOPED_TRACE(scheme);
        const RunResult phones = text2pho({"--names", scheme, "-f", dir.write("text.txt", text)});
        ASSERT_EQ(phones.status, 0) << phones.err;
        EXPECT_EQ(phones.err, "");  // ordinary text: nothing replaced
        expect_well_formed(phones.out);
        const RunResult spoken = run({VOICE, dir.write("text.pho", phones.out), dir.file("out.raw")});
        EXPECT_EQ(spoken.status, 0);
        EXPECT_EQ(spoken.err, "");
    }
}

// The first sentence's lines and its flush line arrive while standard input is still open.
TEST(Text2pho, SpeaksEachSentenceWhileTheInputStaysOpen) {
    const Spawned child = spawn({TEXT2PHO_BINARY});
    const std::string first = "Hello world.\n";
    ASSERT_EQ(write(child.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.find("#\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{child.out, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char buffer[4096];
            const ssize_t n = read(child.out, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    EXPECT_EQ(phones_of(got), " hh ax l ow w er l d ");
    EXPECT_EQ(got.substr(got.size() >= 2 ? got.size() - 2 : 0), "#\n");
    close(child.in);
    int status = 0;
    waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(child.out);
    close(child.err);
}

// The examples were made by Festival's front end; --festival makes the same of the same texts.
TEST(Text2pho, FestivalFrontEndRemakesTheExamples) {
    if (!festival_kal_installed()) GTEST_SKIP() << "Festival or its kal voice is not installed";
    for (const RecordedExample& example : recorded_examples()) {
        SCOPED_TRACE(example.name);
        const RunResult made = text2pho({"--festival", example.text});
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, example.phones);
    }
}

// Fed UTF-8, the Festival front ends of these languages would spell out every byte of an accented
// letter: text2pho hands them the 8-bit text they read, so its phones are theirs for that text.
TEST(Text2pho, OtherVoicesGetTheTextInTheirOwnCharset) {
    struct Case {
        const char *voice, *charset, *sentence;
    } cases[] = {
        {"czech_ph", "ISO-8859-2", "Příliš žluťoučký kůň úpěl ďábelské ódy."},
        {"hy_fi_mv_diphone", "ISO-8859-1", "Juna lähtee Helsingistä kello kahdeksan aamulla."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        if (run_program({"sh", "-c", "command -v festival && command -v iconv && text2pho_voice_dir=$(\"$0\" --list-voices | "
                                     "grep \"^$1 \" | grep -v missing)", TEXT2PHO_BINARY, c.voice})
                .status != 0) {
            std::printf("skipped: Festival, iconv or the voice %s is not installed\n", c.voice);
            continue;
        }
        const RunResult ours = text2pho({"--voice", c.voice}, std::string(c.sentence) + "\n");
        const RunResult theirs = run_program(
            {"sh", "-c", "printf '%s\\n' \"$2\" | iconv -f UTF-8 -t \"$1\" | festival -b \"(set! text2pho_voice \\\"$0\\\")\" \"$3\"",
             c.voice, c.charset, c.sentence, SOURCE + "/tools/text2pho.scm"});
        EXPECT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(ours.err, "");
        EXPECT_GT(std::count(ours.out.begin(), ours.out.end(), '\n'), 20);
        EXPECT_EQ(ours.out, theirs.out);
    }
}

TEST(Text2pho, UnknownVoiceIsRefused) {
    const RunResult r = text2pho({"--voice", "nobody", "Hello."});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "text2pho: unknown voice nobody (text2pho --list-voices lists them)\nTry 'text2pho --help'.\n");
    const RunResult listed = text2pho({"--list-voices"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.rfind("kal_diphone ", 0), 0u) << listed.out;
    EXPECT_NE(listed.out.find("\nczech_machac "), std::string::npos) << listed.out;
}

TEST(Text2pho, FestivalMissingIsReported) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--festival"}, "text2pho: --festival needs Festival and its kal voice (apt-get install festival festvox-kallpc16k)\n"},
        {{"--festival", "--voice", "ked_diphone"},
         "text2pho: --festival needs Festival and its ked voice (apt-get install festival festvox-kdlpc16k)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args{"env", "PATH=/nonexistent", TEXT2PHO_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("Hello.");
        const RunResult r = run_program(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}


// Whether --list-voices says Festival can serve the voice.
bool voice_ready(const std::string& voice) {
    std::istringstream lines(text2pho({"--list-voices"}).out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(voice + " ", 0) == 0) return line.find("missing") == std::string::npos && festival_kal_installed();
    return false;
}

// ked speaks through the native English front end, without Festival, in its own names and pitch; where
// Festival and its ked voice are installed, the names are those of --festival for the same phones.
TEST(Text2pho, KedSpeaksThroughTheNativeFrontEnd) {
    const char* text = "The church bell rings for older birds in April.";
    const RunResult r = run_program({"env", "PATH=/nonexistent", TEXT2PHO_BINARY, "--voice", "ked_diphone", text});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string names = phones_of(r.out);
    EXPECT_EQ(names, " dh ax t/ch er r ch b eh ll/l r ih ng z f aor/ao r ow ll/l d er r b er r d z ih n ey $p/p_ _r ax l ");
    const RunResult kal = text2pho({text});
    EXPECT_EQ(phones_of(kal.out), " dh ax ch er ch b eh l r ih ng z f ao r ow l d er b er d z ih n ey p r ax l ");
    const std::vector<double> ked_f0 = f0_of(r.out);
    EXPECT_GT(ked_f0.size(), 10u);
    EXPECT_NE(ked_f0, f0_of(kal.out));
    // Without its own models (KedFollowsItsOwnProsody), ked's profile sets the mean to 105 Hz and the
    // range to 6 (kal's are 95 and 12): its targets are kal's at --pitch 105 --range 6.
    if (!voice_models_built("ked_diphone")) {
        EXPECT_EQ(ked_f0, f0_of(text2pho({"--pitch", "105", "--range", "6", text}).out));
    }
    if (!voice_ready("ked_diphone")) {
        std::printf("skipped the comparison with --festival: Festival or its ked voice is not installed\n");
        return;
    }
    const RunResult festival = text2pho({"--festival", "--voice", "ked_diphone", text});
    EXPECT_EQ(festival.status, 0) << festival.err;
    EXPECT_EQ(phones_of(festival.out), names);
}

// The lines of the output with their targets left out: names and durations.
std::string untargeted(const std::string& output) {
    std::istringstream lines(output);
    std::string line, kept;
    while (std::getline(lines, line)) kept += line.substr(0, line.find(" (")) + "\n";
    return kept;
}

// Where the build packed ked's Festival models, ked's durations are those of its own duration tree
// and z-scores, not the library's: line for line those of Festival's front end (pauses included) on
// a sentence that both analyses phrase alike. kal keeps the library's.
TEST(Text2pho, KedFollowsItsOwnProsody) {
    if (!voice_models_built("ked_diphone")) GTEST_SKIP() << "ked's Festival voice was not installed at build time";
    const char* text = "The waves crashed against the side of the ship.";
    const RunResult ked = text2pho({"--voice", "ked_diphone", text});
    EXPECT_EQ(ked.status, 0) << ked.err;
    // At the same stretch and pause factor, the library's model (kal's) times the same phones otherwise.
    const std::vector<std::string> same = {"--stretch", "1.1", "--pause", "1", text};
    std::vector<std::string> ked_args = {"--voice", "ked_diphone"};
    ked_args.insert(ked_args.end(), same.begin(), same.end());
    const std::vector<long> ked_ms = durations_of(text2pho(ked_args).out), kal_ms = durations_of(text2pho(same).out);
    EXPECT_EQ(ked_ms.size(), kal_ms.size());
    EXPECT_NE(ked_ms, kal_ms);
    if (!voice_ready("ked_diphone")) {
        std::printf("skipped the comparison with --festival: Festival or its ked voice is not installed\n");
        return;
    }
    EXPECT_EQ(untargeted(ked.out), untargeted(text2pho({"--festival", "--voice", "ked_diphone", text}).out));
}

// Runs text2pho under sh with the redirections given (the arguments follow as "$@").
RunResult text2pho_redirected(const std::string& redirections, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" " + redirections, TEXT2PHO_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

// The front ends that --festival and --voice put behind text2pho, with the native one for reference:
// what the native one does, they do.
struct FrontEnd {
    const char* name;
    std::vector<std::string> args;
    const char* voice;  // the Festival voice it needs, null for the native one
};
const FrontEnd FRONT_ENDS[] = {
    {"native", {}, nullptr},
    {"--festival", {"--festival"}, "kal_diphone"},
    {"--voice lp_diphone", {"--voice", "lp_diphone"}, "lp_diphone"},
};

TEST(Text2pho, FailedWritesEndTheRunWithStatusOne) {
    for (const FrontEnd& front : FRONT_ENDS) {
        SCOPED_TRACE(front.name);
        if (front.voice != nullptr && !voice_ready(front.voice)) {
            std::printf("skipped %s: Festival or its voice is not installed\n", front.name);
            continue;
        }
        for (const char* redirection : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(redirection);
            std::vector<std::string> args = front.args;
            args.push_back("Ciao. Hello world.");
            const RunResult r = text2pho_redirected(redirection, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "text2pho: cannot write the phonetic output\n");
        }
    }
}

// When the reader of the output goes, the run ends at its next sentence, with Festival: by SIGPIPE,
// or where SIGPIPE is ignored with the message and status 1. The text would take Festival minutes.
TEST(Text2pho, AClosedOutputPipeEndsTheRunAtOnce) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "This is one more sentence of a text that goes on for a long time.\n";
    TempDir dir;
    const std::string file = dir.write("long.txt", text);
    signal(SIGPIPE, SIG_IGN);  // inherited by the child unless it is given the default back
    for (const FrontEnd& front : FRONT_ENDS) {
        SCOPED_TRACE(front.name);
        if (front.voice != nullptr && !voice_ready(front.voice)) {
            std::printf("skipped %s: Festival or its voice is not installed\n", front.name);
            continue;
        }
        for (const bool default_sigpipe : {true, false}) {
            SCOPED_TRACE(default_sigpipe ? "SIGPIPE by default" : "SIGPIPE ignored");
            std::vector<std::string> argv = {TEXT2PHO_BINARY, "-f", file};
            argv.insert(argv.end(), front.args.begin(), front.args.end());
            const Spawned child = spawn(argv, default_sigpipe);
            close(child.in);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::string got;
            while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
                pollfd p{child.out, POLLIN, 0};
                char buffer[4096];
                if (poll(&p, 1, 200) > 0) {
                    const ssize_t n = read(child.out, buffer, sizeof buffer);
                    if (n <= 0) break;
                    got.append(buffer, static_cast<std::size_t>(n));
                }
            }
            EXPECT_NE(got.find('\n'), std::string::npos);
            close(child.out);
            // Standard error ends when text2pho and Festival, which shares it, have both ended.
            std::string err;
            for (bool open = true; open && std::chrono::steady_clock::now() < deadline;) {
                pollfd p{child.err, POLLIN, 0};
                char buffer[4096];
                if (poll(&p, 1, 200) > 0) {
                    const ssize_t n = read(child.err, buffer, sizeof buffer);
                    if (n <= 0) open = false;
                    else err.append(buffer, static_cast<std::size_t>(n));
                }
            }
            int status = 0;
            while (waitpid(child.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
                usleep(20000);
            const bool ended = std::chrono::steady_clock::now() < deadline;
            EXPECT_TRUE(ended) << "still running after 30 s";
            if (!ended) {
                kill(child.pid, SIGKILL);
                waitpid(child.pid, &status, 0);
            } else if (default_sigpipe) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
                EXPECT_EQ(err, "");
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
                EXPECT_EQ(err, "text2pho: cannot write the phonetic output\n");
            }
            close(child.err);
        }
    }
}

// With descriptor 0 closed, the text of the arguments still reaches Festival; reading standard
// input fails as it fails in the native front end.
TEST(Text2pho, ClosedStandardInput) {
    for (const FrontEnd& front : FRONT_ENDS) {
        SCOPED_TRACE(front.name);
        if (front.voice != nullptr && !voice_ready(front.voice)) {
            std::printf("skipped %s: Festival or its voice is not installed\n", front.name);
            continue;
        }
        std::vector<std::string> args = front.args;
        args.push_back("Hello world.");
        const RunResult open = text2pho(args);
        ASSERT_EQ(open.status, 0) << open.err;
        ASSERT_GT(std::count(open.out.begin(), open.out.end(), '\n'), 5);
        const RunResult closed = text2pho_redirected("<&-", args);
        EXPECT_EQ(closed.status, 0) << closed.err;
        EXPECT_EQ(closed.out, open.out);
        const RunResult reading = text2pho_redirected("<&-", front.args);
        EXPECT_EQ(reading.status, 1);
        EXPECT_EQ(reading.err, "text2pho: cannot read the text: Bad file descriptor\n");
        EXPECT_EQ(reading.out, "");
    }
}

// A letter followed by combining accents is the composed letter, for the native front end and in
// the 8-bit sets that Festival's front ends read.
TEST(Text2pho, DecomposedLettersReadAsComposed) {
    struct Case {
        const char* voice;
        const char *decomposed, *composed;
    } cases[] = {
        {"kal_diphone", "The re\xCC\x81sume\xCC\x81 of the cafe\xCC\x81.", "The r\xC3\xA9sum\xC3\xA9 of the caf\xC3\xA9."},
        {"lp_diphone", "La citta\xCC\x80 e\xCC\x80 bella.", "La citt\xC3\xA0 \xC3\xA8 bella."},
        {"czech_ph", "Pr\xCC\x8Ci\xCC\x81lis\xCC\x8C z\xCC\x8Clut\xCC\x8Couc\xCC\x8Cky\xCC\x81 ku\xCC\x8An\xCC\x8C.",
         "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        if (std::string(c.voice) != "kal_diphone" && !voice_ready(c.voice)) {
            std::printf("skipped %s: Festival or the voice is not installed\n", c.voice);
            continue;
        }
        const RunResult composed = text2pho({"--voice", c.voice, c.composed});
        ASSERT_EQ(composed.status, 0) << composed.err;
        const RunResult decomposed = text2pho({"--voice", c.voice, c.decomposed});
        EXPECT_EQ(decomposed.status, 0);
        EXPECT_EQ(decomposed.err, "");
        EXPECT_EQ(decomposed.out, composed.out);
    }
}

// An installed copy finds the script below its own prefix, wherever that is, before the source
// tree's; and when it finds none, it says so, with the places it looked in.
TEST(Text2pho, InstalledCopyFindsTheScriptBelowItsPrefix) {
    if (!festival_kal_installed()) GTEST_SKIP() << "Festival or its kal voice is not installed";
    TempDir prefix;
    const std::string program = prefix.file("bin/text2pho"), script = prefix.file("share/synth/text2pho.scm");
    ASSERT_EQ(run_program({"sh", "-c", "mkdir -p \"$0/bin\" \"$0/share/synth\" && cp \"$1\" \"$0/bin/\"", prefix.path(),
                           TEXT2PHO_BINARY}).status, 0);
    // A script of the prefix's own, whose one phone shows that it was the one run.
    std::FILE* own = std::fopen(script.c_str(), "w");
    ASSERT_NE(own, nullptr);
    std::fputs("(format t \"pau 250\\n#\\n\")\n", own);
    std::fclose(own);
    const RunResult installed = run_program({program, "--festival", "Hello."});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.out, "pau 250\n#\n");

    // Without the source tree: a mount namespace hides its tools/ directory.
    if (run_program({"unshare", "-m", "--propagation", "private", "true"}).status != 0)
        GTEST_SKIP() << "no mount namespace here (unshare -m needs root): the source tree cannot be hidden";
    FestivalScripts scripts;
    festival_script_candidates(&scripts, program.c_str());
    std::string looked_in;
    for (int i = 0; i < scripts.count; ++i) {
        looked_in += (i > 0 ? ", " : "") + std::string(scripts.paths[i]);
        if (scripts.paths[i] != script && scripts.paths[i] != SOURCE + "/tools/text2pho.scm" && access(scripts.paths[i], F_OK) == 0)
            GTEST_SKIP() << "a script is installed at " << scripts.paths[i];
    }
    EXPECT_EQ(scripts.paths[0], script);
    TempDir empty;
    auto without_source = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                                         "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"", empty.path(), SOURCE + "/tools", program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv);
    };
    ASSERT_EQ(run_program({"cp", SOURCE + "/tools/text2pho.scm", script}).status, 0);
    const RunResult alone = without_source({"--festival", "Hello world."});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, text2pho({"--festival", "Hello world."}).out);
    ASSERT_EQ(std::remove(script.c_str()), 0);
    const RunResult missing = without_source({"--festival", "Hello world."});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "text2pho: script not found: " + looked_in + "\n");
    EXPECT_EQ(missing.out, "");
}

// A token that stops Festival's Italian front end loses no sentence: the one that holds it is read
// as if the token had been written with its letters and digits alone, the others as they are, and
// a warning names the token.
TEST(Text2pho, ATokenTheFrontEndCannotReadLosesNoSentence) {
    struct Case {
        const char *token, *letters;
    } cases[] = {{"50%", "50"}, {"$5", "5"}, {"3*4", "3 4"}, {"+5", "5"}};
    for (const char* voice : {"lp_diphone", "pc_diphone"}) {
        SCOPED_TRACE(voice);
        if (!voice_ready(voice)) {
            std::printf("skipped %s: Festival or the voice is not installed\n", voice);
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.token);
            const RunResult r =
                text2pho({"--festival", "--voice", voice, std::string("Ciao. Costa ") + c.token + " in meno. Buongiorno a tutti."});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(std::string("text2pho: ") + voice + " cannot read \"" + c.token + "\"; read as \"" + c.letters + "\"\n"),
                      std::string::npos) << r.err;
            const RunResult plain = text2pho(
                {"--festival", "--voice", voice, std::string("Ciao. Costa ") + c.letters + " in meno. Buongiorno a tutti."});
            ASSERT_EQ(plain.status, 0) << plain.err;
            EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '#'), 3);
            EXPECT_EQ(r.out, plain.out);
        }
    }
}

}  // namespace

namespace {

// Ten megabytes of ordinary English (the licence texts over and over) go through in one run, in the
// memory of one sentence: the peak resident size stays that of a short text. The analysis takes
// some 120 us a word, so this runs for minutes; the bound only catches a hang.
TEST(Text2pho, TenMegabytesOfTextInFlatMemory) {
#ifdef TEXT2PHO_SANITIZED
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine and runs this for twelve minutes; "
                    "the Release and clang builds run it";
#endif
    if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "/usr/bin/time is not installed (Debian package time)";
    std::string licences;
    for (const char* name : {"GPL-3", "Apache-2.0", "GPL-2", "LGPL-2.1"}) licences += read_file(std::string("/usr/share/common-licenses/") + name);
    if (licences.size() < 10000) GTEST_SKIP() << "the licence texts of /usr/share/common-licenses are not installed";
    std::string text;
    while (text.size() < 10u << 20) text += licences;
    TempDir dir;
    const std::string big = dir.write("big.txt", text), small = dir.write("small.txt", licences.substr(0, 20000));
    auto peak_kib = [&](const std::string& file, std::size_t* flushes) {
        const RunResult r = run_program({"sh", "-c", "exec /usr/bin/time -f '%M' timeout -s KILL 1500 \"$0\" -f \"$1\" 2>&1 >\"$2\" | tail -n 1",
                                         TEXT2PHO_BINARY, file, dir.file("out.pho")});
        EXPECT_EQ(r.status, 0);
        const std::string out = read_file(dir.file("out.pho"));
        EXPECT_EQ(out.substr(out.size() - 2), "#\n");
        *flushes = 0;
        for (std::size_t at = 0; (at = out.find("\n#\n", at)) != std::string::npos; ++at) ++*flushes;
        return std::atol(r.out.c_str());
    };
    std::size_t small_flushes = 0, big_flushes = 0;
    const long small_kib = peak_kib(small, &small_flushes);
    const long big_kib = peak_kib(big, &big_flushes);
    EXPECT_GT(small_kib, 0);
    EXPECT_GT(big_flushes, 100 * small_flushes);
    EXPECT_LT(big_kib, small_kib + 4096) << "peak resident KiB, 20 kB of text: " << small_kib;
}

}  // namespace
