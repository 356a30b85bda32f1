// Database file writer: header, index sections, frame codes, sample area and information strings,
// every number little-endian whatever the host.
#include "dbwriter/dbwriter.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace dbwriter {
namespace {

// Turns an in-memory description of a diphone database into the bytes of a file. The sample area
// is built first, in a buffer of its own, because the entries of the index carry offsets into it.
// Header, index, duplicates, frame codes, samples and information strings then go in file order
// into one growing byte string, and the start of each section is noted on the way. Inconsistent
// input is refused by an exception, while an override given in the description is taken as it
// stands.
struct Out {
    std::string bytes;
    void u8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v & 0xFF));
        u8(static_cast<uint8_t>(v >> 8));
    }
    // The cast keeps the two's complement bits, so -2 is written as FE FF.
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void u32(uint32_t v) {
        // Shifting takes bytes by value rather than by memory order: 0x01020304 gives 04 03 02 01
        // on any host.
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) {
        uint32_t bits;
        // Copies the bit pattern. A cast to uint32_t would convert the value and lose the
        // fraction.
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void text(const std::string& s) { bytes += s; }
    void cstring(const std::string& s) {
        bytes += s;
        u8(0);
    }
    // Exactly `width` bytes: the text padded with NUL bytes.
    void fixed(const std::string& s, std::size_t width, const char* what) {
        // Too long a text throws instead of being cut, and a shorter one is padded, so the fields
        // behind it keep their positions.
        if (s.size() > width) throw std::invalid_argument(std::string(what) + " longer than its field: " + s);
        bytes += s;
        bytes.append(width - s.size(), '\0');
    }
};

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument("dbwriter: " + why); }

bool legacy_kind(Kind kind) { return kind == Kind::legacy_oldest || kind == Kind::legacy; }

// Each default has five characters and fills the version field exactly. Raw and coded share one
// version and differ by default in the coding byte.
const char* default_version(Kind kind) {
    switch (kind) {
    case Kind::legacy_oldest: return "2.01a";
    case Kind::legacy: return "2.04a";
    default: return "3.01h";
    }
}

uint8_t default_coding(Kind kind) {
    switch (kind) {
    case Kind::raw: return 1;
    case Kind::coded: return 3;
    default: return 0;
    }
}

// The override wins unchecked. A derived count is limited to 255 because the entry stores it in
// one byte.
int stored_periods_of(const DiphoneEntry& d) {
    if (d.stored_periods) return *d.stored_periods;
    int count = stored_period_count(d.codes);
    if (count > 255) refuse("diphone " + d.left + "-" + d.right + " needs more than 255 stored periods");
    return count;
}

// Tests whether an override is present, not its value, so an explicit 0 is written as 0.
int16_t count_or(const std::optional<int16_t>& given, std::size_t size) {
    return given ? *given : static_cast<int16_t>(size);
}

std::string codebook_bytes(const CodebookSection& c) {
    int16_t vector_count = 0;
    // An overridden count skips the whole-vector check. Without one, 8 values at length 4 give 2
    // vectors, and a length of zero or less leaves the count at 0 instead of dividing by it.
    if (c.vector_count) {
        vector_count = *c.vector_count;
    } else if (c.vector_length > 0) {
        if (c.vectors.size() % static_cast<std::size_t>(c.vector_length) != 0)
            refuse("codebook vectors are not a whole number of vectors");
        vector_count = static_cast<int16_t>(c.vectors.size() / static_cast<std::size_t>(c.vector_length));
    }
    Out out;
    out.i16(c.samples_per_period);
    out.i16(c.vector_length);
    out.i16(vector_count);
    out.i16(count_or(c.amplitude_count, c.amplitudes.size()));
    out.i16(count_or(c.carry_gain_count, c.carry_gains.size()));
    out.i16(count_or(c.filter_count, c.filters.size()));
    // The tables come in another order than their counts.
    for (float g : c.carry_gains) out.f32(g);
    for (float a : c.amplitudes) out.f32(a);
    for (const auto& f : c.filters) {
        out.i16(f.first);
        out.i16(f.second);
    }
    for (int16_t v : c.vectors) out.i16(v);
    return out.bytes;
}

// The periods are checked against the codes, not against the stored_periods override, which for
// this kind changes only the byte in the index entry.
std::string coded_diphone_bytes(const DiphoneEntry& d, const CodebookSection& c) {
    if (d.periods.size() != static_cast<std::size_t>(stored_period_count(d.codes)))
        refuse("diphone " + d.left + "-" + d.right + " has " + std::to_string(d.periods.size()) +
               " coded periods, its codes imply " + std::to_string(stored_period_count(d.codes)));
    Out out;
    for (const CodedPeriod& p : d.periods) {
        // Without a positive vector length no word count can be derived, so the words are written
        // as given. With 8 samples per period and length 4, each pass has 2 words, and 3 passes
        // need 6.
        if (c.vector_length > 0) {
            std::size_t per_pass = static_cast<std::size_t>(c.samples_per_period / c.vector_length);
            if (p.words.size() != p.passes * per_pass)
                refuse("coded period of " + d.left + "-" + d.right + " needs " +
                       std::to_string(p.passes * per_pass) + " words");
        }
        out.u16(coded_header_word(p));
        for (uint16_t w : p.words) out.u16(w);
    }
    return out.bytes;
}

std::string raw_diphone_bytes(const DiphoneEntry& d, int period_length) {
    std::size_t expected = static_cast<std::size_t>(stored_periods_of(d)) * static_cast<std::size_t>(period_length);
    Out out;
    if (d.samples.empty()) {
        // Two bytes per expected sample, so a diphone without samples still takes its full room
        // and later offsets stay right.
        out.bytes.assign(2 * expected, '\0');
        return out.bytes;
    }
    if (d.samples.size() != expected)
        refuse("diphone " + d.left + "-" + d.right + " has " + std::to_string(d.samples.size()) +
               " samples, its stored periods need " + std::to_string(expected));
    for (int16_t s : d.samples) out.i16(s);
    return out.bytes;
}

}  // namespace

// One pass with the previous frame's voicing as its only memory. Codes 0, 2, 0 give 1 for the
// first, 2 for the voiced frame with its extra period, 1 for the third and 1 after the unvoiced
// end: 5.
int stored_period_count(const std::vector<uint8_t>& codes) {
    int count = 0;
    bool previous_voiced = true;  // no extra period before the first frame
    for (uint8_t code : codes) {
        bool voiced = (code & 2) != 0;
        if (voiced && !previous_voiced) ++count;
        ++count;
        previous_voiced = voiced;
    }
    if (!codes.empty() && !previous_voiced) ++count;
    return count;
}

std::vector<uint8_t> pack_frame_codes(const std::vector<uint8_t>& codes) {
    // Rounds up, so 5 codes take 2 bytes.
    std::vector<uint8_t> packed((codes.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // A larger code would spill into the bits of its neighbour.
        if (codes[i] > 3) refuse("packed frame code above 3");
        // Codes 1, 2, 3, 0 become 1 + 8 + 48 + 0 = 57 in one byte.
        packed[i / 4] = static_cast<uint8_t>(packed[i / 4] | (codes[i] << (2 * (i % 4))));
    }
    return packed;
}

// Passes and gain have four bits each, hence the limit; the filter is a byte and always fits.
// Passes 1, gain 2, filter 5 give 0x1205.
uint16_t coded_header_word(const CodedPeriod& p) {
    if (p.passes > 15 || p.carry_gain > 15) refuse("coded period header field above 15");
    return static_cast<uint16_t>(p.passes << 12 | p.carry_gain << 8 | p.filter);
}

std::string database_bytes(const Description& desc, Layout* layout) {
    const Kind kind = desc.kind;
    if (kind == Kind::legacy_oldest && !desc.duplicates.empty()) refuse("the oldest kind has no duplicate section");

    // Sample area first: the entries need its offsets.
    Layout where{};
    std::string sample_area;
    // The codebook opens the area, so coded offsets count from its start: with empty tables the
    // first diphone lies at 12, behind the six 16-bit numbers.
    if (kind == Kind::coded) sample_area = codebook_bytes(desc.codebook);
    std::vector<uint8_t> all_codes;
    for (const DiphoneEntry& d : desc.diphones) {
        where.first_frames.push_back(static_cast<int32_t>(all_codes.size()));
        all_codes.insert(all_codes.end(), d.codes.begin(), d.codes.end());
        if (kind == Kind::coded) {
            where.sample_offsets.push_back(static_cast<int32_t>(sample_area.size()));
            sample_area += coded_diphone_bytes(d, desc.codebook);
        } else {
            where.sample_offsets.push_back(static_cast<int32_t>(sample_area.size() / 2));
            // Offsets count samples here, two bytes each, so the byte size is halved.
            sample_area += raw_diphone_bytes(d, desc.period_length);
        }
    }

    Out out;
    out.fixed(desc.magic, 6, "magic");
    out.fixed(desc.version ? *desc.version : default_version(kind), 5, "version");
    // Duplicates are index entries too, and the header's count covers both.
    std::size_t entries = desc.diphones.size() + desc.duplicates.size();
    // The oldest kind stores the size of the index in bytes: 3 entries of 16 bytes are written as
    // 48.
    out.i16(desc.diphone_count ? *desc.diphone_count
                               : static_cast<int16_t>(kind == Kind::legacy_oldest ? 16 * entries : entries));
    int32_t frame_count = desc.frame_count ? *desc.frame_count : static_cast<int32_t>(all_codes.size());
    // A 16-bit 0 announces the wide form, so a count of 0 cannot be written in the short one.
    if (desc.wide_frame_count || frame_count < 1 || frame_count > 65535) {
        out.u16(0);
        out.i32(frame_count);
    } else {
        out.u16(static_cast<uint16_t>(frame_count));
    }
    out.i32(desc.samples_size ? *desc.samples_size : static_cast<int32_t>(sample_area.size()));
    out.i16(desc.sample_rate);
    out.u8(desc.period_length);
    out.u8(desc.coding ? *desc.coding : default_coding(kind));

    where.index_offset = out.bytes.size();
    for (std::size_t i = 0; i < desc.diphones.size(); ++i) {
        const DiphoneEntry& d = desc.diphones[i];
        uint8_t frames = d.frames ? *d.frames : static_cast<uint8_t>(d.codes.size());
        if (!d.frames && d.codes.size() > 255) refuse("diphone " + d.left + "-" + d.right + " has over 255 frames");
        if (kind == Kind::legacy_oldest) {
            out.fixed(d.left, 2, "legacy name");
            out.fixed(d.right, 2, "legacy name");
            out.i32(d.sample_offset ? *d.sample_offset : where.sample_offsets[i]);
            out.i16(d.boundary);
            out.u16(d.first_frame ? *d.first_frame : static_cast<uint16_t>(where.first_frames[i]));
            out.u8(frames);
            // Brings the entry to its 16 bytes: 2 + 2 + 4 + 2 + 2 + 1 + 3.
            out.fixed("", 3, "padding");
        } else if (kind == Kind::legacy) {
            out.fixed(d.left, 2, "legacy name");
            out.fixed(d.right, 2, "legacy name");
            // These 8 bytes hold no offset. A diphone's place in the sample area follows from the
            // stored periods of the entries before it.
            out.i16(d.boundary);
            out.u8(frames);
            out.u8(static_cast<uint8_t>(stored_periods_of(d)));
        } else {
            out.cstring(d.left);
            out.cstring(d.right);
            out.i16(d.boundary);
            out.u8(frames);
            out.u8(static_cast<uint8_t>(stored_periods_of(d)));  // a coded reader reads and ignores it
            if (kind == Kind::coded) out.i32(d.sample_offset ? *d.sample_offset : where.sample_offsets[i]);
        }
    }

    where.duplicates_offset = out.bytes.size();
    for (const DuplicateEntry& dup : desc.duplicates) {
        if (legacy_kind(kind)) {
            // New pair first in the legacy form.
            out.fixed(dup.new_left, 2, "legacy name");
            out.fixed(dup.new_right, 2, "legacy name");
            out.fixed(dup.existing_left, 2, "legacy name");
            out.fixed(dup.existing_right, 2, "legacy name");
        } else {
            out.cstring(dup.existing_left);
            out.cstring(dup.existing_right);
            out.cstring(dup.new_left);
            out.cstring(dup.new_right);
        }
    }

    where.frame_codes_offset = out.bytes.size();
    if (kind == Kind::legacy_oldest) {
        for (uint8_t c : all_codes) out.u8(c);
    } else {
        for (uint8_t b : pack_frame_codes(all_codes)) out.u8(b);
    }

    where.samples_offset = out.bytes.size();
    out.text(sample_area);
    where.info_offset = out.bytes.size();
    for (std::size_t i = 0; i < desc.info.size(); ++i) {
        out.text(desc.info[i]);
        if (!(desc.info_last_without_nul && i + 1 == desc.info.size())) out.u8(0);
    }

    out.text(desc.append);
    // Only ever shortens: without the size test, resize would grow the file with NUL bytes.
    if (desc.cut_at && *desc.cut_at < out.bytes.size()) out.bytes.resize(*desc.cut_at);
    // Set only on success, and before-the-cut values: offsets may lie beyond the end of a file
    // that was cut.
    if (layout) *layout = where;
    return out.bytes;
}

void write_database(const std::string& path, const Description& description) {
    // Built before the file is opened, so a refused description leaves an existing file untouched.
    std::string bytes = database_bytes(description);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One test covers both steps, because a failed open makes the write fail as well.
    if (!file) throw std::runtime_error("dbwriter: cannot write " + path);
}

}  // namespace dbwriter
