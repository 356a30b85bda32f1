// The Debian packages, built from a copy of the source tree: each holds its files where they
// belong, lintian finds no error, and a purge leaves nothing of them behind.
#include "package/package_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string SOURCE = SYNTH_SOURCE_DIR;

// The lines of the text that start with the prefix, each ended by a newline.
std::string lines_starting(const std::string& text, const std::string& prefix) {
    std::string found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) found += line + "\n";
    }
    return found;
}

// Runs the shell script with $0, $1, ... set to the arguments.
RunResult shell(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"sh", "-c", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
}

std::string host_architecture() {
    const std::string line = run_program({"dpkg", "--print-architecture"}).out;
    return line.substr(0, line.find('\n'));
}

// The .deb of the package at the version among those built in the directory.
std::string deb(const TempDir& dir, const std::string& version, const std::string& package) {
    return dir.file(package + "_" + version + "_" + (package == "synth" ? host_architecture() : "all") + ".deb");
}

// One test, as one build serves every check and a build takes a while.
TEST(Package, BuildsWithEveryFileInPlaceNoLintianErrorAndPurgesClean) {
    const std::string missing = missing_command({"git", "dpkg-buildpackage", "dpkg-deb", "dh", "lintian", "cmake"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    if (run_program({"git", "-C", SOURCE, "rev-parse", "--git-dir"}).status != 0) {
        GTEST_SKIP() << "the source tree is not a git checkout";
    }
    TempDir dir;
    // The files git tracks or would take, as they are in the work tree, without the build
    // directories and outputs that it ignores.
    const RunResult copied = shell("mkdir \"$0/src\" && cd \"$1\" && git ls-files -z --cached --others "
                                   "--exclude-standard | tar --null -T - -cf - | tar -x -C \"$0/src\"",
                                   {dir.path(), SOURCE});
    ASSERT_EQ(copied.status, 0) << copied.err;
    const RunResult build_depends = shell("cd \"$0/src\" && dpkg-checkbuilddeps", {dir.path()});
    if (build_depends.status != 0) GTEST_SKIP() << build_depends.err;
    const RunResult changelog = shell("cd \"$0/src\" && dpkg-parsechangelog -S Version", {dir.path()});
    ASSERT_EQ(changelog.status, 0) << changelog.err;
    const std::string version = changelog.out.substr(0, changelog.out.find('\n'));
    const std::string jobs = std::to_string(std::max(2u, std::thread::hardware_concurrency()));
    const RunResult built = shell("cd \"$0/src\" && DEB_BUILD_OPTIONS=\"nocheck parallel=$1\" "
                                  "dpkg-buildpackage -b -us -uc >\"$0/build.log\" 2>&1",
                                  {dir.path(), jobs});
    ASSERT_EQ(built.status, 0) << read_file(dir.file("build.log"));

    const auto contents = [&](const std::string& package) {
        return shell("dpkg-deb --fsys-tarfile \"$0\" | tar -t | grep -v '/$' | sort", {deb(dir, version, package)}).out;
    };
    const auto extract = [&](const std::string& package, const std::string& path) {
        return shell("dpkg-deb --fsys-tarfile \"$0\" | tar -xO \"$1\"", {deb(dir, version, package), path}).out;
    };
    const auto field = [&](const std::string& package, const std::string& name) {
        return run_program({"dpkg-deb", "-f", deb(dir, version, package), name}).out;
    };
    {
        SCOPED_TRACE("contents");
        const bool text2pho_program = std::filesystem::exists(dir.file("src/build-deb/text2pho"));
        std::string synth = "./usr/bin/synth\n./usr/bin/text2pho\n./usr/bin/voicebuilder\n"
                            "./usr/share/doc/synth/README.md.gz\n./usr/share/doc/synth/changelog.gz\n"
                            "./usr/share/doc/synth/copyright\n./usr/share/lintian/overrides/synth\n./usr/share/man/man1/synth.1.gz\n";
        if (std::filesystem::exists(SOURCE + "/text2pho.1")) synth += "./usr/share/man/man1/text2pho.1.gz\n";
        synth += "./usr/share/man/man1/voicebuilder.1.gz\n";
        if (!text2pho_program) synth += "./usr/share/synth/text2pho\n";  // the Festival script that bin/text2pho starts
        synth += "./usr/share/synth/text2pho.scm\n";
        EXPECT_EQ(contents("synth"), synth);
        EXPECT_EQ(contents("synth-voice-kal16"),
                  "./usr/share/doc/synth-voice-kal16/changelog.gz\n./usr/share/doc/synth-voice-kal16/copyright\n"
                  "./usr/share/synth/voices/NOTICE\n./usr/share/synth/voices/kal16.db\n");
        EXPECT_EQ(contents("speech-dispatcher-synth"),
                  "./etc/speech-dispatcher/modules/synth.conf\n./usr/lib/speech-dispatcher-modules/sd_synth\n"
                  "./usr/libexec/synth/speak\n"
                  "./usr/share/doc/speech-dispatcher-synth/changelog.gz\n"
                  "./usr/share/doc/speech-dispatcher-synth/copyright\n");

        // The voice is the bundled one, byte for byte; the module calls the installed script.
        EXPECT_EQ(extract("synth-voice-kal16", "./usr/share/synth/voices/kal16.db"), read_file(SOURCE + "/voices/kal16.db"));
        const std::string module = extract("speech-dispatcher-synth", "./etc/speech-dispatcher/modules/synth.conf");
        EXPECT_NE(module.find("| /usr/libexec/synth/speak $RATE $PITCH $VOLUME $PLAY_COMMAND\""), std::string::npos)
            << module;
        EXPECT_EQ(run_program({"dpkg-deb", "-I", deb(dir, version, "speech-dispatcher-synth"), "conffiles"}).out,
                  "/etc/speech-dispatcher/modules/synth.conf\n");

        // The libraries come from the shared library dependencies, the rest as declared.
        EXPECT_NE(field("synth", "Depends").find("libc6"), std::string::npos) << field("synth", "Depends");
        if (text2pho_program) {
            EXPECT_NE(field("synth", "Depends").find("libflite1"), std::string::npos) << field("synth", "Depends");
        }
        EXPECT_NE(field("synth", "Suggests").find("festival"), std::string::npos);
        EXPECT_EQ(field("speech-dispatcher-synth", "Depends"),
                  "synth (>= " + version + "), synth-voice-kal16 (= " + version + "), speech-dispatcher (>= 0.11)\n");
    }
    {
        SCOPED_TRACE("lintian");
        const RunResult checked =
            run_program({"lintian", "--no-tag-display-limit", dir.file("synth_" + version + "_" + host_architecture() + ".changes")});
        EXPECT_EQ(lines_starting(checked.out, "E: "), "") << checked.out << checked.err;
        // What lintian cannot read at all, an override of an unknown tag say, it reports on standard error.
        EXPECT_EQ(lines_starting(checked.err, "E: "), "") << checked.err;
    }
    {
        SCOPED_TRACE("purge");
        // dpkg with a root of its own: an empty database, and none of the dependencies there.
        const std::string root = dir.file("root");
        ASSERT_EQ(shell("mkdir -p \"$0/var/lib/dpkg/updates\" \"$0/var/lib/dpkg/info\" && : > \"$0/var/lib/dpkg/status\"",
                        {root})
                      .status,
                  0);
        const auto dpkg = [&](const std::string& action, const std::vector<std::string>& packages) {
            std::vector<std::string> argv{"dpkg", "--root=" + root, "--log=/dev/null", "--force-depends", "--force-not-root",
                                          action};
            argv.insert(argv.end(), packages.begin(), packages.end());
            return run_program(argv);
        };
        const std::vector<std::string> packages{"synth", "synth-voice-kal16", "speech-dispatcher-synth"};
        std::vector<std::string> debs;
        for (const std::string& package : packages) debs.push_back(deb(dir, version, package));
        const RunResult installed = dpkg("--install", debs);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        const auto files = [&] {
            return shell("cd \"$0\" && find . -path ./var/lib/dpkg -prune -o -print | sort", {root}).out;
        };
        EXPECT_NE(files().find("./etc/speech-dispatcher/modules/synth.conf\n"), std::string::npos) << files();
        EXPECT_NE(files().find("./usr/share/synth/voices/kal16.db\n"), std::string::npos) << files();
        const RunResult purged = dpkg("--purge", packages);
        ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
        EXPECT_EQ(files(), ".\n./var\n./var/lib\n");
    }
}

}  // namespace
