// Writes the generated seed corpora of the fuzz targets: database files of every kind and variant
// from the fuzz voices, whole-run inputs made of flag and interrupt bytes with the phonetic seeds or
// encoded phones, and small group files for the voice builder.
// Usage: make_seeds OUTPUT_DIR PHONETIC_SEED...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "fuzz_voices.h"
#include "voicebuilder/group_writer.h"

namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The phonetic seed without its two lines of comment and flush strings.
std::string phonetic_body(const std::string& seed) {
    std::size_t at = seed.find('\n');
    at = at == std::string::npos ? seed.size() : seed.find('\n', at + 1);
    return at == std::string::npos ? std::string() : seed.substr(at + 1);
}

// Variants that reach the sections the plain voices leave out.
std::vector<dbwriter::Description> database_variants() {
    std::vector<dbwriter::Description> out = fuzz_voices();
    dbwriter::Description with_duplicates = out[0];
    with_duplicates.duplicates = {{"a", "b", "o", "e"}, {"b", "a", "e", "o"}};
    with_duplicates.info = {"one", "two", "three"};
    out.push_back(with_duplicates);
    dbwriter::Description wide = out[1];
    wide.wide_frame_count = true;
    wide.info_last_without_nul = true;
    out.push_back(wide);
    dbwriter::Description legacy_duplicates = out[2];
    legacy_duplicates.duplicates = {{"a", "b", "o", "e"}};
    out.push_back(legacy_duplicates);
    dbwriter::Description oldest = out[2];
    oldest.kind = dbwriter::Kind::legacy_oldest;
    oldest.version.reset();
    out.push_back(oldest);
    return out;
}

// A silence and two voiced diphones, short enough to convert many times a second; the second file
// has a big-endian track, an unstable frame and a repeated index line, so that the repairs run.
std::vector<std::string> group_files() {
    std::vector<WrittenDiphone> voice = {group_writer_silence_diphone("pau-pau", 6),
                                         group_writer_pulse_diphone("pau-aa", 4, 60),
                                         group_writer_pulse_diphone("aa-pau", 4, 60)};
    std::vector<std::string> out = {group_writer_bytes(voice)};
    voice[1].big_endian = true;
    voice[2].coefs[1] = {1000.0f, 1.5f};
    std::string damaged = group_writer_bytes(voice);
    const std::size_t line = damaged.find("\naa-pau ") + 1, end = damaged.find('\n', line) + 1;
    damaged.insert(end, damaged.substr(line, end - line));
    damaged.replace(damaged.find("NumEntries 3"), 12, "NumEntries 4");
    out.push_back(damaged);
    return out;
}

// Phones as the whole-run target decodes them with its flag 0x80: a silence, two voiced phones with
// pairs of small numbers, the second after a mark, one with raw floats and a spelled name the voices
// lack.
std::string encoded_phones() {
    std::string out;
    auto small = [&](int name, int duration_half, std::initializer_list<std::pair<int, int>> pairs) {
        out += static_cast<char>(name | static_cast<int>(pairs.size()) << 3);
        out += static_cast<char>(duration_half);
        for (const auto& [percent, frequency] : pairs) {
            out += static_cast<char>(percent);
            out += static_cast<char>(frequency);
        }
    };
    auto raw = [&](float value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out.append(bytes, sizeof value);
    };
    small(0, 25, {});
    small(1, 50, {{0, 35}, {100, 30}});
    out += "\x07\x05";  // mark m5
    small(2, 40, {{50, 45}});
    out += static_cast<char>(0x80 | 1 << 3 | 1);  // a, raw floats, one pair
    raw(75.5f);
    raw(30.0f);
    raw(120.25f);
    out += static_cast<char>(6);  // a spelled name of three letters, 20 ms
    out += static_cast<char>(2);
    out += "xyz";
    out += static_cast<char>(10);
    small(0, 25, {});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_seeds OUTPUT_DIR PHONETIC_SEED...\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "database");
    std::filesystem::create_directories(root / "program");
    std::filesystem::create_directories(root / "group_file");

    int n = 0;
    for (const dbwriter::Description& db : database_variants())
        write_file(root / "database" / ("db" + std::to_string(n++)), dbwriter::database_bytes(db));

    n = 0;
    for (const std::string& group : group_files()) write_file(root / "group_file" / ("g" + std::to_string(n++)), group);

    const std::string own = dbwriter::database_bytes(fuzz_voices()[0]);
    std::string with_database = "\x40";
    with_database += '\0';  // no interrupt
    with_database += static_cast<char>(own.size() & 0xFF);
    with_database += static_cast<char>(own.size() >> 8);
    with_database += own;
    // Flag and interrupt bytes: every voice, the options, a cancel and a reset after some samples.
    const std::pair<char, char> heads[] = {{'\x00', '\x00'}, {'\x01', '\x00'}, {'\x02', '\x00'}, {'\x03', '\x00'},
                                           {'\x3c', '\x00'}, {'\x00', '\x84'}, {'\x00', '\x04'}};
    n = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string body = phonetic_body(read_all(argv[i]));
        for (const auto& [flags, interrupt] : heads)
            write_file(root / "program" / ("p" + std::to_string(n++)), std::string{flags, interrupt} + body);
        write_file(root / "program" / ("p" + std::to_string(n++)), with_database + body);
    }
    const std::string phones = encoded_phones();
    for (const auto& [flags, interrupt] : heads)
        write_file(root / "program" / ("p" + std::to_string(n++)),
                   std::string{static_cast<char>(flags | '\x80'), interrupt} + phones);
    write_file(root / "program" / ("p" + std::to_string(n++)), "\xc0" + with_database.substr(1) + phones);
    return 0;
}
