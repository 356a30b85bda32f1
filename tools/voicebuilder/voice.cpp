// Voice assembly: conversion of every recorded diphone, entry order, name duplicates and licence text.
#include "voicebuilder/voice.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

namespace {

using Pair = std::pair<std::string, std::string>;

// Removes every underscore, wherever it stands, so "s_", "_s" and "_s_" all come down to the plain
// phone "s".
std::string strip(const std::string& name) {
    std::string base;
    for (char c : name) {
        if (c != '_') base += c;
    }
    return base;
}

// A written name as the left half of a diphone keeps only a mark on its right side, and the reverse;
// a name "RIGHT/LEFT" is RIGHT as the right half of a diphone and LEFT as the left half.
std::string as_left(const std::string& name) {
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos) return name.substr(slash + 1);
    // Only a leading mark goes: "_t_" becomes "t_" here and "_t" in as_right, since each half
    // meets its neighbour on one side.
    return !name.empty() && name[0] == '_' ? name.substr(1) : name;
}
std::string as_right(const std::string& name) {
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos) return name.substr(0, slash);
    // The empty test has to come first, because back() on an empty string is undefined.
    return !name.empty() && name.back() == '_' ? name.substr(0, name.size() - 1) : name;
}

// build_voice calls this after renaming, so the message shows the phone names as stored, not as
// they stood in the group file.
[[noreturn]] void throw_too_long(const GroupDiphone& d) {
    throw std::invalid_argument("diphone " + d.left + "-" + d.right + " is too long for the database");
}

// The phone itself comes first, so resolve_pair tries it before its near phones; a phone without
// near ones gives a list of one.
std::vector<std::string> with_near(const std::string& phone, const VoiceProfile& profile) {
    std::vector<std::string> list{phone};
    auto it = profile.near.find(phone);
    if (it != profile.near.end()) list.insert(list.end(), it->second.begin(), it->second.end());
    return list;
}

std::string rate_text(int rate) { return std::to_string(rate) + " Hz"; }

// %g drops trailing zeros: 1.5 prints as "1.5", where std::to_string would give "1.500000".
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

std::vector<std::string> front_end_names(const std::vector<std::string>& plain, const VoiceProfile& profile) {
    const std::set<std::string>& left_marked = profile.left_marked;
    const std::set<std::string>& right_marked = profile.right_marked;
    // The set removes repeats and sorts, which also fixes the order in which voice_duplicates
    // lists its entries.
    std::set<std::string> names(profile.split_names.begin(), profile.split_names.end());
    for (const std::string& p : plain) {
        names.insert(p);
        if (left_marked.count(p)) names.insert(p + "_");
        if (right_marked.count(p)) names.insert("_" + p);
        // The doubly marked form is for a phone in both sets: one in left_marked alone gives "s"
        // and "s_", one in both gives four names.
        if (left_marked.count(p) && right_marked.count(p)) names.insert("_" + p + "_");
    }
    return {names.begin(), names.end()};
}

Pair resolve_pair(const std::set<Pair>& have, const std::string& a, const std::string& b, const VoiceProfile& profile) {
    const std::string l = as_left(a), r = as_right(b);
    // Tries the halves as written, then drops the marks of the right half, then those of the left.
    // For "s_" and "_t" that is s_-_t, s_-t, s-_t.
    for (const Pair& p : {Pair{l, r}, Pair{l, strip(r)}, Pair{strip(l), r}}) {
        if (have.count(p)) return p;
    }
    // The first pair tried here is both halves without marks. The left phone varies fastest: with
    // near phones x for l and y for r the order is l-r, x-r, l-y, x-y, so a near left phone is
    // preferred to a near right one.
    for (const std::string& right : with_near(strip(r), profile)) {
        for (const std::string& left : with_near(strip(l), profile)) {
            if (have.count({left, right})) return {left, right};
        }
    }
    // The fallback counts only if it is recorded itself, so a returned pair is either in the set
    // or empty.
    if (have.count(profile.fallback)) return profile.fallback;
    return {};
}

std::vector<dbwriter::DuplicateEntry> voice_duplicates(const std::vector<Pair>& recorded, const VoiceProfile& profile) {
    std::set<std::string> plain;
    // Plain phones come from both halves of the recordings; front_end_names then adds marks by the
    // profile, not by which marked names were recorded.
    for (const Pair& p : recorded) plain.insert(strip(p.first)), plain.insert(strip(p.second));
    // Built once: every written pair looks up several candidates in it.
    const std::set<Pair> have(recorded.begin(), recorded.end());
    std::vector<std::string> names = front_end_names({plain.begin(), plain.end()}, profile);
    std::vector<dbwriter::DuplicateEntry> duplicates;
    // Tests every ordered pair, so the work grows with the square of the names: 60 names make 3600
    // pairs.
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            if (have.count({a, b})) continue;
            Pair used = resolve_pair(have, a, b, profile);
            // An empty first name is how resolve_pair reports that nothing fits; such a pair gets
            // no entry.
            if (!used.first.empty()) duplicates.push_back({used.first, used.second, a, b});
        }
    }
    return duplicates;
}

namespace {

// The rate of the database: the profile's, else the first diphone's, halved until the engine's
// 16-bit rate field holds it.
int database_rate(const GroupFile& group, const ConvertOptions& options) {
    if (options.sample_rate > 0) return options.sample_rate;
    // Needs at least one diphone, which build_voice checks before the call. A first diphone at
    // 96000 Hz gives 48000, then 24000.
    int rate = group.diphones.front().sample_rate;
    while (rate > 32767) rate /= 2;
    return rate;
}

void rename_phones(GroupFile& group, const VoiceProfile& profile, std::vector<std::string>& notes) {
    // Renames run one after another over the whole group, so a later one also sees names an
    // earlier one produced: a to b followed by b to c ends in c.
    for (const auto& [from, to] : profile.rename) {
        long count = 0;
        for (GroupDiphone& d : group.diphones) {
            // Halves are counted, not diphones, so a diphone with the phone on both sides adds
            // two.
            if (d.left == from) d.left = to, ++count;
            if (d.right == from) d.right = to, ++count;
        }
        if (count > 0) notes.push_back("phone " + from + " stored as " + to + " (" + std::to_string(count) + " diphone halves)");
    }
}

void reading_notes(const GroupFile& group, std::vector<std::string>& notes) {
    if (group.first_mark_at_zero > 0) {
        notes.push_back("first pitch mark at 0 accepted in " + std::to_string(group.first_mark_at_zero) +
                        " diphones (the residual is mirrored before it)");
    }
    if (group.marks_past_residual > 0) {
        notes.push_back("pitch marks past the residual dropped with their frames in " +
                        std::to_string(group.marks_past_residual) + " diphones");
    }
    if (group.repeated_names > 0) {
        notes.push_back(std::to_string(group.repeated_names) + " index entries repeat a name: the first entry of each is kept");
    }
}

}  // namespace

dbwriter::Description build_voice(GroupFile group, const VoiceProfile& profile, VoiceReport* report) {
    VoiceReport summary;
    // The caller's request is copied now because the summary replaces the whole report at the end.
    summary.keep_frames = report && report->keep_frames;
    if (group.diphones.empty()) throw std::invalid_argument("the voice has no diphones");
    ConvertOptions options = profile.convert;
    // The period is a divisor in the frame counts below and is stored in one byte, so zero and
    // large values must stop here.
    if (options.period < 1 || options.period > 200) throw std::invalid_argument("the period must be 1 to 200 samples");
    options.sample_rate = database_rate(group, options);
    summary.sample_rate = options.sample_rate;
    const int p = options.period;
    const std::string& silence_phone = options.silence;
    // Must precede the silence tests and the list of recorded pairs: both compare names as stored,
    // so the silence phone is matched by its new name.
    rename_phones(group, profile, summary.notes);
    reading_notes(group, summary.notes);

    dbwriter::Description db;
    db.kind = dbwriter::Kind::raw;
    db.version = "3.01h";
    db.coding = 1;
    db.period_length = static_cast<uint8_t>(p);
    db.sample_rate = static_cast<int16_t>(options.sample_rate);

    // One analysis per diphone, in the same order as group.diphones; the second pass pairs them by
    // index.
    std::vector<DiphoneAnalysis> analyses;
    std::vector<FrameAnalysis> all_frames;
    std::map<int, long> resampled;  // diphones by recorded rate
    for (const GroupDiphone& d : group.diphones) {
        if (d.sample_rate != options.sample_rate) ++resampled[d.sample_rate];
        // Refused before its analysis: a diphone this long is damaged, not merely long.
        const double frames = d.marks.back() * options.sample_rate / d.sample_rate / p;
        const bool is_silence = d.left == silence_phone && d.right == silence_phone;
        // With a period of 160 samples the limit is 160000 samples at the database's rate. Silence
        // is exempt because it is cut to SILENCE_FRAMES later.
        if (!is_silence && frames >= ANALYSIS_FRAMES) throw_too_long(d);
        analyses.push_back(analyze_diphone(d, options));
        all_frames.insert(all_frames.end(), analyses.back().frames.begin(), analyses.back().frames.end());
    }
    for (const auto& [rate, count] : resampled) {
        summary.notes.push_back(std::to_string(count) + " diphones resampled from " + rate_text(rate) + " to " +
                                rate_text(options.sample_rate));
    }
    // Learning needs the frames of the whole voice, which is why no diphone is converted until all
    // are analysed.
    const VoicingThresholds thresholds = options.learn_thresholds ? learn_thresholds(all_frames, options) : VoicingThresholds{};
    summary.thresholds = thresholds;

    // The engine holds at most 10000 samples and 255 stored periods of one diphone.
    auto too_long = [](const ConvertedDiphone& c) { return c.samples.size() > 10000 || c.codes.size() > 255; };
    std::vector<ConvertedDiphone> converted;
    for (std::size_t i = 0; i < group.diphones.size(); ++i) {
        const GroupDiphone& d = group.diphones[i];
        DiphoneAnalysis& a = analyses[i];
        ConvertedDiphone c = convert_diphone(d, a, thresholds, options);
        const bool is_silence = d.left == silence_phone && d.right == silence_phone;
        const std::size_t before = a.frames.size();
        // Each round shortens the analysis and converts again from the recording, so the limits
        // are tested on a real result and not on an estimate.
        while (!is_silence && too_long(c)) {
            const long excess = std::max(static_cast<long>(c.samples.size()) - 10000, 0L);
            // Frames to remove, by whichever limit is exceeded more. With 10500 samples, 260 codes
            // and a period of 160, the samples ask for 4 (500 / 160 rounded up) and the codes for
            // 5, so 5 go.
            const long drop = std::max((excess + p - 1) / p, static_cast<long>(c.codes.size()) - 255);
            // Failure to drop more frames ends the loop with an exception.
            if (!drop_frames(a, std::max(drop, 1L), p)) throw_too_long(d);
            c = convert_diphone(d, a, thresholds, options);
        }
        if (a.frames.size() < before) {
            summary.notes.push_back("diphone " + d.left + "-" + d.right + " shortened from " + std::to_string(before) +
                                    " to " + std::to_string(a.frames.size()) + " frames of " + std::to_string(p) +
                                    " samples");
        }
        converted.push_back(std::move(c));
    }
    // Works on all diphones together, so it waits until each has its final length, and it comes
    // before the samples are copied into entries and measured.
    if (options.align_joins) align_joins(converted, p);

    std::vector<dbwriter::DiphoneEntry> silence;
    std::vector<Pair> recorded;
    long kept = 0;
    for (std::size_t i = 0; i < group.diphones.size(); ++i) {
        const GroupDiphone& d = group.diphones[i];
        ConvertedDiphone& c = converted[i];
        bool is_silence = d.left == silence_phone && d.right == silence_phone;
        if (is_silence) {
            const std::size_t frames = c.frames.size();
            cut_to_quietest(c, SILENCE_FRAMES, p);
            if (c.frames.size() < frames) {
                summary.notes.push_back("silence diphone " + d.left + "-" + d.right + " cut from " + std::to_string(frames) +
                                        " to its quietest " + std::to_string(c.frames.size()) + " frames");
            }
        }
        // Tested again because silence skipped the shortening loop and the other diphones have
        // been through align_joins since.
        if (too_long(c)) throw_too_long(d);
        dbwriter::DiphoneEntry e;
        e.left = c.left;
        e.right = c.right;
        e.boundary = static_cast<int16_t>(c.boundary);
        e.codes = c.codes;
        e.samples = c.samples;
        // Silence is listed too, so voice_duplicates can use its pair and phone like any other.
        recorded.push_back({c.left, c.right});
        summary.frames += static_cast<long>(c.codes.size());
        if (summary.keep_frames) summary.diphones.push_back({c.left + "-" + c.right, c.frames, c.codes});
        for (const FrameAnalysis& f : c.frames) summary.voiced_frames += f.voiced, kept += f.kept;
        for (int16_t v : c.samples) {
            // Full scale in either direction counts as clipped, at 32767 and -32767.
            summary.clipped_samples += v == 32767 || v == -32767;
            summary.peak = std::max(summary.peak, std::abs(static_cast<int>(v)));
        }
        (is_silence ? silence : db.diphones).push_back(std::move(e));
    }
    if (kept > 0) {
        summary.notes.push_back(std::to_string(kept) + " periodic frames stored as recorded: their period would lose more than " +
                                number_text(options.periodic_loss) + " dB of their sound");
    }
    const std::string silence_name = silence_phone + "-" + silence_phone;
    if (silence.empty()) throw std::invalid_argument("the voice has no " + silence_name + " silence diphone");
    // The voice must have exactly one silence diphone, because a single entry takes the last
    // place.
    if (silence.size() > 1) throw std::invalid_argument("duplicate " + silence_name + " silence diphone");
    db.diphones.push_back(std::move(silence.front()));  // the last main entry names the silence phoneme
    db.duplicates = voice_duplicates(recorded, profile);
    // Main entries and duplicates share one limit. With a recorded fallback every pair of names
    // gets an entry, so 182 front-end names already exceed it with 33124 pairs.
    if (db.diphones.size() + db.duplicates.size() > 32767) throw std::invalid_argument("too many diphones");
    db.info = profile_info_strings(profile, options.sample_rate, p);
    if (db.info.size() > 10) throw std::invalid_argument("more than 10 information strings");
    db.info_last_without_nul = true;  // a final NUL would make the reader find one more, empty string
    summary.duplicates = static_cast<long>(db.duplicates.size());
    // Filled only on success: an exception above leaves the caller's report as it was.
    if (report) *report = std::move(summary);
    return db;
}
