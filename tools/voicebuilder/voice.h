// Assembly of the whole voice: every diphone converted at the database's rate and shortened where
// it is too long, the silence diphone cut and placed last, duplicate entries for the names the text
// front end writes and for missing pairs, the licence text; every choice from the voice's profile.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbwriter/dbwriter.h"
#include "voicebuilder/convert.h"
#include "voicebuilder/group_file.h"
#include "voicebuilder/profile.h"

constexpr int SILENCE_FRAMES = 16;
// Frames of a diphone beyond which it is taken for damaged rather than shortened: its analysis
// grows with the square of its length.
constexpr double ANALYSIS_FRAMES = 1000;

// A diphone name pair that the voice has no recording for, and the recorded pair used instead.
struct Fallback {
    std::pair<std::string, std::string> wanted, used;
};

// The names the front end may write for a phone: plain, and with the cluster marks the profile
// gives ("s_" before a cluster, "_t" after one, "_t_" for both).
std::vector<std::string> front_end_names(const std::vector<std::string>& plain_phones, const VoiceProfile& profile);

// The recorded pair to play for a written pair (a, b), or an empty pair when none fits: the marked
// halves as recorded, else without the marks, else with the profile's near phones, else its fallback.
std::pair<std::string, std::string> resolve_pair(const std::set<std::pair<std::string, std::string>>& recorded,
                                                 const std::string& a, const std::string& b, const VoiceProfile& profile);

// Duplicate entries for every pair of front-end names that is not recorded itself.
std::vector<dbwriter::DuplicateEntry> voice_duplicates(const std::vector<std::pair<std::string, std::string>>& recorded,
                                                       const VoiceProfile& profile);

struct VoiceReport {
    VoicingThresholds thresholds;  // as learned from the voice's own pitch marks
    long frames = 0, voiced_frames = 0, duplicates = 0, clipped_samples = 0;
    int sample_rate = 0;           // of the database
    int peak = 0;                  // largest magnitude of a stored sample
    std::vector<std::string> notes;  // what was accepted, repaired, resampled or shortened, one line each
    bool keep_frames = false;      // fill `diphones` with every main diphone's frames and codes
    struct Diphone {
        std::string name;
        std::vector<FrameAnalysis> frames;
        std::vector<uint8_t> codes;
    };
    std::vector<Diphone> diphones;
};

// The database description of the converted voice (raw kind, version "3.01h"); fills the report
// when one is given. The database's rate is the profile's, else the first diphone's, halved until
// the engine can play it; diphones at other rates are resampled. Phones are renamed by the profile
// first. Throws std::invalid_argument for a voice that does not fit the format.
dbwriter::Description build_voice(GroupFile group, const VoiceProfile& profile, VoiceReport* report = nullptr);
