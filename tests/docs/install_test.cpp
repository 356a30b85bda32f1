// make install puts the program, its manual page, the default voice, the tools, the library and the
// speech-dispatcher module under DESTDIR and PREFIX, and make uninstall takes away exactly what it
// put there.
#include "support/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;

// The regular files under the directory, one path a line relative to it, sorted.
std::string files_under(const std::string& dir) {
    return run_program({"sh", "-c", "cd \"$0\" && find . -type f | sort", dir}).out;
}

// build/sd_synth beside build/synth; "" when it was not built (the library has no text input).
std::string module_program() {
    const std::string synth = SYNTH_BINARY;
    const std::string module = synth.substr(0, synth.rfind('/')) + "/sd_synth";
    return std::filesystem::exists(module) ? module : "";
}

RunResult make(const std::string& target, const std::string& root, const std::string& text2pho,
               const std::vector<std::string>& more = {}) {
    // Under another make (a package build), the directory lines would mix with the notes.
    std::vector<std::string> argv{"make", "-s", "--no-print-directory", "-C", SOURCE, "-o", "all", target,
                                  "DESTDIR=" + root, "PREFIX=/usr", std::string("SYNTH_PROGRAM=") + SYNTH_BINARY,
                                  std::string("SYNTH_LIBRARY=") + SYNTH_LIBRARY, "VOICE_BUILDER=/nonexistent",
                                  "BUILT_VOICES=/nonexistent", "TEXT2PHO_PROGRAM=" + text2pho,
                                  "SD_SYNTH_PROGRAM=" + (module_program().empty() ? "/nonexistent" : module_program())};
    argv.insert(argv.end(), more.begin(), more.end());
    return run_program(argv);
}


const std::string SPEECHD_FILES = "./etc/speech-dispatcher/modules/synth.conf\n";
const std::string MODULE_FILES = "./usr/lib/speech-dispatcher-modules/sd_synth\n";
const std::string PROGRAM_FILES = "./usr/bin/synth\n./usr/bin/text2pho\n"
                                  "./usr/include/synth/synth.h\n./usr/lib/libsynth.so.0.1.0\n./usr/lib/pkgconfig/synth.pc\n";
const std::string SHARED_FILES = "./usr/share/man/man1/synth.1\n./usr/share/man/man1/text2pho.1\n"
                                 "./usr/share/man/man1/voicebuilder.1\n./usr/share/synth/install_manifest.txt\n"
                                 "./usr/share/synth/text2pho\n./usr/share/synth/text2pho.scm\n"
                                 "./usr/share/synth/voices/NOTICE\n./usr/share/synth/voices/kal16.db\n"
                                 "./usr/share/synth/voices/kal16.voice\n";

TEST(Install, PutsEveryPieceUnderThePrefixAndUninstallTakesThemAway) {
    if (run_program({"sh", "-c", "command -v make >/dev/null"}).status != 0) GTEST_SKIP() << "make is not installed";
    const bool with_module = !module_program().empty();
    TempDir dir;
    const std::string root = dir.file("stage");
    // The built front end when there is one, else the Festival script with a wrapper in bin.
    const std::string program = dir.write("text2pho-program", "#!/bin/sh\n");
    const std::string script = SOURCE + "/tools/text2pho";
    const RunResult installed = make("install", root, "/nonexistent");
    ASSERT_EQ(installed.status, 0) << installed.err;
    const std::string expected = (with_module ? SPEECHD_FILES : "") + PROGRAM_FILES +
                                 (with_module ? MODULE_FILES : "") + SHARED_FILES;
    EXPECT_EQ(files_under(root), expected);
    EXPECT_EQ(read_file(dir.file("stage/usr/share/synth/text2pho")), read_file(script));
    EXPECT_NE(read_file(dir.file("stage/usr/bin/text2pho")).find("exec \"/usr/share/synth/text2pho\""), std::string::npos);
    EXPECT_EQ(read_file(dir.file("stage/usr/share/synth/voices/kal16.db")), read_file(SOURCE + "/voices/kal16.db"));
    // The manual pages name the files where this prefix put them, so their examples run as written.
    for (const char* page : {"synth.1", "text2pho.1", "voicebuilder.1"}) {
        SCOPED_TRACE(page);
        const std::string text = read_file(dir.file(std::string("stage/usr/share/man/man1/") + page));
        EXPECT_EQ(text.find("/usr/local/share/synth"), std::string::npos);
    }
    EXPECT_NE(read_file(dir.file("stage/usr/share/man/man1/synth.1")).find("synth /usr/share/synth/voices/kal16.db hello.pho"),
              std::string::npos);

    // The installed program speaks with the installed voice.
    const std::string speech = dir.write("speech.pho", "pau 50\nhh 60\nax 80 (50,120)\nl 60\now 150\npau 50\n");
    const RunResult spoken = run_program({dir.file("stage/usr/bin/synth"), dir.file("stage/usr/share/synth/voices/kal16.db"),
                                          speech, dir.file("speech.raw")});
    EXPECT_EQ(spoken.status, 0) << spoken.err;
    EXPECT_GT(read_file(dir.file("speech.raw")).size(), 10000u);

    if (with_module) {
        SCOPED_TRACE("module");
        const std::string module = dir.file("stage/usr/lib/speech-dispatcher-modules/sd_synth");
        const std::string conf = dir.file("stage/etc/speech-dispatcher/modules/synth.conf");
        EXPECT_EQ(read_file(conf), read_file(SOURCE + "/speechd/synth-native.conf"));
        // Nothing of the build directory goes along: left to the loader's own search, the installed
        // module never picks the build's library, and it takes the one installed beside it when
        // told where that is.
        const std::string built = real_path(SYNTH_LIBRARY);
        const std::string staged = real_path(dir.file("stage/usr/lib/libsynth.so.0.1.0"));
        const RunResult plain = run_program({"env", "-u", "LD_LIBRARY_PATH", "ldd", module});
        EXPECT_NE(real_path(library_path_in(plain.out, "libsynth.so.0")), built) << plain.out;
        const std::string library_path = "LD_LIBRARY_PATH=" + dir.file("stage/usr/lib");
        const RunResult staged_ldd = run_program({"env", library_path, "ldd", module});
        EXPECT_EQ(real_path(library_path_in(staged_ldd.out, "libsynth.so.0")), staged) << staged_ldd.out;
        // Started as speech-dispatcher starts it, the module finds the voice of its own prefix.
        const RunResult answered =
            run_program({"env", library_path, "timeout", "20", module, conf}, "INIT\nLIST VOICES\nQUIT\n");
        EXPECT_EQ(answered.status, 0) << answered.err;
        EXPECT_EQ(answered.out,
                  "299-sd_synth: voice kal16 loaded\n299 OK LOADED SUCCESSFULLY\n"
                  "200-kal16\ten\tnone\n200 OK VOICE LIST SENT\n210 OK QUIT\n")
            << answered.err;
    }

    // An install of the built front end over the first keeps one manifest listing both; uninstall
    // leaves only what it did not put.
    ASSERT_EQ(make("install", root, program).status, 0);
    EXPECT_EQ(read_file(dir.file("stage/usr/bin/text2pho")), read_file(program));
    EXPECT_EQ(files_under(root), expected);
    const RunResult removed = make("uninstall", root, program);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(files_under(root), "");
    EXPECT_EQ(run_program({"test", "-e", dir.file("stage/usr/share/synth")}).status, 1);
    EXPECT_EQ(run_program({"test", "-e", dir.file("stage/usr/include/synth")}).status, 1);
}

// The module and its configuration go in together or not at all: an empty SPEECHD_MODULES asks for
// neither, and a module that was not built leaves both out with a note.
TEST(Install, LeavesTheModuleOutWhenNotWantedOrNotBuilt) {
    if (run_program({"sh", "-c", "command -v make >/dev/null"}).status != 0) GTEST_SKIP() << "make is not installed";
    const struct Case {
        const char* name;
        std::vector<std::string> settings;
        const char* note;
    } cases[] = {
        {"not wanted", {"SPEECHD_MODULES="}, ""},
        {"not built", {"SD_SYNTH_PROGRAM=/nonexistent"},
         "sd_synth skipped: not built (the library has no text input: apt-get install flite1-dev)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RunResult installed = make("install", dir.file("stage"), "/nonexistent", c.settings);
        ASSERT_EQ(installed.status, 0) << installed.err;
        EXPECT_EQ(files_under(dir.file("stage")), PROGRAM_FILES + SHARED_FILES);
        std::string notes;
        std::istringstream lines(installed.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("  ", 0) != 0) notes += line + "\n";  // the installed paths are indented
        }
        EXPECT_EQ(notes, c.note) << installed.out;
    }
}

}  // namespace
