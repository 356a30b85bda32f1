// make install puts the program, its manual page, the default voice and the tools under DESTDIR and
// PREFIX, and make uninstall takes away exactly what it put there.
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The regular files under the directory, one path a line relative to it, sorted.
std::string files_under(const std::string& dir) {
    return run_program({"sh", "-c", "cd \"$0\" && find . -type f | sort", dir}).out;
}

RunResult make(const std::string& target, const std::string& root, const std::string& text2pho) {
    return run_program({"make", "-s", "-C", SYNTH_SOURCE_DIR, "-o", "all", target, "DESTDIR=" + root, "PREFIX=/usr",
                        std::string("SYNTH_PROGRAM=") + SYNTH_BINARY, std::string("SYNTH_LIBRARY=") + SYNTH_LIBRARY,
                        "VOICE_BUILDER=/nonexistent", "BUILT_VOICES=/nonexistent",
                        "TEXT2PHO_PROGRAM=" + text2pho});
}

const std::string COMMON = "./etc/speech-dispatcher/modules/synth.conf\n./usr/bin/synth\n./usr/bin/text2pho\n"
                           "./usr/include/synth/synth.h\n./usr/lib/libsynth.so.0.1.0\n./usr/lib/pkgconfig/synth.pc\n"
                           "./usr/lib/speech-dispatcher-modules/sd_synth\n"
                           "./usr/libexec/synth/speak\n./usr/share/man/man1/synth.1\n./usr/share/man/man1/text2pho.1\n"
                           "./usr/share/man/man1/voicebuilder.1\n"
                           "./usr/share/synth/install_manifest.txt\n";

TEST(Install, PutsEveryPieceUnderThePrefixAndUninstallTakesThemAway) {
    if (run_program({"sh", "-c", "command -v make >/dev/null"}).status != 0) GTEST_SKIP() << "make is not installed";
    TempDir dir;
    const std::string root = dir.file("stage");
    // The built front end when there is one, else the Festival script with a wrapper in bin.
    const std::string program = dir.write("text2pho-program", "#!/bin/sh\n");
    const std::string script = std::string(SYNTH_SOURCE_DIR) + "/tools/text2pho";
    const RunResult installed = make("install", root, "/nonexistent");
    ASSERT_EQ(installed.status, 0) << installed.err;
    const std::string expected = COMMON + "./usr/share/synth/text2pho\n./usr/share/synth/text2pho.scm\n"
                                          "./usr/share/synth/voices/NOTICE\n./usr/share/synth/voices/kal16.db\n"
                                          "./usr/share/synth/voices/kal16.voice\n";
    EXPECT_EQ(files_under(root), expected);
    EXPECT_EQ(read_file(dir.file("stage/usr/share/synth/text2pho")), read_file(script));
    EXPECT_NE(read_file(dir.file("stage/usr/bin/text2pho")).find("exec \"/usr/share/synth/text2pho\""), std::string::npos);
    EXPECT_EQ(read_file(dir.file("stage/usr/share/synth/voices/kal16.db")),
              read_file(std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.db"));
    // The module's configuration names the script where this prefix put it.
    EXPECT_NE(read_file(dir.file("stage/etc/speech-dispatcher/modules/synth.conf"))
                  .find("| /usr/libexec/synth/speak $RATE"),
              std::string::npos);

    // The installed program speaks with the installed voice.
    const std::string speech = dir.write("speech.pho", "pau 50\nhh 60\nax 80 (50,120)\nl 60\now 150\npau 50\n");
    const RunResult spoken = run_program({dir.file("stage/usr/bin/synth"), dir.file("stage/usr/share/synth/voices/kal16.db"),
                                          speech, dir.file("speech.raw")});
    EXPECT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_GT(read_file(dir.file("speech.raw")).size(), 10000u);

    // An install of the built front end over the first keeps one manifest listing both; uninstall
    // leaves only what it did not put.
    ASSERT_EQ(make("install", root, program).status, 0);
    EXPECT_EQ(read_file(dir.file("stage/usr/bin/text2pho")), read_file(program));
    EXPECT_EQ(files_under(root), expected);
    const RunResult removed = make("uninstall", root, program);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(files_under(root), "");
    EXPECT_EQ(run_program({"test", "-e", dir.file("stage/usr/share/synth")}).status, 1);
    EXPECT_EQ(run_program({"test", "-e", dir.file("stage/usr/libexec/synth")}).status, 1);
}

}  // namespace
