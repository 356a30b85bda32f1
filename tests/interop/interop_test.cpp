// Interoperability: the audio that synth writes, read back by independent tools (sox, libsndfile's
// programs, ffprobe and ffmpeg), and synth used as a filter in a shell pipeline.
#include <unistd.h>

#include "audio/audio_output.h"
#include "dbwriter/dbwriter.h"
#include "support/fixtures.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int DATABASE_RATE = 16000;
// At 16 kHz, 80 samples are 5 ms, a pitch of 200 Hz. Both the period generators and the boundaries
// in fixture_database count in this unit.
constexpr int PERIOD = 80;
constexpr double PI = 3.14159265358979323846;

// The name is passed as the shell's $0, so it is not pasted into the script text. The exit status
// of "command -v" is the whole answer; its output is thrown away.
bool have_tool(const std::string& name) {
    return run_program({"sh", "-c", "command -v \"$0\" >/dev/null 2>&1", name}).status == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is expanded in, and
// that has to be the test body. The caller's semicolon ends the last statement.
#define REQUIRE_TOOLS(...)                                                  \
    for (const char* tool : {__VA_ARGS__})                                  \
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed"

// Voiced periods: a decaying resonance, so that overlap-add gives a signal far from silence.
std::vector<int16_t> voiced_period() {
    std::vector<int16_t> p(PERIOD);
    // Three cycles in 80 samples are 600 Hz at 16 kHz. The decay takes the envelope from 9000 down
    // to about 380 at the last sample (exp(-79/25) is about 0.042), and the largest sample is near
    // 7000, well inside 16 bits.
    for (int i = 0; i < PERIOD; ++i)
        p[i] = static_cast<int16_t>(9000.0 * std::sin(2.0 * PI * 3.0 * i / PERIOD) * std::exp(-i / 25.0));
    return p;
}

// Unvoiced periods: a fixed pseudo-random hiss.
std::vector<int16_t> unvoiced_period(uint32_t seed) {
    std::vector<int16_t> p(PERIOD);
    for (int i = 0; i < PERIOD; ++i) {
        // The product wraps modulo 2^32, which unsigned arithmetic defines, so a given seed yields
        // the same hiss on every run.
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the top 12 bits, 0 to 4095, which vary better than the low bits of such
        // a generator; subtracting 2048 centres them on -2048 to 2047.
        p[i] = static_cast<int16_t>(static_cast<int32_t>(seed >> 20) - 2048);
    }
    return p;
}

// Samples for the stored periods that the codes imply: voiced frames hold the resonance, the
// extra periods around unvoiced frames and the unvoiced frames themselves the hiss.
std::vector<int16_t> periods_for(const std::vector<uint8_t>& codes) {
    std::vector<int16_t> samples;
    // The count can exceed the number of codes, so the loop runs over periods and not over codes.
    int count = dbwriter::stored_period_count(codes);
    for (int p = 0; p < count; ++p) {
        // Bit 1 marks a voiced frame: codes 2 and 3 are voiced, 0 and 1 are not. The size test
        // comes first because periods past the last code have no code to look up; they count as
        // unvoiced.
        bool voiced = static_cast<std::size_t>(p) < codes.size() && (codes[static_cast<std::size_t>(p)] & 2) != 0;
        // Seeding with the period's index plus one gives neighbouring unvoiced periods different
        // noise while keeping the database identical from run to run.
        std::vector<int16_t> period = voiced ? voiced_period() : unvoiced_period(static_cast<uint32_t>(p + 1));
        samples.insert(samples.end(), period.begin(), period.end());
    }
    return samples;
}

// Builds one entry whose samples match its codes. A silent entry gets codes but no samples. The
// samples are made before the codes are moved into the entry, since afterwards the vector could no
// longer be read.
dbwriter::DiphoneEntry diphone(const std::string& left, const std::string& right, int16_t boundary,
                               std::vector<uint8_t> codes, bool silent) {
    std::vector<int16_t> samples = silent ? std::vector<int16_t>{} : periods_for(codes);
    return fixture_diphone(left, right, std::move(codes), boundary, std::move(samples));
}

// A raw database with the phonemes "_" (silence) and "a"; the silence diphone comes last in the main
// section, which makes "_" the silence phoneme.
dbwriter::Description fixture_database() {
    dbwriter::Description db;
    db.kind = dbwriter::Kind::raw;
    db.sample_rate = DATABASE_RATE;
    db.period_length = PERIOD;
    // Boundaries are in samples. Here 2 * PERIOD is 160, just where the codes pass from unvoiced
    // (0, 1) to voiced (3, 2, 2, 2); the "a" to "_" entry mirrors this with its boundary at 320,
    // after four voiced frames.
    db.diphones.push_back(diphone("_", "a", 2 * PERIOD, {0, 1, 3, 2, 2, 2}, false));
    db.diphones.push_back(diphone("a", "a", 3 * PERIOD, {2, 2, 2, 2, 2, 2}, false));
    db.diphones.push_back(diphone("a", "_", 4 * PERIOD, {2, 2, 2, 3, 1, 0}, false));
    db.diphones.push_back(diphone("_", "_", PERIOD, {0, 0}, true));
    db.info = {"interoperability fixture"};
    return db;
}

// The durations add up to 530 ms, nominally 8480 samples or 16960 bytes at 16 kHz, which leaves
// ample room above the 2000 bytes that the header test asks for, even at 8000 Hz.
const char* const SPEECH = "_ 40\na 250 (0,120) (100,150)\na 180 (50,110)\n_ 60\n";
// The closing "#" line is the flush that lets an utterance come out before the input ends. The
// filter test depends on it: without it the reader could wait for audio while the writer waits for
// the reader.
const char* const UTTERANCE_1 = "a 300 (0,120) (100,140)\n#\n";
const char* const UTTERANCE_2 = "a 200 (0,150)\n_ 80\na 120 (50,100)\n#\n";

// The common form into which parse_header brings the three container layouts, so that the checks
// need not know which one they look at. The offset is that of the first sample byte.
struct Header {
    int rate;
    int channels;
    int bits;
    long frames;
    std::size_t data_offset;
};

// Goes from the highest byte down, so 80 3E 00 00 gives 0x3E80, 16000. The cast to uint8_t stops a
// byte of 0x80 or more from being sign-extended over the bytes already gathered. Width is at most
// 4, and the caller must make sure that the bytes exist.
uint32_t le(const std::string& b, std::size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The same value in the other order: 00 00 3E 80 gives 16000. The preconditions are those of le.
uint32_t be(const std::string& b, std::size_t at, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The 80-bit extended rate of an AIFF COMM chunk; whole rates only.
int aiff_rate(const std::string& b, std::size_t at) {
    // The mask drops the sign bit and 16383 is the format's exponent bias. For 16000 the stored
    // exponent is 0x400C, which leaves 13, as 2^13 is the highest power of two in 16000.
    int exponent = static_cast<int>(be(b, at, 2) & 0x7FFF) - 16383;
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    uint64_t mantissa = (static_cast<uint64_t>(be(b, at + 2, 4)) << 32) | be(b, at + 6, 4);
    // The mantissa has its integer bit at bit 63, so for 16000 a shift by 63 - 13 = 50 leaves the
    // whole number. The range test keeps the shift between 32 and 63; other exponents give -1,
    // which equals no expected rate.
    return exponent >= 0 && exponent < 32 ? static_cast<int>(mantissa >> (63 - exponent)) : -1;
}

// Reads the header fields as the container defines them, checking the tags on the way.
Header parse_header(const std::string& ext, const std::string& b) {
    // Needs more than 54 bytes, the longest of the three headers, which for_each_container checks
    // beforehand. Mismatches are recorded with EXPECT, so the function still returns a header for
    // the caller's own checks.
    if (ext == "wav") {
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le(b, 20, 2), 1u) << "linear PCM";
        EXPECT_EQ(b.substr(36, 4), "data");
        // The RIFF size leaves out its own tag and size field, 8 bytes, so a 44-byte header
        // contributes 36.
        EXPECT_EQ(le(b, 4, 4), le(b, 40, 4) + 36) << "RIFF size";
        // One channel of two-byte samples makes the byte rate twice the sample rate.
        EXPECT_EQ(le(b, 28, 4), 2 * le(b, 24, 4)) << "bytes per second";
        return {static_cast<int>(le(b, 24, 4)), static_cast<int>(le(b, 22, 2)), static_cast<int>(le(b, 34, 2)),
                static_cast<long>(le(b, 40, 4) / 2), 44};
    }
    if (ext == "au") {
        EXPECT_EQ(b.substr(0, 4), ".snd");
        // The 24 bytes of fixed fields are followed by 4 bytes of annotation, so the samples start
        // at 28.
        EXPECT_EQ(be(b, 4, 4), 28u) << "data offset";
        EXPECT_EQ(be(b, 12, 4), 3u) << "16-bit linear PCM";
        // The container has no field for the sample width. The 16 follows from the encoding
        // checked above, so a later comparison of bits adds nothing for this format.
        return {static_cast<int>(be(b, 16, 4)), static_cast<int>(be(b, 20, 4)), 16,
                static_cast<long>(be(b, 8, 4) / 2), 28};
    }
    // Both "aif" and "aiff" arrive here. FORM takes 12 bytes, COMM 8 + 18, and SSND 16 with its
    // offset and block size, which puts the samples at 54.
    EXPECT_EQ(b.substr(0, 4), "FORM");
    EXPECT_EQ(b.substr(8, 8), "AIFFCOMM");
    EXPECT_EQ(b.substr(38, 4), "SSND");
    // The size excludes the first 8 bytes, so 54 - 8 = 46 is added to the sample bytes. The SSND
    // size below likewise includes the 8 bytes of offset and block size.
    EXPECT_EQ(be(b, 4, 4), 2 * be(b, 22, 4) + 46) << "FORM size";
    EXPECT_EQ(be(b, 42, 4), 2 * be(b, 22, 4) + 8) << "SSND size";
    return {aiff_rate(b, 28), static_cast<int>(be(b, 20, 2)), static_cast<int>(be(b, 26, 2)),
            static_cast<long>(be(b, 22, 4)), 54};
}

std::string swap_bytes(std::string samples) {
    // The bound on i + 1 leaves an odd last byte where it is instead of reading past the end.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
    return samples;
}

// "key : value" or "key=value" lines, keys and values trimmed; lines that begin with a blank are
// details, not the summary, and are skipped.
std::map<std::string, std::string> fields(const std::string& text, char separator) {
    std::map<std::string, std::string> result;
    std::istringstream lines(text);
    std::string line;
    // A string of blanks becomes empty: the first erase removes everything, and on an empty string
    // the second search returns npos, which plus one is 0.
    auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        s.erase(s.find_last_not_of(" \t\r") + 1);
        return s;
    };
    while (std::getline(lines, line)) {
        // The first separator splits the line, so a value may contain more of them. When a key
        // occurs again, the later line replaces the earlier one.
        std::size_t at = line.find(separator);
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || at == std::string::npos) continue;
        result[trim(line.substr(0, at))] = trim(line.substr(at + 1));
    }
    return result;
}

const std::vector<std::string> CONTAINERS = {"wav", "au", "aif", "aiff"};
const std::vector<int> VOICE_RATES = {0, 8000, 22050, 44100};  // 0: the database's own rate

struct Output {
    int voice_rate;  // the -l value, 0 for none
    int rate;        // the rate the output declares
    std::string ext;
    std::string path;
    std::string bytes;
};

// The database, the speech file and the synthesized outputs are static, so they are shared by the
// tests of the suite. An output is produced when a test first asks for it, so no test relies on
// another having run before.
class Interop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        database_ = dir_->file("voice.db");
        dbwriter::write_database(database_, fixture_database());
        speech_ = dir_->write("speech.pho", SPEECH);
    }
    static void TearDownTestSuite() {
        // The cached outputs name files in the directory, so they are dropped together with it.
        outputs_.clear();
        dir_.reset();
    }

    // synth's output for the rate and container, synthesized once per suite.
    static const Output& output(int voice_rate, const std::string& ext) {
        std::string name = "out_" + std::to_string(voice_rate) + "." + ext;
        auto found = outputs_.find(name);
        // A std::map keeps its elements in place when others are added. Callers rely on that: they
        // hold one output by reference while raw() may insert the next.
        if (found != outputs_.end()) return found->second;
        std::vector<std::string> args;
        if (voice_rate != 0) args = {"-l", std::to_string(voice_rate)};
        args.insert(args.end(), {database_, speech_, dir_->file(name)});
        RunResult r = run(args);
        // ASSERT cannot be used in a function that returns a value. A failed run is cached like a
        // good one, so its status is reported on the first request and later callers just see its
        // bytes.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Output out{voice_rate, voice_rate == 0 ? DATABASE_RATE : voice_rate, ext, dir_->file(name),
                   read_file(dir_->file(name))};
        return outputs_.emplace(name, out).first->second;
    }

    // The headerless samples at the same rate are the reference against which the decoders'
    // results are compared.
    static const std::string& raw(int voice_rate) { return output(voice_rate, "raw").bytes; }

    // Runs the check on every container at every rate, with the header as the file states it.
    template <typename Check>
    static void for_each_container(Check check) {
        for (int rate : VOICE_RATES) {
            for (const std::string& ext : CONTAINERS) {
                const Output& out = output(rate, ext);
                SCOPED_TRACE(out.path);
                // 54 bytes is the longest header, so anything longer can be parsed without reading
                // past its end. The loop goes on with the remaining files after a failure.
                if (out.bytes.size() <= 54) {
                    ADD_FAILURE() << "no audio in the file";
                    continue;
                }
                // A fatal assertion inside the check returns from the check alone, so the other
                // containers are still examined.
                check(out, parse_header(ext, out.bytes));
            }
        }
    }

    static std::unique_ptr<TempDir> dir_;
    static std::string database_, speech_;
    static std::map<std::string, Output> outputs_;
};

std::unique_ptr<TempDir> Interop::dir_;
std::string Interop::database_, Interop::speech_;
std::map<std::string, Output> Interop::outputs_;

TEST_F(Interop, HeadersDescribeTheSamplesAtTheRequestedRate) {
    for (int rate : VOICE_RATES) {
        SCOPED_TRACE(rate);
        const std::string& samples = raw(rate);
        ASSERT_GT(samples.size(), 2000u) << "the fixture speech yields samples";
        ASSERT_EQ(samples.size() % 2, 0u);
        int peak = 0;
        // The cast to int16_t restores the sign that le drops, and widening to int before abs lets
        // -32768 become 32768 without overflow.
        for (std::size_t i = 0; i < samples.size(); i += 2)
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(le(samples, i, 2)))));
        EXPECT_GT(peak, 1000) << "the speech is not silence, so byte order mistakes show";
    }
    for_each_container([](const Output& out, const Header& h) {
        EXPECT_EQ(h.rate, out.rate);
        EXPECT_EQ(h.channels, 1);
        EXPECT_EQ(h.bits, 16);
        // Equality, not just a lower bound: bytes missing from the data or trailing after it both
        // fail.
        EXPECT_EQ(out.bytes.size(), h.data_offset + 2 * static_cast<std::size_t>(h.frames));
        // Samples: little-endian in wav as in raw, big-endian in au and aiff.
        const std::string& samples = raw(out.voice_rate);
        std::string data = out.bytes.substr(h.data_offset);
        // Comparing inside EXPECT_TRUE keeps the failure message short; EXPECT_EQ would print both
        // binary strings.
        EXPECT_TRUE(data == (out.ext == "wav" ? samples : swap_bytes(samples))) << "samples differ from the raw output";
    });
    EXPECT_EQ(output(0, "aif").bytes, output(0, "aiff").bytes);
}

TEST_F(Interop, VoiceRatesKeepTheDurations) {
    // The voice frequency keeps the durations: samples per second of speech follow the declared rate.
    double own = static_cast<double>(raw(0).size());
    ASSERT_GT(own, 0.0);
    for (int rate : {8000, 22050, 44100}) {
        SCOPED_TRACE(rate);
        // Sizes in bytes can stand for sample counts since both sides have two bytes per sample.
        // If the own rate gave 16960 bytes, 8000 Hz should give 8480, with 5 percent or 424 bytes
        // of tolerance.
        double expected = own * rate / DATABASE_RATE;
        EXPECT_NEAR(static_cast<double>(raw(rate).size()), expected, 0.05 * expected);
    }
}

TEST_F(Interop, SoxAgreesWithTheHeadersAndDecodesTheSamples) {
    REQUIRE_TOOLS("sox", "soxi");
    for_each_container([](const Output& out, const Header& h) {
        // soxi prints one number per flag. Text that is not a number turns into 0 through atol and
        // then fails the comparison.
        auto info = [&](const char* flag) {
            RunResult r = run_program({"soxi", flag, out.path});
            EXPECT_EQ(r.status, 0) << r.err;
            return std::atol(r.out.c_str());
        };
        EXPECT_EQ(info("-r"), h.rate);
        EXPECT_EQ(info("-c"), h.channels);
        EXPECT_EQ(info("-b"), h.bits);
        EXPECT_EQ(info("-s"), h.frames);
        // The options ask for exactly the layout of synth's raw output, signed 16-bit
        // little-endian without a header, so the bytes can be compared directly, whatever the
        // container's byte order.
        RunResult decoded = run_program({"sox", out.path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_TRUE(decoded.out == raw(out.voice_rate)) << "sox decodes other samples";
    });
}

TEST_F(Interop, LibsndfileAgreesWithTheHeadersAndDecodesTheSamples) {
    REQUIRE_TOOLS("sndfile-info", "sndfile-convert");
    const std::map<std::string, unsigned> major = {{"wav", 0x010000}, {"aif", 0x020000}, {"aiff", 0x020000},
                                                   {"au", 0x030000}};
    for_each_container([&major](const Output& out, const Header& h) {
        RunResult r = run_program({"sndfile-info", out.path});
        ASSERT_EQ(r.status, 0) << r.err;
        // The map is not const because operator[] adds an empty string for an absent key; a field
        // that the tool does not print thus shows up as a mismatch.
        std::map<std::string, std::string> f = fields(r.out, ':');
        EXPECT_EQ(f["Sample Rate"], std::to_string(h.rate));
        EXPECT_EQ(f["Channels"], std::to_string(h.channels));
        EXPECT_EQ(f["Frames"], std::to_string(h.frames));
        // An absent format is read as 0, since stoul throws on an empty string. Base 16 accepts
        // the 0x prefix: 0x00010002 splits below into 0x00010000, the wav container, and 2, the
        // sample coding.
        unsigned format = static_cast<unsigned>(std::stoul(f["Format"].empty() ? "0" : f["Format"], nullptr, 16));
        EXPECT_EQ(format & 0xFFFF0000u, major.at(out.ext));
        EXPECT_EQ(format & 0xFFFFu, 0x0002u) << "SF_FORMAT_PCM_16";
        // The output's path already differs by rate and extension, so the decoded files do not
        // overwrite one another.
        std::string decoded = out.path + ".sndfile.raw";
        RunResult c = run_program({"sndfile-convert", "-pcm16", "-endian=little", out.path, decoded});
        ASSERT_EQ(c.status, 0) << c.out << c.err;
        EXPECT_TRUE(read_file(decoded) == raw(out.voice_rate)) << "libsndfile decodes other samples";
    });
}

TEST_F(Interop, FfprobeAgreesWithTheHeadersAndFfmpegDecodesTheSamples) {
    REQUIRE_TOOLS("ffprobe", "ffmpeg");
    for_each_container([](const Output& out, const Header& h) {
        RunResult r = run_program({"ffprobe", "-v", "error", "-show_entries",
                                   "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts", "-of",
                                   "default=noprint_wrappers=1", out.path});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> f = fields(r.out, '=');
        // The codec name carries the byte order, so this also checks that wav is little-endian and
        // the other containers big-endian.
        EXPECT_EQ(f["codec_name"], out.ext == "wav" ? "pcm_s16le" : "pcm_s16be");
        EXPECT_EQ(f["sample_rate"], std::to_string(h.rate));
        EXPECT_EQ(f["channels"], std::to_string(h.channels));
        EXPECT_EQ(f["bits_per_sample"], std::to_string(h.bits));
        // For these containers the time base is one sample period, so the duration in time-base
        // units is the number of frames.
        EXPECT_EQ(f["duration_ts"], std::to_string(h.frames));
        RunResult decoded = run_program({"ffmpeg", "-v", "error", "-i", out.path, "-f", "s16le", "-"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_TRUE(decoded.out == raw(out.voice_rate)) << "ffmpeg decodes other samples";
    });
}

TEST_F(Interop, StreamsOnStandardOutputAreReadToTheirEnd) {
    // On standard output the header cannot be rewritten: au says "size unknown", wav says 0 samples.
    REQUIRE_TOOLS("sox", "ffmpeg");
    struct Case {
        const char* output;
        std::vector<std::string> sox_input;
        const char* ffmpeg_format;
    };
    // sox must be told to ignore the wav length, or it would take the declared 0 samples at face
    // value; the au header's "size unknown" already means reading to the end.
    const Case cases[] = {
        {"-.au", {"-t", "au"}, "au"},
        {"-.wav", {"--ignore-length", "-t", "wav"}, "wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        RunResult synth = run({database_, "-", c.output}, SPEECH);
        ASSERT_EQ(synth.status, 0) << synth.err;
        std::vector<std::string> sox = {"sox"};
        sox.insert(sox.end(), c.sox_input.begin(), c.sox_input.end());
        // The first "-" is sox's standard input and the last its standard output. They take their
        // meaning from their place, so the format options of the input must come before the first
        // one.
        sox.insert(sox.end(), {"-", "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
        RunResult by_sox = run_program(sox, synth.out);
        ASSERT_EQ(by_sox.status, 0) << by_sox.err;
        EXPECT_TRUE(by_sox.out == raw(0)) << "sox read " << by_sox.out.size() << " bytes";
        RunResult by_ffmpeg =
            run_program({"ffmpeg", "-v", "error", "-f", c.ffmpeg_format, "-i", "-", "-f", "s16le", "-"}, synth.out);
        ASSERT_EQ(by_ffmpeg.status, 0) << by_ffmpeg.err;
        EXPECT_TRUE(by_ffmpeg.out == raw(0)) << "ffmpeg read " << by_ffmpeg.out.size() << " bytes";
    }
}

TEST_F(Interop, FilterDeliversEachUtteranceWhileItsInputIsStillOpen) {
    // The writer sends the second utterance only after the reader at the end of the pipe has received
    // the whole first one; a synth that held its output back until the end of its input would never
    // let the reader get there, and the script gives up after 20 seconds.
    REQUIRE_TOOLS("bash", "mkfifo", "head", "sox");
    // A separate run of the first utterance tells how many bytes the reader must receive before
    // the second may be sent.
    std::string first_alone = dir_->file("first_alone.raw");
    ASSERT_EQ(run({database_, dir_->write("u1.pho", UTTERANCE_1), first_alone}).status, 0);
    std::string whole = dir_->file("whole.raw");
    ASSERT_EQ(run({database_, dir_->write("u12.pho", std::string(UTTERANCE_1) + UTTERANCE_2), whole}).status, 0);
    std::size_t first_size = read_file(first_alone).size();
    ASSERT_GT(first_size, 0u);

    // Descriptor 3 keeps the fifo open between the utterances, so synth sees no end of input
    // there. In the background head takes exactly the first utterance's bytes and sox the rest of
    // the same pipe. The 200 polls of 0.1 s are the 20 seconds. The final wait makes sure that
    // piped.wav is complete before the test reads it. The rate given to sox must equal
    // DATABASE_RATE.
    const char* script = R"(
set -eu
cd "$1"; synth=$2; db=$3; first_size=$4
rm -f pipe.pho first.raw first.done piped.wav
mkfifo pipe.pho
"$synth" "$db" - - < pipe.pho | {
  head -c "$first_size" > first.raw; touch first.done
  sox -t raw -r 16000 -e signed-integer -b 16 -c 1 - piped.wav
} &
exec 3> pipe.pho
printf '%s' "$5" >&3
for i in $(seq 200); do [ -e first.done ] && break; sleep 0.1; done
[ -e first.done ] || { echo "no audio reached the reader while the input was open" >&2; exit 1; }
printf '%s' "$6" >&3
exec 3>&-
wait $!
)";
    // After the script, "interop" becomes $0, so the directory is $1 and the two utterances are $5
    // and $6.
    RunResult r = run_program({"bash", "-c", script, "interop", dir_->path(), SYNTH_BINARY, database_,
                               std::to_string(first_size), UTTERANCE_1, UTTERANCE_2});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string expected = read_file(whole);
    EXPECT_TRUE(read_file(dir_->file("first.raw")) == read_file(first_alone));
    RunResult rest = run_program({"sox", dir_->file("piped.wav"), "-t", "raw", "-e", "signed-integer", "-b", "16",
                                  "-L", "-"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    // The first part went through head and the rest through a wav file, so joined they must equal
    // the output of one uninterrupted run.
    EXPECT_TRUE(read_file(dir_->file("first.raw")) + rest.out == expected) << "the pipeline lost or changed samples";
    EXPECT_GT(expected.size(), first_size) << "the second utterance yields samples too";
}


// What the readers count in a file of that container: soxi, sndfile-info and ffprobe, each as text.
// soxi reads the whole of an RF64 file to count it, most of a minute for gigabytes: with_sox false
// leaves it out (and reports "-" in its place).
std::vector<std::string> counted_by_readers(const std::string& path, bool with_sox = true) {
    RunResult sox = with_sox ? run_program({"soxi", "-s", path}) : RunResult{0, "-", ""};
    RunResult sndfile = run_program({"sndfile-info", path});
    // nokey=1 leaves the bare number without "duration_ts=", so trimming the end is enough.
    RunResult ffprobe = run_program({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of",
                                     "default=noprint_wrappers=1:nokey=1", path});
    EXPECT_EQ(sox.status, 0) << sox.err;
    EXPECT_EQ(sndfile.status, 0) << sndfile.err;
    EXPECT_EQ(ffprobe.status, 0) << ffprobe.err;
    auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(" \n") + 1); };
    return {trimmed(sox.out), fields(sndfile.out, ':')["Frames"], trimmed(ffprobe.out)};
}

// Headers for counts at and past what 32-bit fields hold, each on a sparse file as long as the count
// says (nothing of it is stored): every reader finds every sample.
TEST(InteropPast4GiB, ReadersCountTheSamplesThatTheHeaderDescribes) {
    REQUIRE_TOOLS("soxi", "sndfile-info", "ffprobe");
    // The counts sit around the 32-bit limit: 2^31 samples are 2^32 bytes, one more than such a
    // field can hold, and 3e9 samples are 6e9 bytes.
    struct Case {
        const char* name;
        AudioFormat format;
        uint64_t count;
        const char* extension;
    } cases[] = {
        {"wav at its most", AUDIO_WAV, AUDIO_WAV_MAX_SAMPLES, ".wav"},
        {"rf64 of 3e9 samples", AUDIO_RF64, 3000000000u, ".wav"},
        {"aiff at its most", AUDIO_AIFF, AUDIO_AIFF_MAX_SAMPLES, ".aiff"},
        {"au of 4 GiB, size unknown", AUDIO_AU, uint64_t{1} << 31, ".au"},
        {"au of 3e9 samples, size unknown", AUDIO_AU, 3000000000u, ".au"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t header[AUDIO_HEADER_CAPACITY];
        const std::size_t size = audio_header(c.format, c.count, DATABASE_RATE, header);
        ASSERT_GT(size, 0u);
        const std::string path = dir.write(std::string("large") + c.extension, std::string(header, header + size));
        // Lengthening the file past its written header leaves a hole that reads as zeros, so the
        // readers see the full length while hardly any disk space is used.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size + 2 * c.count)), 0);
        const std::string count = std::to_string(c.count);
        const bool with_sox = c.format != AUDIO_RF64;  // the grown file below shows sox reading RF64
        EXPECT_EQ(counted_by_readers(path, with_sox), (std::vector<std::string>{with_sox ? count : "-", count, count}));
        // Cases with the same extension share a path, so the file is removed to let the next one
        // start afresh.
        std::remove(path.c_str());
    }
}

// The writer's growth into RF64, at a limit lowered so that a few hundred kilobytes cross it: the
// readers decode every sample of the file it leaves.
TEST(InteropPast4GiB, ReadersDecodeAWavThatGrewIntoRf64) {
    REQUIRE_TOOLS("soxi", "sndfile-info", "ffprobe", "sox", "sndfile-convert", "ffmpeg");
    TempDir dir;
    const std::string path = dir.file("grown.wav");
    std::vector<int16_t> samples(100000);
    // The values run from -30000 to 30000 and do not repeat within 60001 samples, as 7919 and
    // 60001 have no common factor. Sample 1 is -22081 and sample 8 wraps round to -26649, so lost
    // or shifted samples show.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(static_cast<int>(i * 7919 % 60001) - 30000);
    auto output = std::make_unique<AudioOutput>();
    int fd = audio_output_open_file(path.c_str());
    ASSERT_GE(fd, 0);
    audio_output_start(output.get(), fd, 1, AUDIO_WAV, DATABASE_RATE);
    // 140000 bytes are 70000 samples, so the 100000 samples written next cross the limit within a
    // single write.
    output->data_limit = 2 * 70000;
    ASSERT_EQ(audio_output_write(output.get(), samples.data(), samples.size()), AUDIO_WRITE_OK);
    // The output must be finished while the descriptor is still open; the test opened it and
    // closes it itself.
    ASSERT_EQ(audio_output_finish(output.get()), AUDIO_WRITE_OK);
    close(fd);
    // Shows that the change of format really took place; otherwise the readers below would merely
    // be decoding a plain wav.
    EXPECT_EQ(output->format, AUDIO_RF64);
    const std::string count = std::to_string(samples.size());
    EXPECT_EQ(counted_by_readers(path), (std::vector<std::string>{count, count, count}));
    const std::string expected(reinterpret_cast<const char*>(samples.data()), 2 * samples.size());  // little-endian host
    RunResult by_sox = run_program({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    EXPECT_TRUE(by_sox.out == expected) << "sox decodes other samples " << by_sox.err;
    const std::string converted = dir.file("grown.raw");
    RunResult by_sndfile = run_program({"sndfile-convert", "-pcm16", "-endian=little", path, converted});
    EXPECT_TRUE(read_file(converted) == expected) << "libsndfile decodes other samples " << by_sndfile.err;
    RunResult by_ffmpeg = run_program({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"});
    EXPECT_TRUE(by_ffmpeg.out == expected) << "ffmpeg decodes other samples " << by_ffmpeg.err;
}

}  // namespace
