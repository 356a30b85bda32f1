// The shared library as an embedder meets it: installed with its header and pkg-config file, the
// example built against them speaks what the program speaks, and only the API is exported.
#include "support/support.h"

#include <gtest/gtest.h>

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
    const std::string input = std::string(SYNTH_SOURCE_DIR) + "/examples/welcome.pho";
    const RunResult spoken = run_program({"env", "LD_LIBRARY_PATH=" + root + "/usr/lib", dir.file("speak"), voice, input,
                                          dir.file("example.wav")});
    ASSERT_EQ(spoken.status, 0) << spoken.err;
    const RunResult program = run({voice, input, dir.file("program.wav")});
    ASSERT_EQ(program.status, 0) << program.err;
    EXPECT_EQ(read_file(dir.file("example.wav")), read_file(dir.file("program.wav")));
    // One chunk a flush line, the last ending with the samples.
    EXPECT_NE(spoken.out.find("chunk ends at sample"), std::string::npos) << spoken.out;
    const std::size_t samples = (read_file(dir.file("program.wav")).size() - 44) / 2;
    EXPECT_NE(spoken.out.find("chunk ends at sample " + std::to_string(samples) + "\n" + std::to_string(samples) +
                              " samples at 16000 Hz\n"),
              std::string::npos)
        << spoken.out;
}
