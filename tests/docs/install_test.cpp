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

RunResult make(const std::string& target, const std::string& root) {
    return run_program({"make", "-s", "-C", SYNTH_SOURCE_DIR, "-o", "all", target, "DESTDIR=" + root, "PREFIX=/usr",
                        std::string("SYNTH_PROGRAM=") + SYNTH_BINARY, "VOICE_BUILDER=/nonexistent"});
}

TEST(Install, PutsEveryPieceUnderThePrefixAndUninstallTakesThemAway) {
    if (run_program({"sh", "-c", "command -v make >/dev/null"}).status != 0) GTEST_SKIP() << "make is not installed";
    TempDir root;
    const RunResult installed = make("install", root.path());
    ASSERT_EQ(installed.status, 0) << installed.err;
    const std::string expected = "./usr/bin/synth\n./usr/bin/text2pho\n./usr/share/man/man1/synth.1\n"
                                 "./usr/share/synth/install_manifest.txt\n./usr/share/synth/tools/text2pho\n"
                                 "./usr/share/synth/tools/text2pho.scm\n./usr/share/synth/voices/NOTICE\n"
                                 "./usr/share/synth/voices/kal16.db\n";
    EXPECT_EQ(files_under(root.path()), expected);
    EXPECT_EQ(read_file(root.file("usr/share/synth/voices/kal16.db")),
              read_file(std::string(SYNTH_SOURCE_DIR) + "/voices/kal16.db"));
    EXPECT_NE(read_file(root.file("usr/bin/text2pho")).find("/usr/share/synth/tools/text2pho"), std::string::npos);

    // The installed program speaks with the installed voice.
    const std::string speech = root.write("speech.pho", "pau 50\nhh 60\nax 80 (50,120)\nl 60\now 150\npau 50\n");
    const RunResult spoken = run_program({root.file("usr/bin/synth"), root.file("usr/share/synth/voices/kal16.db"),
                                          speech, root.file("speech.raw")});
    EXPECT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_GT(read_file(root.file("speech.raw")).size(), 10000u);

    // A second install over the first keeps one manifest; uninstall leaves only what it did not put.
    ASSERT_EQ(make("install", root.path()).status, 0);
    const RunResult removed = make("uninstall", root.path());
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(files_under(root.path()), "./speech.pho\n./speech.raw\n");
    EXPECT_EQ(run_program({"test", "-e", root.file("usr/share/synth")}).status, 1);
}

}  // namespace
