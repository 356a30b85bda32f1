// Voice assembly: conversion of every recorded diphone, entry order, name duplicates and licence text.
#include "voicebuilder/voice.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

namespace {

using Pair = std::pair<std::string, std::string>;

std::string strip(const std::string& name) {
    std::string base;
    for (char c : name) {
        if (c != '_') base += c;
    }
    return base;
}

// A written name as the left half of a diphone keeps only a mark on its right side, and the reverse.
std::string as_left(const std::string& name) { return !name.empty() && name[0] == '_' ? name.substr(1) : name; }
std::string as_right(const std::string& name) {
    return !name.empty() && name.back() == '_' ? name.substr(0, name.size() - 1) : name;
}

// Phones heard as close enough to stand in for a pair that was never recorded; "er" by "ax" as the
// source voice's own synthesizer does.
const std::map<std::string, std::vector<std::string>>& near_phones() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"er", {"ax"}}, {"ah", {"aa", "ax"}}, {"ng", {"n"}},  {"w", {"uw"}}, {"y", {"iy"}},
        {"hh", {"pau"}}, {"zh", {"sh"}},      {"dh", {"d"}}, {"th", {"t"}},
    };
    return table;
}

[[noreturn]] void throw_too_long(const GroupDiphone& d) {
    throw std::invalid_argument("diphone " + d.left + "-" + d.right + " is too long for the database");
}

std::vector<std::string> with_near(const std::string& phone) {
    std::vector<std::string> list{phone};
    auto it = near_phones().find(phone);
    if (it != near_phones().end()) list.insert(list.end(), it->second.begin(), it->second.end());
    return list;
}

}  // namespace

std::vector<std::string> front_end_names(const std::vector<std::string>& plain) {
    static const std::set<std::string> left_marked = {"s", "hh", "p", "t", "k", "b", "d", "g"};
    static const std::set<std::string> right_marked = {"r", "w", "y", "l", "m", "n", "p", "t", "k"};
    std::set<std::string> names;
    for (const std::string& p : plain) {
        names.insert(p);
        if (left_marked.count(p)) names.insert(p + "_");
        if (right_marked.count(p)) names.insert("_" + p);
        if (left_marked.count(p) && right_marked.count(p)) names.insert("_" + p + "_");
    }
    return {names.begin(), names.end()};
}

Pair resolve_pair(const std::set<Pair>& have, const std::string& a, const std::string& b) {
    const std::string l = as_left(a), r = as_right(b);
    for (const Pair& p : {Pair{l, r}, Pair{l, strip(r)}, Pair{strip(l), r}}) {
        if (have.count(p)) return p;
    }
    for (const std::string& right : with_near(strip(r))) {
        for (const std::string& left : with_near(strip(l))) {
            if (have.count({left, right})) return {left, right};
        }
    }
    if (have.count({"ax", "ax"})) return {"ax", "ax"};
    return {};
}

std::vector<dbwriter::DuplicateEntry> voice_duplicates(const std::vector<Pair>& recorded) {
    std::set<std::string> plain;
    for (const Pair& p : recorded) plain.insert(strip(p.first)), plain.insert(strip(p.second));
    // Built once: every written pair looks up several candidates in it.
    const std::set<Pair> have(recorded.begin(), recorded.end());
    std::vector<std::string> names = front_end_names({plain.begin(), plain.end()});
    std::vector<dbwriter::DuplicateEntry> duplicates;
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            if (have.count({a, b})) continue;
            Pair used = resolve_pair(have, a, b);
            if (!used.first.empty()) duplicates.push_back({used.first, used.second, a, b});
        }
    }
    return duplicates;
}

std::vector<std::string> voice_info_strings(const ConvertOptions& options) {
    char summary[200];
    std::snprintf(summary, sizeof summary,
                  "kal16: US English male diphone voice \"kal\", 16 kHz, stored at a constant pitch of %d samples "
                  "per period.\nSilence phoneme: pau.",
                  options.period);
    return {
        summary,
        "This database is a MODIFIED VERSION of the Festival diphone voice \"kal\" (Debian package\n"
        "festvox-kallpc16k). Changes: its residual-excited LPC diphones were resynthesized at a constant\n"
        "pitch (voiced frames as one periodic pitch period each, unvoiced frames as the recorded sound),\n"
        "rescaled, stored as 16-bit samples in another file format, the silence diphone pau-pau was cut\n"
        "to its quietest part, and duplicate entries give names to cluster and missing diphones.",
        "Original copyright notice, conditions and disclaimer of the voice:\n"
        "\n"
        "                    Alan W Black and Kevin Lenzo\n"
        "                         Copyright (c) 1998\n"
        "                        All Rights Reserved.\n"
        "\n"
        "  Permission is hereby granted, free of charge, to use and distribute\n"
        "  this software and its documentation without restriction, including\n"
        "  without limitation the rights to use, copy, modify, merge, publish,\n"
        "  distribute, sublicense, and/or sell copies of this work, and to\n"
        "  permit persons to whom this work is furnished to do so, subject to\n"
        "  the following conditions:\n"
        "   1. The code must retain the above copyright notice, this list of\n"
        "      conditions and the following disclaimer.\n"
        "   2. Any modifications must be clearly marked as such.\n"
        "   3. Original authors' names are not deleted.\n"
        "   4. The authors' names are not used to endorse or promote products\n"
        "      derived from this software without specific prior written\n"
        "      permission.\n"
        "\n"
        "  THE UNIVERSITY OF EDINBURGH AND THE CONTRIBUTORS TO THIS WORK\n"
        "  DISCLAIM ALL WARRANTIES WITH REGARD TO THIS SOFTWARE, INCLUDING\n"
        "  ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS, IN NO EVENT\n"
        "  SHALL THE UNIVERSITY OF EDINBURGH NOR THE CONTRIBUTORS BE LIABLE\n"
        "  FOR ANY SPECIAL, INDIRECT OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES\n"
        "  WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN\n"
        "  AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION,\n"
        "  ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF\n"
        "  THIS SOFTWARE.",
        "The voice contains a file Copyright CSTR, University of Edinburgh, under the same licence as above.",
        "The authors of the original voice do not endorse this modified version or the program that uses it.",
    };
}

dbwriter::Description build_voice(const GroupFile& group, const ConvertOptions& options, VoiceReport* report) {
    dbwriter::Description db;
    db.kind = dbwriter::Kind::raw;
    db.version = "3.01h";
    db.coding = 1;
    db.period_length = static_cast<uint8_t>(options.period);
    if (options.period < 1 || options.period > 200) throw std::invalid_argument("the period must be 1 to 200 samples");

    std::vector<DiphoneAnalysis> analyses;
    std::vector<FrameAnalysis> all_frames;
    for (const GroupDiphone& d : group.diphones) {
        if (d.sample_rate > 32767) {
            throw std::invalid_argument("diphone " + d.left + "-" + d.right + ": a sampling rate above 32767 Hz");
        }
        if (d.sample_rate != group.diphones.front().sample_rate) {
            throw std::invalid_argument("diphone " + d.left + "-" + d.right + " has another sampling rate");
        }
        // Refused before its analysis, which grows with the square of its length: the frame grid has
        // round(last mark / P) frames, and only the silence is cut shorter afterwards.
        const bool is_silence = d.left == SILENCE_PHONE && d.right == SILENCE_PHONE;
        if (!is_silence && d.marks.back() / options.period >= 255.5) throw_too_long(d);
        analyses.push_back(analyze_diphone(d, options));
        all_frames.insert(all_frames.end(), analyses.back().frames.begin(), analyses.back().frames.end());
    }
    const VoicingThresholds thresholds = learn_thresholds(all_frames, options);
    VoiceReport summary;
    summary.thresholds = thresholds;
    summary.keep_frames = report && report->keep_frames;

    std::vector<ConvertedDiphone> converted;
    for (std::size_t i = 0; i < group.diphones.size(); ++i) {
        converted.push_back(convert_diphone(group.diphones[i], analyses[i], thresholds, options));
    }
    if (options.align_joins) align_joins(converted, options.period);

    std::vector<dbwriter::DiphoneEntry> silence;
    std::vector<Pair> recorded;
    for (std::size_t i = 0; i < group.diphones.size(); ++i) {
        const GroupDiphone& d = group.diphones[i];
        db.sample_rate = static_cast<int16_t>(d.sample_rate);
        ConvertedDiphone& c = converted[i];
        bool is_silence = d.left == SILENCE_PHONE && d.right == SILENCE_PHONE;
        if (is_silence) cut_to_quietest(c, SILENCE_FRAMES, options.period);
        // The engine holds at most 10000 samples and 255 stored periods of one diphone.
        if (c.samples.size() > 10000 || c.codes.size() > 255) throw_too_long(d);
        dbwriter::DiphoneEntry e;
        e.left = c.left;
        e.right = c.right;
        e.boundary = static_cast<int16_t>(c.boundary);
        e.codes = c.codes;
        e.samples = c.samples;
        recorded.push_back({c.left, c.right});
        summary.frames += static_cast<long>(c.codes.size());
        if (summary.keep_frames) summary.diphones.push_back({c.left + "-" + c.right, c.frames, c.codes});
        for (const FrameAnalysis& f : c.frames) summary.voiced_frames += f.voiced;
        for (int16_t v : c.samples) summary.clipped_samples += v == 32767 || v == -32767;
        (is_silence ? silence : db.diphones).push_back(std::move(e));
    }
    if (silence.empty()) throw std::invalid_argument("the voice has no pau-pau silence diphone");
    if (silence.size() > 1) throw std::invalid_argument("duplicate pau-pau silence diphone");
    db.diphones.push_back(std::move(silence.front()));  // the last main entry names the silence phoneme
    db.duplicates = voice_duplicates(recorded);
    if (db.diphones.size() + db.duplicates.size() > 32767) throw std::invalid_argument("too many diphones");
    db.info = voice_info_strings(options);
    db.info_last_without_nul = true;  // a final NUL would make the reader find one more, empty string
    summary.duplicates = static_cast<long>(db.duplicates.size());
    if (report) *report = std::move(summary);
    return db;
}
