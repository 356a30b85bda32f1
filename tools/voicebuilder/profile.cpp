// Profile reader: one key per line, continuation lines for texts, lists split at spaces.
#include "voicebuilder/profile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Declared extern because a const pointer at namespace scope is otherwise local to its source
// file, and outside the unnamed namespace so that it refers to the definition made elsewhere.
extern const char* const PROFILE_DEFAULT_TEXT;  // profiles/kal_diphone.profile, compiled in

namespace {

// Extraction skips newlines as well as blanks, so a list may run over continuation lines. Blank
// text gives an empty list.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string w; in >> w;) list.push_back(w);
    return list;
}

// Text made only of blanks makes both searches return npos, hence the separate empty result.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Checks one key's value and stores it in the profile, with `where` put in front of each error.
// `where` is a reference to the caller's text, so a Setter should be used within the statement
// that creates it, as profile_parse does.
struct Setter {
    const std::string& where;

    [[noreturn]] void fail(const std::string& what) const { throw std::invalid_argument(where + ": " + what); }

    // Both limits are allowed. Empty text needs its own test because strtod would leave *end at
    // the terminator, and the negated comparison refuses NaN. Whole-number keys pass through here
    // too and are cut by their casts: "160.7" gives a period of 160.
    double number(const std::string& value, double low, double high) const {
        char* end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(v >= low && v <= high)) fail("'" + value + "' is not a number in range");
        return v;
    }

    std::vector<std::string> count(const std::string& value, std::size_t low, std::size_t high) const {
        std::vector<std::string> list = words(value);
        if (list.size() < low || list.size() > high) fail("'" + value + "' has the wrong number of names");
        return list;
    }

    // Where a branch tests the value along with the key, a known key with an unlisted value falls
    // through to the last else, which is why that message speaks of key or value. A repeated
    // single-valued key keeps its last value, while the list keys add to what is there.
    void set(VoiceProfile& p, const std::string& key, const std::string& value) const {
        ConvertOptions& c = p.convert;
        // A phone named under two classes ends in the one set last.
        auto classes = [&](PhoneClass k) {
            for (const std::string& phone : words(value)) c.classes[phone] = k;
        };
        if (key == "name") p.name = value;
        else if (key == "package") p.package = value;
        else if (key == "group") p.group = value;
        else if (key == "marks" && (value == "seconds" || value == "samples")) {
            p.marks = value == "seconds" ? MARKS_IN_SECONDS : MARKS_IN_SAMPLES;
        } else if (key == "rate") c.sample_rate = static_cast<int>(number(value, 0, 32767));
        else if (key == "period") c.period = static_cast<int>(number(value, 1, 200));
        else if (key == "gain") c.gain = number(value, 1e-3, 1e3);
        else if (key == "silence_rms") c.silence_rms = number(value, 0, 1e6);
        else if (key == "f0_min") c.f0_min = number(value, 20, 1000);
        else if (key == "f0_max") c.f0_max = number(value, 20, 1000);
        else if (key == "pulse_offset") c.pulse_offset = static_cast<int>(number(value, -200, 200));
        else if (key == "pulse_search") c.pulse_search = static_cast<int>(number(value, 0, 200));
        else if (key == "periodic_loss") c.periodic_loss = number(value, 0, 1000);
        else if (key == "phase" && (value == "zero" || value == "recorded")) c.zero_phase = value == "zero";
        else if (key == "periodic_fricatives" && (value == "yes" || value == "no")) c.periodic_fricatives = value == "yes";
        else if (key == "learn_thresholds" && (value == "yes" || value == "no")) c.learn_thresholds = value == "yes";
        else if (key == "silence") c.silence = count(value, 1, 1)[0];
        else if (key == "sonorants") classes(PHONE_SONORANT);
        else if (key == "voiced_stops") classes(PHONE_VOICED_OBSTRUENT);
        else if (key == "voiced_fricatives") classes(PHONE_VOICED_FRICATIVE);
        else if (key == "left_marked") for (const std::string& w : words(value)) p.left_marked.insert(w);
        else if (key == "split_names") for (const std::string& w : words(value)) p.split_names.push_back(w);
        else if (key == "right_marked") for (const std::string& w : words(value)) p.right_marked.insert(w);
        else if (key == "rename") {
            std::vector<std::string> pair = count(value, 2, 2);
            p.rename[pair[0]] = pair[1];
        } else if (key == "near") {
            std::vector<std::string> list = count(value, 2, 64);
            // The first word is the phone and the others are its list: "near = a b c" stores b and
            // c under a. A later line for the same phone replaces the list.
            p.near[list[0]].assign(list.begin() + 1, list.end());
        } else if (key == "fallback") {
            std::vector<std::string> pair = count(value, 2, 2);
            p.fallback = {pair[0], pair[1]};
        } else if (key == "language" || key == "language_name") {
            // Called only for its error; the value is kept as written.
            count(value, 1, key == "language" ? 1 : 4);  // a tag, or a name of a few words
            p.description.emplace_back(key, value);
        } else if ((key == "gender" && (value == "male" || value == "female")) ||
                   (key == "front_end" && (value == "english" || value == "italian" || value == "finnish" ||
                                           value == "czech" || value == "festival")) ||
                   (key == "charset" && (value == "ascii" || value == "latin1" || value == "latin2")) ||
                   (key == "names" && (value == "plain" || value == "cluster"))) {
            // Kept as text in profile order, for profile_description to write out again.
            p.description.emplace_back(key, value);
        } else if (key == "f0_mean" || key == "f0_range") {
            // Only the range check matters here; the stored text keeps the digits as the profile
            // has them.
            number(value, 1, 1000);
            p.description.emplace_back(key, value);
        } else if (key == "front_phones" || key == "front_substitute" || key == "cluster") {
            // The text front end's names of the voice, read by its build; the conversion has no use for them.
            if (key == "front_substitute") count(value, 2, 2);
        } else if (key == "summary") p.summary = value;
        else if (key == "info") p.info.push_back({value, ""});
        else if (key == "notice_file") p.info.push_back({"", value});
        else fail("unknown key or value: " + key + " = " + value);
    }
};

}  // namespace

// A value is complete only when a line that does not continue it arrives, so each key is held back
// and set by the next flush, the last one after the loop. `name` serves only as the label in
// errors.
VoiceProfile profile_parse(const std::string& text, const std::string& name) {
    VoiceProfile profile;
    std::istringstream in(text);
    std::string key, value, line;
    int number = 0, key_line = 0;
    auto flush = [&]() {
        // Errors carry the line where the key stood, even if its value continued further down.
        // Clearing the key afterwards marks that nothing is pending, so a second flush does
        // nothing.
        if (!key.empty()) Setter{name + ":" + std::to_string(key_line)}.set(profile, key, value);
        key.clear();
    };
    while (std::getline(in, line)) {
        ++number;
        // getline removes only the newline, so a file with CRLF line ends would otherwise keep a
        // carriage return on each line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '|') {
            if (key.empty()) throw std::invalid_argument(name + ":" + std::to_string(number) + ": a continuation without a key");
            // The bar must be in the first column. One space after it is dropped and further
            // indentation is kept, so "|  x" adds a newline, one space and x; a bar alone adds an
            // empty line.
            value += "\n" + line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1);
            continue;
        }
        // Runs before the test for blank lines and comments, so these end a value too, and a
        // continuation right after one is an error.
        flush();
        if (trimmed(line).empty() || trimmed(line)[0] == ';') continue;
        // Splits at the first '=', so the value may contain others.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) throw std::invalid_argument(name + ":" + std::to_string(number) + ": no '='");
        key = trimmed(line.substr(0, equals));
        value = trimmed(line.substr(equals + 1));
        key_line = number;
    }
    flush();
    if (profile.convert.silence.empty()) throw std::invalid_argument(name + ": no silence phone");
    // The two limits are compared only here because they may come in either order, and set() sees
    // one key at a time.
    if (!(profile.convert.f0_min < profile.convert.f0_max)) throw std::invalid_argument(name + ": f0_min is not below f0_max");
    return profile;
}

VoiceProfile profile_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument(path + ": cannot open the profile");
    std::ostringstream text;
    text << in.rdbuf();
    // The path becomes the label, so errors read as path, line number and reason.
    return profile_parse(text.str(), path);
}

const VoiceProfile& profile_default() {
    // Parsed at the first call and shared from then on. main copies it before applying options,
    // which leaves this object unchanged.
    static const VoiceProfile profile = profile_parse(PROFILE_DEFAULT_TEXT, "the built-in profile");
    return profile;
}

// Writes the same "key = value" form that profile_parse reads. The voice takes the name given by
// the caller, which main derives from the output file, and the profile's own name is kept under
// festival_voice.
std::string profile_description(const VoiceProfile& profile, const std::string& voice_name) {
    std::string text = "; The voice " + voice_name + ", as its profile describes it (written by voicebuilder).\n";
    text += "name = " + voice_name + "\n";
    for (const auto& [key, value] : profile.description) text += key + " = " + value + "\n";
    if (!profile.name.empty()) text += "festival_voice = " + profile.name + "\n";
    return text;
}

std::vector<std::string> profile_info_strings(const VoiceProfile& profile, int rate, int period) {
    char rate_text[32];
    // 16000 gives "16 kHz" by whole division; 22050 takes the other branch and gives "22.05 kHz".
    if (rate % 1000 == 0) std::snprintf(rate_text, sizeof rate_text, "%d kHz", rate / 1000);
    else std::snprintf(rate_text, sizeof rate_text, "%g kHz", rate / 1000.0);
    std::string silence = profile.convert.silence;
    std::vector<std::string> strings{profile.summary + ", " + rate_text + ", stored at a constant pitch of " +
                                     std::to_string(period) + " samples per period.\nSilence phoneme: " + silence + "."};
    for (const ProfileInfo& i : profile.info) {
        // An empty file name marks an entry from an info key, whose text is used directly; a
        // notice_file entry has only the file name.
        if (i.file.empty()) {
            strings.push_back(i.text);
            continue;
        }
        std::ifstream in(i.file);
        if (!in) throw std::invalid_argument(i.file + ": cannot read the voice's notice");
        // Kept line for line, without the trailing blanks and blank lines that carry nothing.
        std::string text = "Original copyright notice and origin of the voice, from " + i.file + ":\n", line, blanks;
        // Blank lines wait in `blanks` until a line with text follows, so those at the end are
        // never added. The lines "A", "", "B", "" become A, an empty line and B. The first line is
        // added even when empty.
        for (bool first = true; std::getline(in, line); first = false) {
            // For a line of blanks alone the search returns npos, and adding 1 wraps to 0, which
            // gives an empty line.
            line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
            if (line.empty() && !first) {
                blanks += "\n";
                continue;
            }
            text += blanks + "\n" + line;
            blanks.clear();
        }
        strings.push_back(text);
    }
    return strings;
}
