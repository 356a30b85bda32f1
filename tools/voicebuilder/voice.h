// Assembly of the whole voice: every diphone converted, the silence diphone cut and placed last,
// duplicate entries for the names the text front end writes and for missing pairs, the licence text.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbwriter/dbwriter.h"
#include "voicebuilder/convert.h"
#include "voicebuilder/group_file.h"

constexpr const char* SILENCE_PHONE = "pau";
constexpr int SILENCE_FRAMES = 16;

// A diphone name pair that the voice has no recording for, and the recorded pair used instead.
struct Fallback {
    std::pair<std::string, std::string> wanted, used;
};

// The names the front end may write for a phone: plain, and with the cluster marks its rules give
// ("s_" before a cluster, "_t" after one, "_t_" for both).
std::vector<std::string> front_end_names(const std::vector<std::string>& plain_phones);

// The recorded pair to play for a written pair (a, b), or an empty pair when none fits: the marked
// halves as recorded, else without the marks, else with a near phone, else ("ax", "ax").
std::pair<std::string, std::string> resolve_pair(const std::set<std::pair<std::string, std::string>>& recorded,
                                                 const std::string& a, const std::string& b);

// Duplicate entries for every pair of front-end names that is not recorded itself.
std::vector<dbwriter::DuplicateEntry> voice_duplicates(const std::vector<std::pair<std::string, std::string>>& recorded);

// The licence and modification statement, as information strings.
std::vector<std::string> voice_info_strings(const ConvertOptions& options);

struct VoiceReport {
    VoicingThresholds thresholds;  // as learned from the voice's own pitch marks
    long frames = 0, voiced_frames = 0, duplicates = 0, clipped_samples = 0;
    bool keep_frames = false;      // fill `diphones` with every main diphone's frames and codes
    struct Diphone {
        std::string name;
        std::vector<FrameAnalysis> frames;
        std::vector<uint8_t> codes;
    };
    std::vector<Diphone> diphones;
};

// The database description of the converted voice (raw kind, version "3.01h"); fills the report
// when one is given. Throws std::invalid_argument for a voice that does not fit the format.
dbwriter::Description build_voice(const GroupFile& group, const ConvertOptions& options, VoiceReport* report = nullptr);
