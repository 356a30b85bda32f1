// The command line, through the built binary: banner, usage, option errors and their statuses,
// option values and initialization files as the run sees them.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbwriter/dbwriter.h"
#include "support/support.h"

namespace {

// The usage text is kept in two parts because the program's own path stands between them.
const std::string USAGE_BEFORE_NAME = "\n USAGE: ";
const std::string USAGE_AFTER_NAME =
    " [COMMAND LINE OPTIONS] database pho_file+ output_file\n\n"
    "A - instead of pho_file or output_file means stdin or stdout\n"
    "Extension of output_file ( raw, au, wav, aiff ) tells the wanted audio format\n\n"
    "Options can be any of the following:\n"
    "-i    = display the database information if any\n"
    "-e    = IGNORE fatal errors on unkown diphone\n"
    "-c CC = set COMMENT char (escape sequence in pho files)\n"
    "-F FC = set FLUSH command name\n"
    "-v VR = VOLUME ratio, float ratio applied to ouput samples\n"
    "-f FR = FREQ ratio, float ratio applied to pitch points\n"
    "-t TR = TIME ratio, float ratio applied to phone durations\n"
    "-l VF = VOICE freq, target freq for voice quality\n"
    "-R RL = Phoneme RENAME list of the form a A b B ...\n"
    "-C CL = Phoneme CLONE list of the form a A b B ...\n\n"
    "-I IF = Initialization file containing one command per line\n"
    "        CLONE, RENAME, VOICE, TIME, FREQ, VOLUME, FLUSH, COMMENT,\n"
    "        and IGNORE are available\n\n";
// Built after the two parts it joins, which is certain only because all three are defined in this
// order in the same file.
const std::string USAGE = USAGE_BEFORE_NAME + SYNTH_BINARY + USAGE_AFTER_NAME;

// Files for a complete run: a database holding only the silence diphone, with one information
// string, and a phonetic file of silence, which no rename or clone list in these tests touches.
const TempDir& fixture_dir() {
    // Both statics last for the whole process: the files are written at the first call and shared
    // by every test after it, then the directory goes when the program ends.
    static TempDir dir;
    static bool written = false;
    if (!written) {
        dbwriter::Description db;
        dbwriter::DiphoneEntry silence;
        silence.left = silence.right = "_";
        silence.codes = {0, 0};
        db.diphones.push_back(silence);
        db.info = {"fixture"};
        // A final NUL would add an empty second string to the list; without it the database holds
        // just this one.
        db.info_last_without_nul = true;
        dbwriter::write_database(dir.file("db"), db);
        dir.write("in.pho", "_ 100\n");
        written = true;
    }
    return dir;
}

std::string fixture(const char* name) { return fixture_dir().file(name); }

// The positional arguments of a complete command line; the options before them are what is tested.
std::vector<std::string> with_files(std::vector<std::string> options) {
    // Order matters here: database, phonetic file, output. They have to come after the options,
    // because option reading stops at the database. Every complete run writes the same out.wav.
    for (const char* name : {"db", "in.pho", "out.wav"}) options.push_back(fixture(name));
    return options;
}

struct Expected {
    int status;
    std::string out;
    std::string err;
};

// Compares both streams whole, so an expected empty string also means that nothing may be printed
// there. The checks do not stop at the first mismatch, which leaves all three results visible on a
// failure.
void expect_run(const std::vector<std::string>& args, const Expected& expected) {
    RunResult result = run(args);
    EXPECT_EQ(result.status, expected.status);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, expected.err);
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    Expected expected;
};

// A failing case does not end the loop; the trace gives its name in the report.
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_run(c.args, c.expected);
    }
}

}  // namespace

TEST(CommandLine, NoArgumentPrintsTheBanner) {
    RunResult result = run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string first = "\n KORVIA 3.01h - speech synthesizer\n";
    const std::string hint = "\n\n For help type : korvia -h\n";
    // Guards the subtraction below: sizes are unsigned, so an output shorter than both texts would
    // wrap around to a huge length.
    ASSERT_GT(result.out.size(), first.size() + hint.size());
    EXPECT_EQ(result.out.substr(0, first.size()), first);
    EXPECT_EQ(result.out.substr(result.out.size() - hint.size()), hint);
    const std::string notice = result.out.substr(first.size(), result.out.size() - first.size() - hint.size());
    EXPECT_NE(notice.find("the synth developers"), std::string::npos);
    EXPECT_NE(notice.find("WARRANTY"), std::string::npos);
    std::istringstream lines(notice);
    // An empty line fails as well, since its first character reads as an empty string rather than
    // a space.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.substr(0, 1), " ") << line;

    // Run in an empty directory, it leaves the directory empty.
    TempDir dir;
    // The binary arrives as $0 and the directory as $1, which spares both from quoting inside the
    // script. The cd comes first, so a relative path to the binary would no longer resolve.
    RunResult there = run_program({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\"", SYNTH_BINARY, dir.path()});
    EXPECT_EQ(there.out, result.out);
    // The -A makes hidden files count too.
    EXPECT_EQ(run_program({"ls", "-A", dir.path()}).out, "");
}

TEST(CommandLine, UsageAndOptionErrors) {
    const std::string x_error = "Error, option x not recognized, try -h for help\n";
    // Options are handled strictly from left to right, and the first -h or error ends the run: -v
    // 2 -h -x gives the usage, -v 0 -h the ratio error. An option that lacks its argument is
    // reported like an unknown one. These errors go to stdout with status 1, too few arguments to
    // stderr with 252. After the database even -h is a file name.
    expect_cases({
        {"-h", {"-h"}, {0, USAGE, ""}},
        {"-s and -h, unlisted, are accepted", {"-s", "-h"}, {0, USAGE, ""}},
        {"letters share one dash", {"-sieh", "-x"}, {0, USAGE, ""}},
        {"nothing after -h is looked at", {"-v", "2", "-h", "-x", "-v", "0"}, {0, USAGE, ""}},
        {"-x", {"-x"}, {1, x_error, ""}},
        {"nothing after -x is looked at", {"-x", "-h"}, {1, x_error, ""}},
        {"the user's own byte", {"-\xE9", "db"}, {1, "Error, option \xE9 not recognized, try -h for help\n", ""}},
        {"-% is data", {"-%"}, {1, "Error, option % not recognized, try -h for help\n", ""}},
        {"missing argument", {"-e", "-v"}, {1, "Error, option v not recognized, try -h for help\n", ""}},
        {"-e alone", {"-e"}, {252, "", "Not enough arguments, try -h for help\n"}},
        {"-- ends the options", {"-e", "--"}, {252, "", "Not enough arguments, try -h for help\n"}},
        {"options end at the database", {fixture("db"), "-h", "-x"}, {216, "", "Error with -h input file !\n"}},
        {"values are tested before -h", {"-v", "0", "-h"}, {1, "Error in the format of the volume ratio : 0\n", ""}},
    });
}

TEST(CommandLine, EveryOptionOfACompleteLineIsAccepted) {
    // Only the first case has -i, so only it prints the information string. Text after a number is
    // ignored, as in 1.5x and 16000Hz. A dash stands for stdin or stdout among the later
    // arguments, but as the database it is looked up as a file name.
    expect_cases({
        {"separate arguments",
         with_files({"-i", "-e", "-s", "-c", ";", "-F", "sync", "-v", "2", "-t", "0.5", "-f", "1.2", "-l", "16000",
                     "-R", "a b", "-C", "c d"}),
         {0, "\nfixture\n", ""}},
        {"attached arguments", with_files({"-v2", "-t0.5", "-f1.5x", "-l16000Hz", "-Ra b", "-c#"}), {0, "", ""}},
        {"a dash as the database ends the options", {"-", "-", "-"}, {216, "", "FATAL ERROR : cannot find file - !\n"}},
    });
}

TEST(CommandLine, RatioAndVoiceRefusals) {
    const std::string voice_format = "Error in the format of the Voice ratio : ";
    const std::string voice_range = "The Voice ratio is a sampling frequency : ";
    // Ratios must be finite and above zero: 1e-50 is too small for a float and 0x reads as 0, so
    // both are refused. Their messages go to stdout, those for -l to stderr. The voice frequency
    // may be 1000 to 48000, both ends included. 65536, whose low sixteen bits are zero, gets the
    // format message of 0 and not the range message of 48001.
    expect_cases({
        {"-v abc", with_files({"-v", "abc"}), {1, "Error in the format of the volume ratio : abc\n", ""}},
        {"-v -2", with_files({"-v", "-2"}), {1, "Error in the format of the volume ratio : -2\n", ""}},
        {"-t 1e-50", with_files({"-t", "1e-50"}), {1, "Error in the format of the time ratio : 1e-50\n", ""}},
        {"-f 0x", with_files({"-f", "0x"}), {1, "Error in the format of the frequency ratio : 0x\n", ""}},
        {"-t nan", with_files({"-t", "nan"}), {1, "Error in the format of the time ratio : nan\n", ""}},
        {"-f inf", with_files({"-f", "inf"}), {1, "Error in the format of the frequency ratio : inf\n", ""}},
        {"-f 1.5x", with_files({"-f", "1.5x"}), {0, "", ""}},
        {"-l 1000", with_files({"-l", "1000"}), {0, "", ""}},
        {"-l 48000", with_files({"-l", "48000"}), {0, "", ""}},
        {"-l 999", with_files({"-l", "999"}), {1, "", voice_range + "999\n"}},
        {"-l 48001", with_files({"-l", "48001"}), {1, "", voice_range + "48001\n"}},
        {"-l 0", with_files({"-l", "0"}), {1, "", voice_format + "0\n"}},
        {"-l abc", with_files({"-l", "abc"}), {1, "", voice_format + "abc\n"}},
        {"-l 65536", with_files({"-l", "65536"}), {1, "", voice_format + "65536\n"}},
    });
}

TEST(CommandLine, RenameAndCloneLists) {
    // A repeated source is fatal for -R, even across two options, as they fill one map, but not
    // for -C. An unpaired last name only causes a warning and the run completes. Line breaks
    // separate names like spaces do, so the last list holds three names and %x is left over; the
    // percent signs must come out as plain text.
    expect_cases({
        {"-R refuses a repeat", with_files({"-R", "a b a c"}), {255, "", "Can't map a to c. Already mapped to b\n"}},
        {"-R across options", with_files({"-R", "a b", "-R", "x y a c"}),
         {255, "", "Can't map a to c. Already mapped to b\n"}},
        {"-C accepts repeats", with_files({"-C", "a b a c", "-C", "a d"}), {0, "", ""}},
        {"-R odd list", with_files({"-R", "a b c"}), {0, "", "Wrong renaming list at c\n"}},
        {"-C odd list", with_files({"-C", "\n%s  %n\n\n%x"}), {0, "", "Wrong renaming list at %x\n"}},
    });
}

TEST(CommandLine, InitFilesTakeEffectWhereTheyStand) {
    TempDir dir;
    const std::string rename = dir.write("rename.ini", "RENAME a b\n");
    const std::string clone = dir.write("clone.ini", "CLONE a b\n");
    const std::string clones = dir.write("clones.ini", "CLONE a b\nCLONE a c\n");
    // The command is recognized by its first letters alone: the line counts as TIME with the value
    // STAMP, which is no number. That makes it a handy sign that a file was really read.
    const std::string stamp = dir.write("stamp.ini", "TIMESTAMP\n");
    const std::string map_error = "Can't map a to c. Already mapped to b\n";
    // Files and options add to the same maps, in the order they stand on the command line. How
    // repeats are treated depends on where the later pair comes from, and is reversed between the
    // two: -R refuses them and a RENAME line accepts them, while -C accepts them and a CLONE line
    // refuses them.
    expect_cases({
        {"TIMESTAMP", with_files({"-I", stamp}), {1, "Error in the format of the time ratio : STAMP\n", ""}},
        {"-I before -h is read", {"-I", stamp, "-h"}, {1, "Error in the format of the time ratio : STAMP\n", ""}},
        {"-I after -h is not", {"-h", "-I", stamp}, {0, USAGE, ""}},
        {"-R after the file sees its pair", with_files({"-I", rename, "-R", "a c"}), {255, "", map_error}},
        {"a RENAME line accepts repeats", with_files({"-R", "a c", "-I", rename, "-I", rename}), {0, "", ""}},
        {"two CLONE lines", with_files({"-I", clones}), {255, "", map_error}},
        {"a CLONE line after -C", with_files({"-C", "a b", "-I", dir.write("c.ini", "CLONE a c\n")}),
         {255, "", map_error}},
        {"-C after a CLONE line", with_files({"-I", clone, "-C", "a c"}), {0, "", ""}},
        {"missing file", with_files({"-I", dir.file("none.ini")}),
         {216, "", "Error with " + dir.file("none.ini") + " renaming file !\n"}},
        {"a directory", with_files({"-I", dir.path()}), {216, "", "Error with " + dir.path() + " renaming file !\n"}},
        {"% in the path", with_files({"-I", "%s%n.ini"}), {216, "", "Error with %s%n.ini renaming file !\n"}},
    });
}

TEST(CommandLine, LongTextsAndGarbageAreHandled) {
    TempDir dir;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. It also
    // matters to the expected results, which rely on no garbage line happening to be a faulty
    // command.
    std::mt19937 random(2026);
    // Every byte but NUL, which an argument cannot hold; doubled, an even list within the
    // 128 KiB that one argument may take.
    std::string bytes;
    // The remainder is 0 to 254, so adding 1 gives 1 to 255 and never NUL. Written twice with a
    // space between, the text takes 120001 bytes.
    for (int i = 0; i < 60000; ++i) bytes += static_cast<char>(1 + random() % 255);
    std::string garbage;
    // This text goes into a file and not into an argument, so NUL bytes may occur in it.
    for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(random() & 0xFF);
    const std::string nines(100000, '9');
    const std::string long_name(100000, 'n');
    // Doubling the text gives every name twice, so the clone list is even and no leftover name is
    // warned about. In the last case 254 y's and TIMESTAMP share one line, yet the command is
    // found: a long line is read in pieces, and what follows those 254 characters is taken as a
    // line of its own.
    expect_cases({
        {"long and arbitrary texts", with_files({"-c", bytes, "-F", bytes, "-C", bytes + " " + bytes}), {0, "", ""}},
        {"long ratio", with_files({"-v", nines}), {1, "Error in the format of the volume ratio : " + nines + "\n", ""}},
        {"long voice frequency", with_files({"-l", nines}),
         {1, "", "The Voice ratio is a sampling frequency : " + nines + "\n"}},
        {"long unpaired name", with_files({"-R", "a b " + long_name}),
         {0, "", "Wrong renaming list at " + long_name + "\n"}},
        {"garbage init file", with_files({"-I", dir.write("garbage.ini", garbage)}), {0, "", ""}},
        {"long lines", with_files({"-I", dir.write("long.ini", std::string(5000, 'x') + "\n" + std::string(254, 'y') +
                                                                "TIMESTAMP\n")}),
         {1, "Error in the format of the time ratio : STAMP\n", ""}},
    });
}
