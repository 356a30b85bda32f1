// The Debian packages, built from a copy of the source tree: each holds its files where they
// belong, lintian finds no error or warning, and a purge leaves nothing of them behind. As root,
// the library's packages, the voices and the speech-dispatcher module are also installed into the
// system, where the example builds against them through pkg-config alone and speaks as the
// installed synth does, every voice speaks its language through the installed programs, and the
// module finds the packaged library and voices by itself.
#include "package/package_support.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The first line of the text, without its newline.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string host_architecture() { return first_line(run_program({"dpkg", "--print-architecture"}).out); }

// The .deb of the package at the version among those built in the directory.
std::string deb(const TempDir& dir, const std::string& version, const std::string& package) {
    const bool any = package == "synth" || package == "libsynth0" || package == "libsynth-dev" ||
                     package == "speech-dispatcher-synth";
    return dir.file(package + "_" + version + "_" + (any ? host_architecture() : "all") + ".deb");
}


// The packages that a Depends field names, with their versions, one a line and sorted, leaving out
// those of the C and C++ runtimes (their versions are the build system's).
std::string depended_on(const std::string& field) {
    std::vector<std::string> packages;
    std::istringstream entries(field.substr(0, field.find('\n')));
    for (std::string entry; std::getline(entries, entry, ',');) {
        entry.erase(0, entry.find_first_not_of(' '));
        const std::string name = entry.substr(0, entry.find(' '));
        if (name != "libc6" && name != "libgcc-s1" && name != "libstdc++6") packages.push_back(entry);
    }
    std::sort(packages.begin(), packages.end());
    std::string listed;
    for (const std::string& package : packages) listed += package + "\n";
    return listed;
}


// A voice package as the voice builder's profiles make it: the voice's name in the voice
// directory (kal's is the bundled kal16, the others keep their Festival names), its package
// synth-voice-NAME with "_" as "-", and the Festival package it is converted from.
struct VoicePackage {
    std::string voice;
    std::string package;
    std::string festival;
};

// The value of the first "key = value" line of the text, or "".
std::string value_of(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) != 0) continue;
        const std::size_t equals = line.find_first_not_of(" \t", key.size());
        if (equals == std::string::npos || line[equals] != '=') continue;
        const std::size_t start = line.find_first_not_of(" \t", equals + 1);
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

std::vector<VoicePackage> voice_packages() {
    std::vector<std::string> profiles;
    for (const auto& entry : std::filesystem::directory_iterator(SOURCE + "/tools/voicebuilder/profiles")) {
        if (entry.path().extension() == ".profile") profiles.push_back(entry.path().string());
    }
    std::sort(profiles.begin(), profiles.end());
    std::vector<VoicePackage> voices;
    for (const std::string& profile : profiles) {
        const std::string text = read_file(profile);
        std::string name = value_of(text, "name");
        if (name == "kal_diphone") name = "kal16";
        std::string package = "synth-voice-" + name;
        std::replace(package.begin(), package.end(), '_', '-');
        voices.push_back({name, package, value_of(text, "package")});
    }
    return voices;
}

// "en" of "en-US".
std::string first_subtag(const std::string& language) { return language.substr(0, language.find('-')); }

// The description without its comments and its name line: what a voice and its coded kind share.
std::string described(const std::string& description) {
    std::string kept;
    std::istringstream lines(description);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(";", 0) != 0 && value_of(line, "name").empty()) kept += line + "\n";
    }
    return kept;
}

// The text with every run of white space and DEP-5's paragraph marks (" .") as one space.
std::string words_of(const std::string& text) {
    std::string words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (word != ".") words += word + " ";
    }
    return words;
}

// The grant of the first licence that a copyright file states, of those the voices come under.
std::string first_grant(const std::string& copyright) {
    const std::string words = words_of(copyright);
    std::string first;
    std::size_t at = std::string::npos;
    const std::string by = " as published by the Free Software Foundation";
    for (const std::string& grant : {"GNU General Public License" + by + ", either version 3",
                                     "GNU General Public License" + by + "; either version 2",
                                     "GNU Lesser General Public License" + by + "; either version 2",
                                     std::string("Permission is hereby granted")}) {
        const std::size_t found = words.find(grant);
        if (found < at) at = found, first = grant;
    }
    return first;
}

// The samples of a wav file with the 44-byte header that synth writes.
std::vector<int16_t> wav_samples(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// 10 log10 of the reference's energy over that of the difference, in dB.
double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& other) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < reference.size() && i < other.size(); ++i) {
        const double difference = static_cast<double>(reference[i]) - static_cast<double>(other[i]);
        signal += static_cast<double>(reference[i]) * static_cast<double>(reference[i]);
        noise += difference * difference;
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : INFINITY;
}

// Purges the packages from the system when it goes, so that a failed check leaves none installed.
struct SystemPackages {
    std::vector<std::string> packages;
    bool installed = false;
    RunResult purge() {
        std::vector<std::string> argv{"dpkg", "--purge"};
        argv.insert(argv.end(), packages.begin(), packages.end());
        installed = false;
        return run_program(argv);
    }
    ~SystemPackages() {
        if (installed) purge();
    }
};

// One test, as one build serves every check and a build takes a while. The packages are built by
// dpkg-buildpackage with the distribution's compiler and flags whichever build runs the test, so
// the Release build with g++ alone runs it: under the sanitizers or clang it would build the same.
TEST(Package, BuildsWithEveryFileInPlaceNoLintianErrorAndPurgesClean) {
#if SYNTH_SANITIZED
    GTEST_SKIP() << "the sanitizer builds leave the packages to the Release build";
#endif
    if (std::string(SYNTH_COMPILER).find("clang") != std::string::npos)
        GTEST_SKIP() << "the clang build leaves the packages to the g++ build (dpkg-buildpackage uses the same compiler)";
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
    const std::string version = first_line(changelog.out);
    const std::string multiarch = first_line(run_program({"dpkg-architecture", "-qDEB_HOST_MULTIARCH"}).out);
    const std::string libdir = "/usr/lib/" + multiarch;
    const std::string library_file = std::filesystem::path(SYNTH_LIBRARY).filename().string();  // libsynth.so.0.1.0
    const std::string jobs = std::to_string(std::max(2u, std::thread::hardware_concurrency()));
    const RunResult built = shell("cd \"$0/src\" && DEB_BUILD_OPTIONS=\"nocheck parallel=$1\" "
                                  "dpkg-buildpackage -b -us -uc >\"$0/build.log\" 2>&1",
                                  {dir.path(), jobs});
    ASSERT_EQ(built.status, 0) << read_file(dir.file("build.log"));
    // Built where the flite library is installed; the library then speaks text as well.
    const bool text2pho_program = std::filesystem::exists(dir.file("src/build-deb/text2pho"));

    const auto contents = [&](const std::string& package) {
        return shell("dpkg-deb --fsys-tarfile \"$0\" | tar -t | grep -v '/$' | LC_ALL=C sort", {deb(dir, version, package)}).out;
    };
    const auto extract = [&](const std::string& package, const std::string& path) {
        return shell("dpkg-deb --fsys-tarfile \"$0\" | tar -xO \"$1\"", {deb(dir, version, package), path}).out;
    };
    const auto field = [&](const std::string& package, const std::string& name) {
        return run_program({"dpkg-deb", "-f", deb(dir, version, package), name}).out;
    };
    const auto control_file = [&](const std::string& package, const std::string& name) {
        return run_program({"dpkg-deb", "-I", deb(dir, version, package), name}).out;
    };
    const auto links = [&](const std::string& package) {
        return shell("dpkg-deb -c \"$0\" | grep ' -> ' | sed 's|^.* \\./|./|'", {deb(dir, version, package)}).out;
    };
    {
        SCOPED_TRACE("contents");
        std::string synth = "./usr/bin/synth\n./usr/bin/text2pho\n./usr/bin/voicebuilder\n"
                            "./usr/share/doc/synth/README.md.gz\n./usr/share/doc/synth/changelog.gz\n"
                            "./usr/share/doc/synth/copyright\n./usr/share/lintian/overrides/synth\n./usr/share/man/man1/synth.1.gz\n";
        if (std::filesystem::exists(SOURCE + "/text2pho.1")) synth += "./usr/share/man/man1/text2pho.1.gz\n";
        synth += "./usr/share/man/man1/voicebuilder.1.gz\n";
        // The voice builder's profiles, so that -P NAME finds them.
        synth += shell("cd \"$0\"/tools/voicebuilder/profiles && ls *.profile | sed 's|^|./usr/share/synth/profiles/|'", {SOURCE}).out;
        if (!text2pho_program) synth += "./usr/share/synth/text2pho\n";  // the Festival script that bin/text2pho starts
        synth += "./usr/share/synth/text2pho.scm\n";
        EXPECT_EQ(contents("synth"), synth);
        // A package for every voice of the profiles, built from its Festival package: the raw
        // database, the coded one, each with its description, and the copyright file of the voice.
        for (const VoicePackage& v : voice_packages()) {
            SCOPED_TRACE(v.package);
            // Unpacked once: the packages are large, and each of their files is read.
            const std::string unpacked = dir.file("unpacked-" + v.package);
            const RunResult unpacking =
                shell("mkdir \"$0\" && dpkg-deb -x \"$1\" \"$0\"", {unpacked, deb(dir, version, v.package)});
            ASSERT_EQ(unpacking.status, 0) << unpacking.err;
            const auto packaged = [&](const std::string& path) { return read_file(unpacked + "/" + path); };
            const std::string voices = "./usr/share/synth/voices/";
            EXPECT_EQ(shell("cd \"$0\" && find . ! -type d | LC_ALL=C sort", {unpacked}).out,
                      "./usr/share/doc/" + v.package + "/changelog.gz\n./usr/share/doc/" + v.package + "/copyright\n" +
                          (v.voice == "kal16" ? voices + "NOTICE\n" : "") + voices + v.voice + ".db\n" + voices + v.voice +
                          ".voice\n" + voices + v.voice + "_coded.db\n" + voices + v.voice + "_coded.voice\n");
            EXPECT_EQ(field(v.package, "Architecture"), "all\n");
            EXPECT_EQ(field(v.package, "Built-Using"),
                      run_program({"dpkg-query", "-W", "-f", "${source:Package} (= ${source:Version})\n", v.festival}).out);
            // kal's conversion is the bundled voice, byte for byte.
            if (v.voice == "kal16") {
                EXPECT_EQ(packaged(voices + "kal16.db"), read_file(SOURCE + "/voices/kal16.db"));
                EXPECT_EQ(packaged(voices + "kal16.voice"), read_file(SOURCE + "/voices/kal16.voice"));
            }
            const std::size_t raw = packaged(voices + v.voice + ".db").size();
            const std::size_t coded = packaged(voices + v.voice + "_coded.db").size();
            EXPECT_GT(raw, 1000000u);
            EXPECT_LE(coded * 100, raw * 35) << "coded " << coded << " bytes, raw " << raw;
            const std::string description = packaged(voices + v.voice + ".voice");
            const std::string coded_description = packaged(voices + v.voice + "_coded.voice");
            EXPECT_EQ(value_of(description, "name"), v.voice);
            EXPECT_EQ(value_of(coded_description, "name"), v.voice + "_coded");
            EXPECT_NE(value_of(description, "language"), "");
            EXPECT_EQ(described(coded_description), described(description));
            // The licence is the one that the voice's own package states first, for the voice.
            const std::string copyright = packaged("./usr/share/doc/" + v.package + "/copyright");
            const std::string grant = first_grant(read_file("/usr/share/doc/" + v.festival + "/copyright"));
            EXPECT_NE(grant, "");
            EXPECT_NE(words_of(copyright).find(grant), std::string::npos) << grant << "\n" << copyright;
            EXPECT_NE(words_of(copyright).find("Debian package " + v.festival), std::string::npos) << copyright;
        }
        EXPECT_EQ(contents("speech-dispatcher-synth"),
                  "./etc/speech-dispatcher/modules/synth.conf\n./usr/lib/speech-dispatcher-modules/sd_synth\n"
                  "./usr/share/doc/speech-dispatcher-synth/changelog.gz\n"
                  "./usr/share/doc/speech-dispatcher-synth/copyright\n");

        // The module's configuration is the source tree's, byte for byte.
        EXPECT_EQ(extract("speech-dispatcher-synth", "./etc/speech-dispatcher/modules/synth.conf"),
                  read_file(SOURCE + "/speechd/synth-native.conf"));
        EXPECT_EQ(run_program({"dpkg-deb", "-I", deb(dir, version, "speech-dispatcher-synth"), "conffiles"}).out,
                  "/etc/speech-dispatcher/modules/synth.conf\n");
        // The module links the library and has no search path of its own: it loads the one of
        // libsynth0 from the multiarch directory.
        const RunResult module_unpacked = shell("mkdir \"$0/module\" && dpkg-deb -x \"$1\" \"$0/module\"",
                                                {dir.path(), deb(dir, version, "speech-dispatcher-synth")});
        ASSERT_EQ(module_unpacked.status, 0) << module_unpacked.err;
        const RunResult dynamic =
            run_program({"readelf", "-d", dir.file("module/usr/lib/speech-dispatcher-modules/sd_synth")});
        ASSERT_EQ(dynamic.status, 0) << dynamic.err;
        EXPECT_NE(dynamic.out.find("Shared library: [libsynth.so.0]"), std::string::npos) << dynamic.out;
        EXPECT_EQ(dynamic.out.find("(RUNPATH)"), std::string::npos) << dynamic.out;
        EXPECT_EQ(dynamic.out.find("(RPATH)"), std::string::npos) << dynamic.out;

        // The libraries come from the shared library dependencies, the rest as declared.
        EXPECT_NE(field("synth", "Depends").find("libc6"), std::string::npos) << field("synth", "Depends");
        if (text2pho_program) {
            EXPECT_NE(field("synth", "Depends").find("libflite1"), std::string::npos) << field("synth", "Depends");
        }
        EXPECT_NE(field("synth", "Suggests").find("festival"), std::string::npos);
        // The module speaks through the library with the voice: neither synth nor text2pho.
        EXPECT_EQ(depended_on(field("speech-dispatcher-synth", "Depends")),
                  "libsynth0 (>= 0.1.0)\nspeech-dispatcher (>= 0.11)\nsynth-voice-kal16 (= " + version + ")\n")
            << field("speech-dispatcher-synth", "Depends");
        EXPECT_NE(field("speech-dispatcher-synth", "Depends").find("libc6"), std::string::npos);
        EXPECT_EQ(field("speech-dispatcher-synth", "Multi-Arch"), "foreign\n");
    }
    {
        SCOPED_TRACE("library packages");
        const std::string lib = "." + libdir + "/";
        EXPECT_EQ(contents("libsynth0"), lib + "libsynth.so.0\n" + lib + library_file +
                                             "\n./usr/share/doc/libsynth0/changelog.gz\n./usr/share/doc/libsynth0/copyright\n"
                                             "./usr/share/lintian/overrides/libsynth0\n");
        EXPECT_EQ(links("libsynth0"), lib + "libsynth.so.0 -> " + library_file + "\n");
        EXPECT_EQ(contents("libsynth-dev"), "./usr/include/synth/synth.h\n" + lib + "libsynth.so\n" + lib +
                                                "pkgconfig/synth.pc\n./usr/share/doc/libsynth-dev/changelog.gz\n"
                                                "./usr/share/doc/libsynth-dev/copyright\n");
        EXPECT_EQ(links("libsynth-dev"), lib + "libsynth.so -> libsynth.so.0\n");
        EXPECT_EQ(extract("libsynth-dev", "./usr/include/synth/synth.h"), read_file(SOURCE + "/include/synth/synth.h"));
        const std::string pc = extract("libsynth-dev", lib + "pkgconfig/synth.pc");
        EXPECT_NE(pc.find("\nlibdir=${prefix}/lib/" + multiarch + "\n"), std::string::npos) << pc;

        for (const char* package : {"libsynth0", "libsynth-dev"}) {
            SCOPED_TRACE(package);
            EXPECT_EQ(field(package, "Multi-Arch"), "same\n");
        }
        EXPECT_EQ(field("libsynth0", "Section"), "libs\n");
        EXPECT_EQ(field("libsynth-dev", "Section"), "libdevel\n");
        EXPECT_NE(field("libsynth0", "Depends").find("libc6"), std::string::npos) << field("libsynth0", "Depends");
        if (text2pho_program) {
            EXPECT_NE(field("libsynth0", "Depends").find("libflite1"), std::string::npos) << field("libsynth0", "Depends");
        }
        EXPECT_EQ(field("libsynth-dev", "Depends"), "libsynth0 (= " + version + ")\n");

        // The symbols file names exactly what the packaged library exports, so that programs built
        // against it depend on the version that brought the calls they make.
        const std::string symbols = control_file("libsynth0", "symbols");
        EXPECT_EQ(first_line(symbols), "libsynth.so.0 libsynth0 #MINVER#");
        const RunResult unpacked =
            shell("mkdir \"$0/lib0\" && dpkg-deb -x \"$1\" \"$0/lib0\"", {dir.path(), deb(dir, version, "libsynth0")});
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
        const RunResult exported = shell("nm -D --defined-only \"$0\" | awk '{ if ($2 == \"A\") print $3 \"@\" $3; "
                                         "else { sub(\"@@\", \"@\", $3); print $3 } }' | LC_ALL=C sort",
                                         {dir.file("lib0" + libdir + "/" + library_file)});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_NE(exported.out, "");
        EXPECT_EQ(shell("printf '%s' \"$0\" | awk '/^ / { print $1 }' | LC_ALL=C sort", {symbols}).out, exported.out);
        EXPECT_NE(control_file("libsynth0", "triggers").find("activate-noawait ldconfig"), std::string::npos);
    }
    {
        SCOPED_TRACE("lintian");
        const RunResult checked =
            run_program({"lintian", "--no-tag-display-limit", dir.file("synth_" + version + "_" + host_architecture() + ".changes")});
        EXPECT_EQ(lines_starting(checked.out, "E: "), "") << checked.out << checked.err;
        EXPECT_EQ(lines_starting(checked.out, "W: "), "") << checked.out << checked.err;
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
        std::vector<std::string> packages{"synth", "speech-dispatcher-synth", "libsynth0", "libsynth-dev"};
        for (const VoicePackage& v : voice_packages()) packages.push_back(v.package);
        std::vector<std::string> debs;
        for (const std::string& package : packages) debs.push_back(deb(dir, version, package));
        const RunResult installed = dpkg("--install", debs);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        const auto files = [&] {
            return shell("cd \"$0\" && find . -path ./var/lib/dpkg -prune -o -print | sort", {root}).out;
        };
        EXPECT_NE(files().find("./etc/speech-dispatcher/modules/synth.conf\n"), std::string::npos) << files();
        for (const VoicePackage& v : voice_packages()) {
            EXPECT_NE(files().find("./usr/share/synth/voices/" + v.voice + "_coded.db\n"), std::string::npos) << files();
        }
        EXPECT_NE(files().find("." + libdir + "/pkgconfig/synth.pc\n"), std::string::npos) << files();
        const RunResult purged = dpkg("--purge", packages);
        ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
        EXPECT_EQ(files(), ".\n./var\n./var/lib\n");
    }
    {
        SCOPED_TRACE("system");
        // Last, as it may skip: the checks above have all been made by then.
        if (geteuid() != 0) GTEST_SKIP() << "not root: the library's packages are not installed into the system";
        const std::string tools = missing_command({"apt-get", "cc", "pkg-config", "ldconfig", "ldd", "dpkg-shlibdeps"});
        if (!tools.empty()) GTEST_SKIP() << tools << " is not installed";
        SystemPackages system{{"libsynth-dev", "libsynth0", "synth", "speech-dispatcher-synth"}};
        for (const VoicePackage& v : voice_packages()) system.packages.push_back(v.package);
        // Never over what the system has of its own: an install of these, by dpkg or by make.
        std::vector<std::string> query{"sh", "-c", "dpkg-query -W -f '${db:Status-Status} ${Package}\\n' \"$@\" 2>/dev/null "
                                                   "| grep -v '^not-installed '", "query"};
        query.insert(query.end(), system.packages.begin(), system.packages.end());
        const std::string present = run_program(query).out;
        if (!present.empty()) GTEST_SKIP() << "the system has these installed already (dpkg --purge them):\n" << present;
        const std::string module = "/usr/lib/speech-dispatcher-modules/sd_synth";
        const std::string module_conf = "/etc/speech-dispatcher/modules/synth.conf";
        for (const std::string& path : {std::string("/usr/include/synth"), std::string("/usr/share/synth"),
                                        libdir + "/libsynth.so.0", libdir + "/pkgconfig/synth.pc", module, module_conf}) {
            if (std::filesystem::exists(std::filesystem::symlink_status(path))) GTEST_SKIP() << path << " exists already";
        }

        // apt, which brings any dependency that the system lacks.
        std::vector<std::string> install{"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-q",
                                         "--no-install-recommends"};
        for (const std::string& package : system.packages) install.push_back(deb(dir, version, package));
        system.installed = true;
        const RunResult installed = run_program(install);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        std::vector<std::string> list{"dpkg", "-L"};
        list.insert(list.end(), system.packages.begin(), system.packages.end());
        const RunResult listed = run_program(list);
        ASSERT_EQ(listed.status, 0) << listed.err;

        // Nothing of the source tree or of the environment: what the system's tools find.
        const std::string clean = "env -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_SYSROOT_DIR -u LIBRARY_PATH "
                                  "-u CPATH -u C_INCLUDE_PATH -u LD_LIBRARY_PATH ";
        // The loader's cache has it (/lib or /usr/lib: the same directory on a merged /usr).
        const std::string packaged = real_path(libdir + "/" + library_file);
        ASSERT_NE(packaged, "");
        const std::string cache = run_program({"ldconfig", "-p"}).out;
        EXPECT_EQ(real_path(library_path_in(cache, "libsynth.so.0")), packaged) << cache;
        EXPECT_EQ(shell(clean + "pkg-config --variable=libdir synth", {}).out, libdir + "\n");
        const RunResult compiled =
            shell("cd \"$0\" && " + clean + "sh -c 'cc examples/speak.c $(pkg-config --cflags --libs synth) -o \"$0\"' \"$1\"",
                  {dir.file("src"), dir.file("speak")});
        ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
        const std::string loaded = shell(clean + "ldd \"$0\"", {dir.file("speak")}).out;
        EXPECT_EQ(real_path(library_path_in(loaded, "libsynth.so.0")), packaged) << loaded;

        // The module, started as speech-dispatcher starts it, loads the packaged library and finds
        // the packaged voices by themselves: those that the library's English front end speaks.
        const std::string module_loaded = shell(clean + "ldd \"$0\"", {module}).out;
        EXPECT_EQ(real_path(library_path_in(module_loaded, "libsynth.so.0")), packaged) << module_loaded;
        const RunResult answered = run_program({"env", "-u", "LD_LIBRARY_PATH", "timeout", "20", module, module_conf},
                                               "INIT\nLIST VOICES\nQUIT\n");
        EXPECT_EQ(answered.status, 0) << answered.err;
        const std::string loaded_answer = "299-sd_synth: voice kal16 loaded\n299 OK LOADED SUCCESSFULLY\n";
        const std::string listed_answer = "200 OK VOICE LIST SENT\n210 OK QUIT\n";
        ASSERT_EQ(answered.out.rfind(loaded_answer, 0), 0u) << answered.out << answered.err;
        ASSERT_GE(answered.out.size(), loaded_answer.size() + listed_answer.size()) << answered.out;
        ASSERT_EQ(answered.out.substr(answered.out.size() - listed_answer.size()), listed_answer) << answered.out;
        // Each voice it lists is a packaged one, with the language of its description; the English
        // voices, which the library always speaks, are there raw and coded, the default first.
        std::vector<std::string> voices_listed;
        std::istringstream voice_lines(answered.out.substr(
            loaded_answer.size(), answered.out.size() - loaded_answer.size() - listed_answer.size()));
        for (std::string line; std::getline(voice_lines, line);) {
            SCOPED_TRACE(line);
            const std::size_t tab = line.find('\t');
            ASSERT_EQ(line.rfind("200-", 0), 0u);
            ASSERT_NE(tab, std::string::npos);
            const std::string name = line.substr(4, tab - 4);
            const std::string description = read_file("/usr/share/synth/voices/" + name + ".voice");
            EXPECT_EQ(line, "200-" + name + "\t" + first_subtag(value_of(description, "language")) + "\tnone");
            voices_listed.push_back(name);
        }
        ASSERT_GE(voices_listed.size(), 2u) << answered.out;
        EXPECT_EQ(voices_listed[0], "kal16");
        EXPECT_NE(std::find(voices_listed.begin(), voices_listed.end(), "kal16_coded"), voices_listed.end()) << answered.out;

        // The example speaks the text as the installed programs do, text2pho into synth, and
        // names its words in order.
        if (text2pho_program) {
            const std::string voice = "/usr/share/synth/voices/kal16.db";
            const std::string text = "Welcome to synth, spoken by its library.";
            const RunResult spoken =
                shell(clean + "\"$0\" \"$1\" \"$2\" \"$3\"", {dir.file("speak"), voice, text, dir.file("example.wav")});
            EXPECT_EQ(spoken.status, 0) << spoken.out << spoken.err;
            const RunResult program = shell(
                clean + "bash -o pipefail -c '/usr/bin/text2pho \"$0\" | /usr/bin/synth \"$1\" - \"$2\"' \"$0\" \"$1\" \"$2\"",
                {text, voice, dir.file("program.wav")});
            EXPECT_EQ(program.status, 0) << program.err;
            EXPECT_GT(read_file(dir.file("program.wav")).size(), 44u + 16000u);  // a wav header and more than half a second
            const RunResult compared = run_program({"cmp", dir.file("example.wav"), dir.file("program.wav")});
            EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
            std::istringstream lines(spoken.out);
            std::string words;
            for (std::string sample, word; lines >> sample >> word;) words += word + " ";
            EXPECT_EQ(words, text + " ") << spoken.out;

            // Every voice speaks a sentence of its language through the installed programs, the
            // front end that its description names (text2pho --voice), raw and coded: the coded
            // kind on the same time line, close to the raw one.
            const struct {
                const char* language;  // the first subtag of the description's
                const char* sentence;
            } sentences[] = {
                {"en", "The packaged voice reads this sentence aloud."},
                {"cs", "Vlak do Prahy odjíždí v osm hodin ráno."},
                {"fi", "Juna lähtee Helsinkiin kahdeksalta aamulla."},
                {"it", "Il treno per Roma parte alle otto del mattino."},
            };
            for (const VoicePackage& v : voice_packages()) {
                SCOPED_TRACE(v.voice);
                const std::string description = read_file("/usr/share/synth/voices/" + v.voice + ".voice");
                const std::string language = first_subtag(value_of(description, "language"));
                const char* sentence = nullptr;
                for (const auto& c : sentences)
                    if (language == c.language) sentence = c.sentence;
                if (sentence == nullptr) {
                    ADD_FAILURE() << "no sentence for the language " << language;
                    continue;
                }
                std::vector<int16_t> raw;
                for (const std::string& name : {v.voice, v.voice + "_coded"}) {
                    const std::string out = dir.file(name + ".wav");
                    const RunResult said = shell(clean + "bash -o pipefail -c '/usr/bin/text2pho --voice \"$0\" \"$1\" | "
                                                         "/usr/bin/synth \"$2\" - \"$3\"' \"$0\" \"$1\" \"$2\" \"$3\"",
                                                 {value_of(description, "festival_voice"), sentence,
                                                  "/usr/share/synth/voices/" + name + ".db", out});
                    EXPECT_EQ(said.status, 0) << name << ": " << said.err;
                    EXPECT_EQ(said.err, "") << name;
                    const std::string wav = read_file(out);
                    const std::vector<int16_t> samples = wav_samples(wav);
                    if (raw.empty()) {
                        raw = samples;
                        uint32_t rate = 0;
                        if (wav.size() >= 28) std::memcpy(&rate, wav.data() + 24, 4);
                        EXPECT_GT(samples.size(), rate) << "under a second of speech";
                    } else {
                        EXPECT_EQ(samples.size(), raw.size());
                        EXPECT_GT(snr_db(raw, samples), 15.0);  // 22 to 35 dB measured; a decoder gone wrong is near 0
                    }
                }
            }
        }

        // The symbols file serves programs built against the library: 0.1.0 brought every call
        // that speak.c makes.
        const RunResult depends = shell("cd \"$0\" && dpkg-shlibdeps -O \"$1\"", {dir.file("src"), dir.file("speak")});
        EXPECT_EQ(depends.status, 0) << depends.err;
        EXPECT_NE(depends.out.find("libsynth0 (>= 0.1.0)"), std::string::npos) << depends.out << depends.err;

        // Every file of the packages goes, and every directory of synth's own.
        std::vector<std::string> owned;
        std::istringstream paths(listed.out);
        for (std::string path; std::getline(paths, path);) {
            if (!std::filesystem::is_directory(path) || path.find("synth") != std::string::npos) owned.push_back(path);
        }
        EXPECT_NE(std::find(owned.begin(), owned.end(), libdir + "/pkgconfig/synth.pc"), owned.end()) << listed.out;
        const RunResult purged = system.purge();
        ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
        for (const std::string& path : owned) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
        }
        EXPECT_EQ(run_program(query).out, "");
        EXPECT_EQ(library_path_in(run_program({"ldconfig", "-p"}).out, "libsynth.so.0"), "");
        if (!text2pho_program) GTEST_SKIP() << "built without the text front end: the example spoke nothing";
    }
}

}  // namespace
