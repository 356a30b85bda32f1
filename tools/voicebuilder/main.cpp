// voicebuilder: converts an LPC diphone voice of Festival into a raw-kind database for synth, as its
// profile says (Festival's kal voice when no profile is named).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "voicebuilder/encode.h"
#include "voicebuilder/voice.h"
#include "voicebuilder/voice_file.h"

namespace {

// This text is a printf format with exactly one %s, which usage() fills with the built-in
// profile's group path. A literal percent sign added here would have to be doubled.
const char* const USAGE =
    "usage: voicebuilder [-h] [-P PROFILE] [-p PERIOD] [-g GAIN] [-f] [-a] [-c] [-s] [-d] [GROUP_FILE] OUTPUT.db\n"
    "  GROUP_FILE  the voice's group file (default: the profile's, for kal %s)\n"
    "  -P PROFILE  the voice's profile: a file, or the NAME of one installed (PREFIX/share/synth/\n"
    "              profiles/NAME.profile) or in the source tree (default: kal's)\n"
    "  -p PERIOD   samples per stored period, 1..200 (default: the profile's, for kal 160)\n"
    "  -g GAIN     gain applied to the samples (default: the profile's, for kal 1.6)\n"
    "  -f          store voiced fricatives as periods instead of as recorded\n"
    "  -a          leave the phase of the periods at joins as converted\n"
    "  -c          write the coded kind: periods coded with a codebook trained on them\n"
    "  -s          print a summary of the conversion on standard error\n"
    "  -d          print every frame on standard output: diphone, frame, phone class (0 silence,\n"
    "              1 sonorant, 2 voiced stop, 3 voiced fricative, 4 voiceless), periodicity, RMS,\n"
    "              filler mark, voiced, code\n";

// Asked for with -h, the usage goes to standard output; after a wrong command line, to the errors.
[[noreturn]] void usage(bool asked = false) {
    // The group path shown comes from the built-in profile even when -P was given, because the
    // command line is checked before a named profile is read.
    std::fprintf(asked ? stdout : stderr, USAGE, profile_default().group.c_str());
    // Status 2 marks a wrong command line, while a conversion that fails returns 1 from main.
    std::exit(asked ? 0 : 2);
}

// Writes to standard error, so that -s can be combined with -d, whose frames go to standard
// output.
void print_report(const VoiceReport& r) {
    for (const std::string& note : r.notes) std::fprintf(stderr, "%s\n", note.c_str());
    std::fprintf(stderr,
                 "rate %d Hz, frames %ld, voiced %ld, duplicates %ld, clipped samples %ld, peak %d\n"
                 "periodicity thresholds: sonorant %.2f, voiced stop %.2f, voiced fricative %.2f, voiceless %.2f\n",
                 r.sample_rate, r.frames, r.voiced_frames, r.duplicates, r.clipped_samples, r.peak, r.thresholds.by_class[PHONE_SONORANT],
                 r.thresholds.by_class[PHONE_VOICED_OBSTRUENT], r.thresholds.by_class[PHONE_VOICED_FRICATIVE],
                 r.thresholds.by_class[PHONE_VOICELESS]);
}

}  // namespace

// The profile a -P names: a path as given, or a voice's name looked up beside the installed program
// (PREFIX/bin/voicebuilder with PREFIX/share/synth/profiles), then in the source tree it was built from.
std::string profile_file(const std::string& given) {
    // A slash anywhere, or something before a final ".profile", makes the argument a path:
    // "kal.profile" is opened from the current directory and not searched for. The eight
    // characters ".profile" alone fail the size test and count as a name.
    if (given.find('/') != std::string::npos || (given.size() > 8 && given.compare(given.size() - 8, 8, ".profile") == 0))
        return given;
    char program[4096];
    // readlink does not terminate its result, so the string is built from the returned length. A
    // failure returns -1 and leaves `here` empty.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    std::string here = length > 0 ? std::string(program, static_cast<std::size_t>(length)) : std::string();
    // Cuts the program's own name off: "/usr/bin/voicebuilder" becomes "/usr/bin", and the first
    // place is then "/usr/bin/../share/synth/profiles". Without a slash the result is empty.
    here = here.substr(0, here.rfind('/') == std::string::npos ? 0 : here.rfind('/'));
    const std::string places[] = {here + "/../share/synth/profiles", VOICEBUILDER_PROFILE_DIR};
    std::string tried;
    for (const std::string& place : places) {
        const std::string path = place + "/" + given + ".profile";
        if (access(path.c_str(), R_OK) == 0) return path;
        // Each path that could not be read is kept, so the error can list them all in the order
        // they were tried.
        tried += (tried.empty() ? "" : ", ") + path;
    }
    throw std::invalid_argument("no profile " + given + " (looked for " + tried + ")");
}

// Works in a fixed order: the command line, the profile with the options laid over it, the group
// file, the conversion, the optional coding, the output files and last the reports. Errors thrown
// on the way end in the one handler at the bottom.
int main(int argc, char** argv) {
    // Options before the profile is read, applied over it afterwards.
    ConvertOptions options;
    // `options` starts with defaults of its own, so its values cannot show whether -p or -g was
    // used. Without these flags the defaults would replace the profile's period and gain.
    bool period_given = false, gain_given = false;
    const char* profile_path = nullptr;
    bool statistics = false, dump = false, coded = false;
    int i = 1;
    // Stops at the first argument without a dash or at a lone "-", so options have to come before
    // the file names. Letters cannot be joined: "-sd" matches no branch and ends in usage(), as
    // does a -p, -g or -P with no argument after it.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        if (std::strcmp(argv[i], "-P") == 0 && i + 1 < argc) {
            profile_path = argv[++i];
        } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long p = std::strtol(argv[++i], &end, 10);
            // An empty argument passes the *end test but converts to 0, which the range then
            // refuses.
            if (*end != '\0' || p < 1 || p > 200) usage();
            options.period = static_cast<int>(p);
            period_given = true;
        } else if (std::strcmp(argv[i], "-g") == 0 && i + 1 < argc) {
            char* end = nullptr;
            options.gain = std::strtod(argv[++i], &end);
            // Written as !(gain > 0) so that NaN fails along with zero and negative numbers;
            // strtod also accepts "inf", which isfinite turns away.
            if (*end != '\0' || !(options.gain > 0) || !std::isfinite(options.gain)) usage();
            gain_given = true;
        } else if (std::strcmp(argv[i], "-f") == 0) {
            options.periodic_fricatives = true;
        } else if (std::strcmp(argv[i], "-a") == 0) {
            options.align_joins = false;
        } else if (std::strcmp(argv[i], "-c") == 0) {
            coded = true;
        } else if (std::strcmp(argv[i], "-s") == 0) {
            statistics = true;
        } else if (std::strcmp(argv[i], "-d") == 0) {
            dump = true;
        } else if (std::strcmp(argv[i], "-h") == 0) {
            usage(true);
        } else {
            usage();
        }
    }
    if (argc - i != 1 && argc - i != 2) usage();
    std::string output = argv[argc - 1];
    try {
        VoiceProfile profile = profile_path ? profile_read(profile_file(profile_path)) : profile_default();
        if (period_given) profile.convert.period = options.period;
        if (gain_given) profile.convert.gain = options.gain;
        // -f can only switch this on; a profile that says yes stays that way without it.
        profile.convert.periodic_fricatives = profile.convert.periodic_fricatives || options.periodic_fricatives;
        // No profile key sets align_joins, so it is copied without a flag.
        profile.convert.align_joins = options.align_joins;
        std::string group_path = argc - i == 2 ? argv[i] : profile.group;
        GroupFile group = group_file_read(group_path, profile.marks);
        for (const std::string& w : group.warnings) std::fprintf(stderr, "voicebuilder: warning: %s\n", w.c_str());
        VoiceReport report;
        // Has to be set before build_voice receives the report. The printing loop at the end does
        // not test `dump` itself; it prints whatever report.diphones holds.
        report.keep_frames = dump;
        // The group is moved from here and must not be read afterwards, which is why its warnings
        // are printed first.
        dbwriter::Description voice = build_voice(std::move(group), profile, &report);
        EncodeReport coding;
        // Changes the description in place, so it must run before database_bytes turns it into the
        // file's contents.
        if (coded) encode_voice(&voice, EncodeOptions{}, &coding);
        // The bytes are complete before the write begins, so an exception while making them comes
        // before the output is touched.
        voice_file_write(output, dbwriter::database_bytes(voice));
        // NAME.db gets its description beside it, NAME.voice; another output name has no place for one.
        const std::size_t slash = output.rfind('/') == std::string::npos ? 0 : output.rfind('/') + 1;
        // `slash` is where the file name starts. For "voices/kal.db" it is 7, the size 13 exceeds
        // 10, and "voices/kal.voice" is written for the voice "kal". "voices/.db" has size 10 and
        // is skipped, as it leaves no name.
        if (output.size() > slash + 3 && output.compare(output.size() - 3, 3, ".db") == 0) {
            const std::string stem = output.substr(0, output.size() - 3);
            voice_file_write(stem + ".voice", profile_description(profile, stem.substr(slash)));
        }
        if (statistics) print_report(report);
        if (statistics && coded) encode_report_print(stderr, coding);
        for (const VoiceReport::Diphone& d : report.diphones) {
            for (std::size_t j = 0; j < d.frames.size(); ++j) {
                // `codes` runs parallel to `frames` and needs an entry for each of them.
                const FrameAnalysis& f = d.frames[j];
                std::printf("%s %zu %d %.3f %.1f %d %d %d\n", d.name.c_str(), j, f.phone, f.periodicity, f.rms, f.filler,
                            f.voiced, d.codes[j]);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voicebuilder: %s\n", e.what());
        return 1;
    }
    return 0;
}
