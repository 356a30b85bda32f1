// Group file reader: ASCII headers are read as key/value lines, binary parts with explicit byte order.
#include "voicebuilder/group_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace {

// Turns the bytes of a grouped diphone file into a GroupFile: a text index first, then for each
// index line a track of pitch marks and filters and a residual waveform, both at offsets counted
// from the end of the index. Reader only refers to the caller's strings and keeps no position, so
// each method works from the one it is given. Broken structure throws GroupFileError with the file
// name, while repeated names, late marks and unusable filters are mended and leave a warning. Each
// track is read before its waveform, and the marks are checked only once both are in.
struct Reader {
    const std::string& bytes;
    const std::string& name;

    [[noreturn]] void fail(const std::string& what) const {
        throw GroupFileError(name + ": malformed group file: " + what);
    }

    // The line starting at `pos` without its newline; `pos` moves past the newline.
    std::string line(std::size_t& pos, const char* context) const {
        if (pos >= bytes.size()) fail(std::string("unexpected end of file in ") + context);
        std::size_t end = bytes.find('\n', pos);
        // A last line without its newline is refused, so a header or index cut off in the middle
        // is not taken as complete.
        if (end == std::string::npos) fail(std::string("unterminated line in ") + context);
        std::string text = bytes.substr(pos, end - pos);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        pos = end + 1;
        return text;
    }

    // An EST header: the first line, then "key value" lines up to EST_Header_End.
    std::map<std::string, std::string> est_header(std::size_t& pos, const std::string& first,
                                                  const char* context) const {
        // On return `pos` is at the first byte after EST_Header_End, where the index lines or
        // binary frames begin. Without that end line the loop still stops, because line() fails at
        // the end of the bytes.
        if (line(pos, context) != first) fail(std::string(context) + " does not start with '" + first + "'");
        std::map<std::string, std::string> keys;
        for (;;) {
            std::string text = line(pos, context);
            if (text == "EST_Header_End") return keys;
            std::istringstream in(text);
            std::string key, value;
            in >> key;
            // The value is the rest of the line, inner spaces included. A key alone gets an empty
            // value, and a repeated key keeps its last one.
            std::getline(in >> std::ws, value);
            if (!key.empty()) keys[key] = value;
        }
    }

    long number(const std::map<std::string, std::string>& keys, const char* key, const char* context) const {
        auto it = keys.find(key);
        if (it == keys.end()) fail(std::string(context) + " lacks " + key);
        char* end = nullptr;
        long value = std::strtol(it->second.c_str(), &end, 10);
        // The whole value must be digits that make a count: "12x", an empty value and "-1" all
        // fail. A number too big for long comes back as LONG_MAX, so callers still have to check
        // the range.
        if (end == it->second.c_str() || *end != '\0' || value < 0) {
            fail(std::string(context) + " has a bad " + key + " '" + it->second + "'");
        }
        return value;
    }

    void need(std::size_t pos, std::size_t count, const std::string& context) const {
        // Comparing with the bytes left, instead of adding pos and count, means a huge count
        // cannot wrap round and pass. The test of pos comes first so that the subtraction cannot
        // go below zero.
        if (pos > bytes.size() || count > bytes.size() - pos) fail(context + " runs past the end of the file");
    }

    uint32_t big32(std::size_t pos) const {
        // Callers check the range with need() first. The step through uint8_t matters where char
        // is signed: a byte of 0xFF would otherwise spread ones over the higher bytes. Bytes 00 00
        // 1F 40 give 8000.
        auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[pos + i])); };
        return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    }

    float float32(std::size_t pos, bool little) const {
        uint8_t b[4];
        std::memcpy(b, bytes.data() + pos, 4);
        // The bits are put together by value, so the result does not depend on the host's byte
        // order: 3F 80 00 00 read as big-endian is 1.0, as is 00 00 80 3F read as little-endian.
        uint32_t bits = little ? (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0])
                               : (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }

    void track(std::size_t pos, GroupDiphone& d, const std::string& context) const {
        // `pos` is a copy here, so moving it past the header leaves the caller's position alone.
        // The frames are appended to `d`, which must come in empty.
        auto keys = est_header(pos, "EST_File Track", context.c_str());
        auto type = keys.find("DataType");
        if (type == keys.end() || type->second != "binary") fail(context + " is not a binary track");
        auto order = keys.find("ByteOrder");
        if (order == keys.end() || (order->second != "01" && order->second != "10")) {
            fail(context + " has no byte order 01 or 10");
        }
        bool little = order->second == "01";
        long frames = number(keys, "NumFrames", context.c_str());
        long channels = number(keys, "NumChannels", context.c_str());
        auto breaks = keys.find("BreaksPresent");
        bool has_breaks = breaks != keys.end() && breaks->second == "true";
        if (frames < 1 || channels < 2 || channels > 64) fail(context + " has no frames or no coefficients");
        // Bounding the frame count by the file size keeps the product below small: a frame has at
        // most 66 values, or 264 bytes.
        if (static_cast<unsigned long>(frames) > bytes.size()) fail(context + " runs past the end of the file");
        // Values per frame, 4 bytes each: the time, a break flag if present, then the channels.
        // With breaks and 17 channels that is 19 values, or 76 bytes.
        std::size_t width = static_cast<std::size_t>(1 + (has_breaks ? 1 : 0) + channels);
        need(pos, static_cast<std::size_t>(frames) * width * 4, context);
        d.order = static_cast<int>(channels - 1);
        const std::vector<long> layout = channel_layout(keys, channels);
        for (long f = 0; f < frames; ++f) {
            std::size_t at = pos + static_cast<std::size_t>(f) * width * 4;
            d.marks.push_back(static_cast<double>(float32(at, little)));
            // Steps over the time and, where there is one, the break flag, which is not used.
            at += (has_breaks ? 8 : 4);
            auto channel = [&](long c) { return static_cast<double>(float32(at + 4 * static_cast<std::size_t>(c), little)); };
            d.power.push_back(channel(layout[0]));
            // Coefficients lie flat, frame after frame: a_k of frame f is at f * order + k - 1.
            // repair_frames and the trimming in group_file_parse count on this.
            for (int k = 1; k < channels; ++k) d.coefs.push_back(channel(layout[static_cast<std::size_t>(k)]));
        }
    }

    // Channel holding the power (element 0) and each coefficient a_k (element k). Tracks name their
    // channels lpc_0 .. lpc_N, or lpc_0 then track1 .. : by name where every lpc_k is there, else
    // the power where lpc_0 is and the other channels in their order.
    static std::vector<long> channel_layout(const std::map<std::string, std::string>& keys, long channels) {
        std::vector<long> by_name(static_cast<std::size_t>(channels), -1);
        long power = 0;
        for (long c = 0; c < channels; ++c) {
            auto it = keys.find("Channel_" + std::to_string(c));
            if (it == keys.end() || it->second.compare(0, 4, "lpc_") != 0) continue;
            char* end = nullptr;
            long k = std::strtol(it->second.c_str() + 4, &end, 10);
            // k is used as an index into by_name, so a suffix that is not a number or is out of
            // range leaves the channel unnamed.
            if (*end != '\0' || end == it->second.c_str() + 4 || k < 0 || k >= channels) continue;
            if (k == 0) power = c;
            by_name[static_cast<std::size_t>(k)] = c;
        }
        // No -1 left means each k was named by exactly one channel, as there are as many slots as
        // channels.
        if (std::find(by_name.begin(), by_name.end(), -1) == by_name.end()) return by_name;
        // With three channels and only lpc_0 named, at channel 2, the layout is 2, 0, 1. With no
        // lpc_0 at all the power stays channel 0 and the file's order is kept.
        std::vector<long> layout{power};
        for (long c = 0; c < channels; ++c) {
            if (c != power) layout.push_back(c);
        }
        return layout;
    }

    void wave(std::size_t pos, GroupDiphone& d, const std::string& context) const {
        // The fixed header is six 4-byte fields, and this check covers the magic and the five
        // big32 reads after it.
        need(pos, 24, context);
        if (bytes.compare(pos, 4, ".snd") != 0) fail(context + " lacks the .snd magic");
        uint32_t header = big32(pos + 4), size = big32(pos + 8), encoding = big32(pos + 12);
        uint32_t rate = big32(pos + 16), channels = big32(pos + 20);
        // The header length is where the samples start, so a value under 24 would read header
        // fields as sound.
        if (header < 24 || channels != 1 || rate < 1000 || rate > 96000) fail(context + " has a bad header");
        // .snd encodings: 1 µ-law, 2 8-bit linear, 3 16-bit linear, 27 A-law.
        if (encoding != 1 && encoding != 2 && encoding != 3 && encoding != 27) {
            fail(context + " is not 8-bit mu-law, A-law or linear, nor 16-bit linear");
        }
        need(pos + header, size, context);
        d.sample_rate = static_cast<int>(rate);
        const char* data = bytes.data() + pos + header;
        if (encoding != 3) {
            for (uint32_t i = 0; i < size; ++i) {
                const auto byte = static_cast<uint8_t>(data[i]);
                // All encodings end up on the 16-bit scale; 8-bit linear gets there by the factor
                // 256, so -128 becomes -32768.
                d.residual.push_back(encoding == 1    ? group_file_ulaw_decode(byte)
                                     : encoding == 27 ? group_file_alaw_decode(byte)
                                                      : static_cast<double>(static_cast<int8_t>(byte)) * 256);
            }
        } else {
            // Samples are big-endian pairs. An odd last byte is dropped: a size of 3 gives one
            // sample, a size of 1 gives none and fails below.
            for (uint32_t i = 0; i + 1 < size; i += 2) {
                auto hi = static_cast<uint8_t>(data[i]), lo = static_cast<uint8_t>(data[i + 1]);
                d.residual.push_back(static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | lo)));
            }
        }
        if (d.residual.empty()) fail(context + " has no samples");
    }
};

// A frame the filter cannot run on is replaced by the last good one before it, or by a zero filter
// (the residual as it is): either keeps the copy synthesis finite and the diphone playable.
void repair_frames(GroupDiphone& d, const std::string& name, std::vector<std::string>& warnings) {
    const auto order = static_cast<std::size_t>(d.order);
    // Only frames that passed the test count as good, so a warning names the frame the values
    // really came from. If frames 0 and 2 of three are bad, frame 0 becomes zero and frame 2 a
    // copy of frame 1. Marks and power are left as they are.
    long good = -1;
    for (std::size_t f = 0; f < d.marks.size(); ++f) {
        double* a = d.coefs.data() + f * order;
        bool finite = true;
        for (std::size_t k = 0; k < order; ++k) finite = finite && std::isfinite(a[k]);
        if (finite && group_file_stable_filter(a, d.order)) {
            good = static_cast<long>(f);
            continue;
        }
        std::string what = "diphone " + name + " frame " + std::to_string(f) +
                           (finite ? ": unstable filter" : ": coefficients not finite");
        if (good >= 0) {
            std::copy(d.coefs.begin() + good * d.order, d.coefs.begin() + (good + 1) * d.order, a);
            warnings.push_back(what + ", replaced by frame " + std::to_string(good));
        } else {
            std::fill(a, a + order, 0.0);
            warnings.push_back(what + ", replaced by a zero filter");
        }
    }
}

}  // namespace

bool group_file_stable_filter(const double* coefs, int order) {
    // Step-down from A(z) = 1 + sum c_k z^-k with c_k = -a_k; the filter 1/A is stable exactly when
    // every reflection coefficient met on the way down is inside the unit interval.
    std::vector<double> c(static_cast<std::size_t>(order) + 1), next(c.size());
    // The coefficients are predictor weights, hence the sign change. For a = 1.8, -0.9 the first k
    // is 0.9 and the next (-1.8 + 0.9 * 1.8) / 0.19, about -0.947, so the filter is stable. Order
    // 0 has nothing to test and returns true.
    for (int k = 1; k <= order; ++k) c[static_cast<std::size_t>(k)] = -coefs[k - 1];
    for (int m = order; m >= 1; --m) {
        const double k = c[static_cast<std::size_t>(m)];
        // Written as a negation so that NaN fails too. Passing it also keeps `scale` above zero
        // for the division.
        if (!(std::fabs(k) < 1)) return false;
        const double scale = 1 - k * k;
        for (int i = 1; i < m; ++i) {
            // The results go to `next` because c[i] and c[m - i] each need the other's old value.
            next[static_cast<std::size_t>(i)] =
                (c[static_cast<std::size_t>(i)] - k * c[static_cast<std::size_t>(m - i)]) / scale;
        }
        for (int i = 1; i < m; ++i) c[static_cast<std::size_t>(i)] = next[static_cast<std::size_t>(i)];
    }
    return true;
}

int16_t group_file_alaw_decode(uint8_t byte) {
    // The XOR undoes the inversion of every other bit in stored A-law. After it a set top bit
    // means positive: 0xD5 gives 8 and 0x55 gives -8.
    int a = byte ^ 0x55;
    int segment = (a >> 4) & 7, magnitude = ((a & 0x0F) << 4) + 8;
    // Adding 8 above puts the value in the middle of its step. Segments 0 and 1 share a step of
    // 16, hence the shift by segment - 1; the largest magnitude is 504 << 6, or 32256.
    if (segment > 0) magnitude = (magnitude + 0x100) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

int16_t group_file_ulaw_decode(uint8_t byte) {
    int u = ~byte & 0xFF;
    // Mu-law bytes are stored inverted, and 0x84 is the bias added before coding and taken off
    // again below. 0xFF gives 132 - 132 = 0, and 0x00 gives 132 - (252 << 7) = -32124.
    int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7);
    return static_cast<int16_t>((u & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

GroupFile group_file_parse(const std::string& bytes, const std::string& name, MarkUnit unit) {
    Reader r{bytes, name};
    std::size_t pos = 0;
    auto keys = r.est_header(pos, "EST_File index", "the index header");
    auto format = keys.find("DataFormat");
    if (format == keys.end() || format->second != "grouped") r.fail("the index is not of the grouped format");
    long count = r.number(keys, "NumEntries", "the index header");
    if (count < 1) r.fail("the index has no entries");

    GroupFile file;
    struct Line { std::string name; unsigned long track, wave; long middle; };
    std::vector<Line> lines;
    std::unordered_map<std::string, long> entry_of;  // index entry (from 1) of each name's first line
    // The whole index is read before any diphone, since the offsets count from its end. A count
    // larger than the real number of lines fails on a bad line or at the end of the file.
    for (long i = 1; i <= count; ++i) {
        std::string text = r.line(pos, "the index");
        std::istringstream in(text);
        Line l{};
        // Fields after the middle frame are other tools' additions; nothing here needs them.
        if (!(in >> l.name >> l.track >> l.wave >> l.middle) || l.middle < 0) {
            r.fail("bad index line '" + text + "'");
        }
        // emplace leaves an existing entry alone, so for a repeated name `first` still points at
        // the number of the earlier line.
        auto [first, fresh] = entry_of.emplace(l.name, i);
        if (!fresh) {
            // The first entry of a name is the one kept: a lookup by name finds it first.
            const Line& earlier = lines[static_cast<std::size_t>(first->second - 1)];
            const bool same = l.track == earlier.track && l.wave == earlier.wave && l.middle == earlier.middle;
            file.warnings.push_back("diphone " + l.name + ": index entry " + std::to_string(i) +
                                    (same ? " repeats entry " : " has the name of entry ") +
                                    std::to_string(first->second) + " and is ignored");
            ++file.repeated_names;
            l.name.clear();  // kept in place so that entry numbers still index `lines`
        }
        lines.push_back(l);
    }

    // `pos` is now just past the last index line, the zero point of the track and wave offsets.
    std::size_t base = pos;
    for (const Line& l : lines) {
        if (l.name.empty()) continue;
        GroupDiphone d;
        // The first dash splits the name, so "a-b-c" is left "a" and right "b-c".
        std::size_t dash = l.name.find('-');
        if (dash == 0 || dash == std::string::npos || dash + 1 == l.name.size()) {
            r.fail("diphone name '" + l.name + "' is not LEFT-RIGHT");
        }
        // The database ends its names with a NUL byte: a name holding one would shift every later field.
        for (char c : l.name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) r.fail("diphone name with a control character");
        }
        d.left = l.name.substr(0, dash);
        d.right = l.name.substr(dash + 1);
        std::string context = "diphone " + l.name;
        // Tested by subtraction so that base plus offset cannot wrap. It also catches an offset
        // written as -1, which the unsigned read turns into a huge number.
        if (l.track > bytes.size() - base || l.wave > bytes.size() - base) r.fail(context + ": offset beyond the file");
        r.track(base + l.track, d, context + " track");
        r.wave(base + l.wave, d, context + " residual");
        // Checked against all the frames read, before late ones are dropped; after that the middle
        // frame is moved, not refused.
        if (static_cast<std::size_t>(l.middle) >= d.marks.size()) r.fail(context + ": middle frame beyond its frames");
        d.middle_frame = static_cast<int>(l.middle);
        // Needs the sample rate that wave() has just set, and must come before the marks are
        // compared with the residual length. At 16000 Hz a mark of 0.01 s becomes 160.
        if (unit == MARKS_IN_SECONDS) {
            for (double& m : d.marks) m *= d.sample_rate;
        }
        for (std::size_t f = 1; f < d.marks.size(); ++f) {
            // Equal marks fail, and so does NaN, because the comparison is negated.
            if (!(d.marks[f] > d.marks[f - 1])) r.fail(context + ": pitch marks not increasing");
        }
        // A first mark at 0 is a frame centred on the first sample: the analysis mirrors the residual there.
        if (!(d.marks.front() >= 0) || !(d.marks.front() <= static_cast<double>(d.residual.size()))) {
            r.fail(context + ": pitch marks outside the residual");
        }
        file.first_mark_at_zero += d.marks.front() == 0;
        // The marks increase, so those past the residual are all at the end. The first one has
        // been found to be inside, which stops the scan with at least one frame left.
        std::size_t inside = d.marks.size();
        while (d.marks[inside - 1] > static_cast<double>(d.residual.size())) --inside;
        if (inside < d.marks.size()) {
            file.warnings.push_back(context + ": " + std::to_string(d.marks.size() - inside) +
                                    " pitch marks past the residual dropped");
            ++file.marks_past_residual;
            // Marks, power and coefficients must shrink together to stay in step. If 8 of 10
            // frames remain at order 16, 128 coefficients are kept and a middle frame of 9 becomes
            // 7.
            d.marks.resize(inside);
            d.power.resize(inside);
            d.coefs.resize(inside * static_cast<std::size_t>(d.order));
            d.middle_frame = std::min(d.middle_frame, static_cast<int>(inside) - 1);
        }
        // Runs after the trimming, so frames that were dropped cause no filter warnings.
        repair_frames(d, l.name, file.warnings);
        file.diphones.push_back(std::move(d));
    }
    return file;
}

GroupFile group_file_read(const std::string& path, MarkUnit unit) {
    // Binary mode keeps newline translation from shifting the byte offsets.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw GroupFileError(path + ": cannot open the group file");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw GroupFileError(path + ": cannot read the group file");
    // The path goes in as the name that error messages start with. An empty file gets here as an
    // empty string and fails on the first header line.
    return group_file_parse(bytes.str(), path, unit);
}
