// A voice's profile: everything the conversion decides per voice (rates, period, gain, silence,
// phone classes, names, information strings), read from a small "key = value" text file.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "voicebuilder/convert.h"
#include "voicebuilder/group_file.h"

// One information string: `text`, or else the contents of `file` (a package's copyright notice),
// read when the voice is built.
struct ProfileInfo {
    std::string text, file;
};

struct VoiceProfile {
    std::string name;                  // Festival's name of the voice
    std::string package;               // Debian package that installs it
    std::string group;                 // its group file
    MarkUnit marks = MARKS_IN_SECONDS;
    ConvertOptions convert;            // period, gain, rates, pitch range, silence, phone classes
    std::map<std::string, std::string> rename;                    // index phone -> database phone
    std::set<std::string> left_marked, right_marked;              // phones with cluster marks ("s_", "_t")
    std::vector<std::string> split_names;                         // written "RIGHT/LEFT" names ("ll/l")
    std::map<std::string, std::vector<std::string>> near;         // stand-ins for a phone, in order
    std::pair<std::string, std::string> fallback;                 // the pair for what nothing else fits
    std::string summary;               // head of the first information string
    std::vector<ProfileInfo> info;     // the information strings after the first
    // What the voice's description says beyond its name: language, language_name, gender,
    // front_end, charset, names, f0_mean, f0_range, in the profile's order.
    std::vector<std::pair<std::string, std::string>> description;
};

// Parses a profile; `name` labels the errors. Lines are "key = value"; a line starting with "|"
// continues the value before it on a new line (one space after the "|" is dropped); lines starting
// with ';' and blank lines are ignored. Keys: name, package, group, marks (seconds|samples), rate,
// period, gain, silence_rms, f0_min, f0_max, pulse_offset, pulse_search, periodic_loss (dB), phase (zero|recorded),
// periodic_fricatives (yes|no), learn_thresholds (yes|no),
// silence, sonorants,
// voiced_stops, voiced_fricatives, left_marked, right_marked, split_names (name lists), rename (FROM TO), near
// (PHONE STAND-IN...), fallback (LEFT RIGHT), summary, info (text), notice_file (PATH), and the
// description's language (a tag such as en-US), language_name, gender (male|female), front_end
// (english|festival), charset (ascii|latin1|latin2), names (plain|cluster), f0_mean and f0_range
// (Hz). Throws std::invalid_argument.
VoiceProfile profile_parse(const std::string& text, const std::string& name);
VoiceProfile profile_read(const std::string& path);

// The voice built when no profile is named: Festival's US English voice kal.
const VoiceProfile& profile_default();

// The description written beside the voice's database NAME.db as NAME.voice: its name, the
// profile's description keys, and the Festival voice it was made from.
std::string profile_description(const VoiceProfile& profile, const std::string& voice_name);

// The information strings of a voice stored at `rate` Hz and `period` samples: the summary with
// rate, period and silence phone, then the profile's strings. Throws std::invalid_argument when a
// notice file cannot be read.
std::vector<std::string> profile_info_strings(const VoiceProfile& profile, int rate, int period);
