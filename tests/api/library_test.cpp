// The shared library as an embedder meets it: installed with its header and pkg-config file, the
// example built against them speaks what the program speaks, and only the API is exported.
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

bool have(const char* command) { return run_program({"sh", "-c", std::string("command -v ") + command + " >/dev/null"}).status == 0; }

}  // namespace

TEST(Library, ExportsOnlyTheApiUnderItsSoname) {
    if (!have("nm") || !have("readelf")) GTEST_SKIP() << "binutils are not installed";
    const RunResult symbols = run_program({"nm", "-D", "--defined-only", SYNTH_LIBRARY});
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    std::istringstream lines(symbols.out);
    std::string address, kind, name;
    int exported = 0;
    while (lines >> address >> kind >> name) {
        if (kind == "A") continue;  // the version node
        EXPECT_EQ(name.rfind("synth_", 0), 0u) << name;
        exported += 1;
    }
    EXPECT_GT(exported, 0);
    EXPECT_NE(run_program({"readelf", "-d", SYNTH_LIBRARY}).out.find("Library soname: [libsynth.so.0]"), std::string::npos);
}

TEST(Library, TheExampleBuiltAgainstTheInstalledFilesSpeaksAsTheProgram) {
    if (!have("make") || !have("pkg-config")) GTEST_SKIP() << "make or pkg-config is not installed";
    TempDir dir;
    const std::string root = dir.file("stage");
    const RunResult installed = run_program(
        {"make", "-s", "-C", SYNTH_SOURCE_DIR, "-o", "all", "install", "DESTDIR=" + root, "PREFIX=/usr", "SPEECHD_MODULES=",
         std::string("SYNTH_PROGRAM=") + SYNTH_BINARY, std::string("SYNTH_LIBRARY=") + SYNTH_LIBRARY,
         "VOICE_BUILDER=/nonexistent", "BUILT_VOICES=/nonexistent", "TEXT2PHO_PROGRAM=/nonexistent"});
    ASSERT_EQ(installed.status, 0) << installed.err;

    const std::string flags =
        "PKG_CONFIG_PATH=" + root + "/usr/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=" + root + " pkg-config --cflags --libs synth";
    const std::string example = std::string(SYNTH_SOURCE_DIR) + "/examples/speak.c";
    // The build's own compiler, as C: a sanitized library needs its runtime in the program too.
#ifdef SYNTH_SANITIZED
    const std::string sanitize = " -fsanitize=address,undefined";
#else
    const std::string sanitize;
#endif
    const RunResult built = run_program(
        {"sh", "-c", "\"$2\" -x c -std=c99 -Wall -Wextra -Werror" + sanitize + " \"$0\" -x none $(" + flags + ") -o \"$1\"",
         example, dir.file("speak"), SYNTH_COMPILER});
    ASSERT_EQ(built.status, 0) << built.err << built.out;

    const std::string voice = root + "/usr/share/synth/voices/kal16.db";
    const std::string text = "Hello world, from the library.";
    const RunResult spoken = run_program({"env", "LD_LIBRARY_PATH=" + root + "/usr/lib", dir.file("speak"), voice, text,
                                          dir.file("example.wav")});
#ifdef SYNTH_TEXT2PHO
    ASSERT_EQ(spoken.status, 0) << spoken.err;
    const RunResult program = run_program({"bash", "-o", "pipefail", "-c", "\"$0\" \"$1\" | \"$2\" \"$3\" - \"$4\"",
                                           SYNTH_TEXT2PHO, text, SYNTH_BINARY, voice, dir.file("program.wav")});
    ASSERT_EQ(program.status, 0) << program.err;
    EXPECT_EQ(read_file(dir.file("example.wav")), read_file(dir.file("program.wav")));
    // One line a word, in order, each at the sample where it begins.
    std::istringstream lines(spoken.out);
    std::string words;
    uint64_t last = 0;
    for (uint64_t sample = 0; lines >> sample;) {
        std::string word;
        lines >> word;
        words += word + " ";
        EXPECT_GE(sample, last);
        last = sample;
    }
    EXPECT_EQ(words, "Hello world, from the library. ");
    EXPECT_LT(last, (read_file(dir.file("program.wav")).size() - 44) / 2);
#else
    // A library without its text front end says so.
    EXPECT_EQ(spoken.status, 1);
    EXPECT_NE(spoken.err.find("without its text front end"), std::string::npos) << spoken.err;
#endif
}
