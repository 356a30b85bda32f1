// Coded voices: what the encoder writes loads and plays in synth close to the raw voice, within the
// SNR that the summary states, loud voices included; the same input gives the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/support.h"
#include "voicebuilder/encode.h"
#include "voicebuilder/group_writer.h"
#include "voicebuilder/voice.h"

namespace {

// A diphone of noise: every frame unvoiced, so the coder meets the extra stored periods too.
WrittenDiphone noise_diphone(const std::string& name) {
    WrittenDiphone noise = group_writer_pulse_diphone(name, 10, 170);
    uint32_t state = 777;
    for (uint8_t& byte : noise.ulaw) {
        state = state * 1103515245u + 12345u;
        byte = group_writer_ulaw(static_cast<double>(static_cast<int>(state >> 16 & 0x7FFF) - 16384) / 4.0);
    }
    return noise;
}

std::string small_voice() {
    return group_writer_bytes({group_writer_silence_diphone("pau-pau", 30), group_writer_pulse_diphone("pau-aa", 10, 170), group_writer_pulse_diphone("aa-aa", 12, 165),
                        noise_diphone("aa-s"), noise_diphone("s-pau")});
}

std::vector<int16_t> samples_of(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& other) {
    double signal = 0, error = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double d = static_cast<double>(reference[i]) - (i < other.size() ? other[i] : 0);
        error += d * d;
    }
    return 10 * std::log10(signal / error);
}

// The number after `label` in the text, or NaN when the label is missing.
double number_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? NAN : std::atof(text.c_str() + at + label.size());
}

TEST(CodedVoice, PlaysInSynthWithinTheStatedSnr) {
    TempDir dir;
    const std::string group = dir.write("small.group", small_voice());
    const std::string pho = dir.write("say.pho", "pau 100\naa 250 (0,100) (100,110)\ns 120\npau 100\n#\n");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool clips;
    } cases[] = {
        {"within range", {"-g", "0.5"}, false},
        // Samples at full scale: the decoder wraps instead of saturating, so the coder must keep
        // every decoded value inside 16 bits or the output gets clicks of 65536.
        {"clipped at full scale", {"-g", "80"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto build = [&](const std::string& db, bool coded) {
            std::vector<std::string> argv = {VOICEBUILDER_BINARY, "-s"};
            if (coded) argv.push_back("-c");
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            argv.insert(argv.end(), {group, db});
            return run_program(argv);
        };
        const RunResult raw_build = build(dir.file("raw.db"), false), coded_build = build(dir.file("coded.db"), true);
        ASSERT_EQ(raw_build.status, 0) << raw_build.err;
        ASSERT_EQ(coded_build.status, 0) << coded_build.err;
        EXPECT_EQ(number_after(raw_build.err, "clipped samples ") > 0, c.clips) << raw_build.err;
        EXPECT_EQ(raw_build.err.find("coded:"), std::string::npos) << raw_build.err;
        const double stated = number_after(coded_build.err, "coded: SNR ");
        ASSERT_FALSE(std::isnan(stated)) << coded_build.err;
        EXPECT_NE(coded_build.err.find(" dB (decoded vs raw periods)\n"), std::string::npos) << coded_build.err;
        EXPECT_GT(stated, 20.0) << coded_build.err;

        const RunResult raw = run({dir.file("raw.db"), pho, dir.file("raw.raw")});
        const RunResult coded = run({dir.file("coded.db"), pho, dir.file("coded.raw")});
        ASSERT_EQ(raw.status, 0) << raw.err;
        ASSERT_EQ(coded.status, 0) << coded.err;
        const std::vector<int16_t> a = samples_of(read_file(dir.file("raw.raw")));
        const std::vector<int16_t> b = samples_of(read_file(dir.file("coded.raw")));
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 8000u);
        // The engine overlaps and joins the decoded periods linearly, so its output keeps about
        // the periods' SNR; a decoder that disagrees with the coder's own copy lands far below.
        EXPECT_GT(snr_db(a, b), stated - 3.0);
        EXPECT_NE(a, b);
    }
}

TEST(CodedVoice, SameFileForAnyNumberOfThreads) {
    const GroupFile group = group_file_parse(small_voice(), "test");
    std::string first;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        dbwriter::Description db = build_voice(group, profile_default());
        EncodeOptions options;
        options.threads = threads;
        EncodeReport report;
        encode_voice(&db, options, &report);
        EXPECT_EQ(db.kind, dbwriter::Kind::coded);
        for (const dbwriter::DiphoneEntry& d : db.diphones) EXPECT_TRUE(d.samples.empty());
        const std::string bytes = dbwriter::database_bytes(db);
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first);
    }
}

TEST(CodedVoice, RefusesOptionsTheLayoutCannotHold) {
    const GroupFile group = group_file_parse(small_voice(), "test");
    struct Case {
        const char* name;
        EncodeOptions options;
    } cases[] = {
        {"more than 50 words a pass", [] { EncodeOptions o; o.vector_length = 3; return o; }()},
        {"vector longer than the period", [] { EncodeOptions o; o.vector_length = 161; return o; }()},
        {"more than 16384 vectors", [] { EncodeOptions o; o.index_bits = 15; return o; }()},
        {"more than 256 filters", [] { EncodeOptions o; o.filter_count = 257; return o; }()},
        {"filter of order 3", [] { EncodeOptions o; o.filter_order = 3; return o; }()},
        {"16 passes", [] { EncodeOptions o; o.max_passes = 16; return o; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbwriter::Description db = build_voice(group, profile_default());
        EXPECT_THROW(encode_voice(&db, c.options), std::invalid_argument);
    }
}

}  // namespace
