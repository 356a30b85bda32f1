// The line reader and the phone-line scan against references built from the C library's formatted input
// alone, over many generated lines: comment and flush strings with white space in them, doubled comments
// with commands, every spelling of a number that the formatted scans take (signs, exponents,
// hexadecimal, nan and inf words, overflow, underflow) and every kind of white space between the parts.
#include "phonetic/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/diagnostics.h"

namespace {
constexpr float kTimeRatio = 1.5f;
constexpr float kFreqRatio = 0.7f;

std::string bits(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

struct Point {
    float position, frequency;
};
struct ScannedPhone {
    std::string name;
    float duration;
    std::vector<Point> points;
};

std::string render(const std::vector<ScannedPhone>& phones) {
    std::string out;
    for (const ScannedPhone& p : phones) {
        out += p.name + " " + bits(p.duration) + ":";
        for (const Point& q : p.points) out += " (" + bits(q.position) + ", " + bits(q.frequency) + ")";
        out += "\n";
    }
    return out;
}

// What a line must give: the phones appended, or the code and the message of the fatal error.
struct Outcome {
    std::vector<ScannedPhone> phones;
    int code = 0;
    std::string message;
};

float point_position(float percent, float duration) {
    return static_cast<float>(static_cast<double>(percent) / 100.0 * static_cast<double>(duration));
}

// The scan as the file format has it: "%s %f%n", then pairs with " ( %f , %f ) %n" or " %f %f%n", then
// "%*s" on the rest. Numbers that are not finite are refused where they stand (-3 for the duration,
// -2 for a pair), and a parenthesized pair without its closing parenthesis is not a pair.
Outcome reference(const std::string& text) {
    const char* line = text.c_str();
    Outcome out;
    char name[1024];
    float duration = 0.0f;
    int consumed = 0;
    const int count = std::sscanf(line, "%s %f%n", name, &duration, &consumed);
    const std::string fatal3 = "Fatal error in line:" + text + "\n";
    if (count < 1) return Outcome{{}, -3, fatal3};
    if (std::strcmp(name, "_") == 0) out.phones.push_back({"_", 0.0f, {{0.0f, 0.0f}}});
    const float scaled = static_cast<float>(static_cast<double>(duration) * static_cast<double>(kTimeRatio));
    out.phones.push_back({name, scaled, {{point_position(0.0f, scaled), 0.0f}}});  // -0 when negative
    if (count != 2 || !std::isfinite(scaled)) return Outcome{{}, -3, fatal3};
    int position = consumed;
    for (;;) {
        float percent = 0.0f, frequency = 0.0f;
        int taken = -1;
        const char* rest = line + position;
        if (!(std::sscanf(rest, " ( %f , %f ) %n", &percent, &frequency, &taken) == 2 && taken > 0)) {
            taken = -1;
            if (!(std::sscanf(rest, " %f %f%n", &percent, &frequency, &taken) == 2 && taken > 0)) break;
        }
        const Point p{point_position(percent, scaled),
                      static_cast<float>(static_cast<double>(frequency) * static_cast<double>(kFreqRatio))};
        if (!std::isfinite(p.position) || !std::isfinite(p.frequency))
            return Outcome{{}, -2, "Fatal error in line:" + text + "\nAt the pitch pair:" + rest + "????\n"};
        out.phones.back().points.push_back(p);
        position += taken;
    }
    if (std::sscanf(line + position, "%*s") != EOF)
        return Outcome{{}, -2, "Fatal error in line:" + text + "\nAt the pitch pair:" + (line + position) + "????\n"};
    return out;
}

PhoParser* new_parser() { return parser_new(nullptr, "_", 125.0f, kTimeRatio, kFreqRatio, nullptr, nullptr, nullptr); }

std::vector<ScannedPhone> appended(const ParserState* state) {
    std::vector<ScannedPhone> phones;
    for (int32_t i = 1; i <= state->last_index; ++i) {
        const Phone* p = state->phones[i];
        phones.push_back({p->name, p->duration, {}});
        for (int32_t k = 0; k < p->point_count; ++k)
            phones.back().points.push_back({p->points[k].position, p->points[k].frequency});
    }
    return phones;
}

// Scans the line with a fresh parser: the phones it appended, or the code and message of its failure.
Outcome scan(const std::string& line) {
    PhoParser* parser = new_parser();
    Outcome out;
    try {
        parser_scan_phone_line(parser->state, line.c_str());
        out.phones = appended(parser->state);
    } catch (const FatalError& failure) {
        out.code = failure.code;
        out.message = failure.message;
    }
    parser->close(parser);
    return out;
}

// Lines made of names, numbers in every spelling, pairs in both forms (some broken) and any white space.
class LineMaker {
public:
    // plain: numbers only in plain decimals ([+-]digits[.digits]), big ones included, so that a line is
    // refused, if at all, for its layout or for a value that overflows once scaled.
    LineMaker(unsigned seed, bool plain) : rng_(seed), plain_(plain) {}

    std::string line() {
        std::string s = space(0, 2) + pick({"a", "_", "ab", "x1", "(", "1.5", "+"}) + space(1, 3) + number();
        const int pairs = static_cast<int>(rng_() % 4);
        for (int i = 0; i < pairs; ++i) s += space(0, 2) + pair();
        if (rng_() % 6 == 0) s += space(0, 2) + pick({"x", ";", ")", "(", "50", ",", "."});
        s += space(0, 2);
        if (rng_() % 4 != 0) s += "\n";
        return s;
    }

private:
    std::string pick(std::initializer_list<const char*> words) {
        return *(words.begin() + rng_() % words.size());
    }
    std::string space(int least, int most) {
        static const char kinds[] = " \t\n\v\f\r";
        std::string s;
        const int n = least + static_cast<int>(rng_() % static_cast<unsigned>(most - least + 1));
        for (int i = 0; i < n; ++i) s += rng_() % 3 == 0 ? kinds[rng_() % 6] : ' ';
        return s;
    }
    std::string digits(int most) {
        std::string s;
        const int n = static_cast<int>(rng_() % static_cast<unsigned>(most + 1));
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng_() % 10);
        return s;
    }
    // Mostly plain decimals; the rest every other spelling the formatted input knows, and near misses.
    std::string number() {
        if (plain_ && rng_() % 8 != 0) return plain_number();
        if (plain_)  // finite, but a duration or position that overflows once scaled, or a denormal
            return pick({"30000000000000000000000000000000000000", "9999", "-9999.5",
                         "0.0000000000000000000000000000000000000000001"});
        switch (rng_() % 10) {
        case 0:
            return pick({"nan", "NAN", "inf", "-inf", "+Infinity", "nan(12)", "in", "na", "infx", "-nan"});
        case 1:
            return pick({"0x1p3", "0x.8", "-0X1P-2", "0x", "0x1.8p", "0xg", "0x1e", "0x10", "0xfffffp200"});
        case 2:
            return pick({".", "e5", "-", "+", "..5", "1.2.3", "1e5e5", "5.", "7p2", "-.5", "+.", "1,5",
                         "00012", "-0", "1e", "1e+", "2E-3", "3e-50", "4e40", "5.e1"});
        case 3:  // overflow and underflow in plain digits
            return rng_() % 2 ? "1" + std::string(39 + rng_() % 3, '0')
                              : "0." + std::string(38 + rng_() % 20, '0') + "1";
        case 4:
            return pick({"340282346638528859811704183484516925440", "340282356779733661637539395458142568448",
                         "0.000000000000000000000000000000000000000000001401298464324817",
                         "0.000000000000000000000000000000000000000000000700649232162408"});
        default: {
            std::string s = plain_number();
            if (rng_() % 8 == 0) s += pick({"e2", "E-1", "e+3"});
            return s;
        }
        }
    }
    std::string plain_number() {
        std::string s = pick({"", "", "+", "-"}) + digits(4);
        if (rng_() % 2) s += "." + digits(4);
        return s.find_first_of("0123456789") == std::string::npos ? s + "0" : s;
    }
    std::string pair() {
        if (rng_() % 2) return number() + space(1, 2) + number();
        std::string s = "(" + space(0, 2) + number() + space(0, 2);
        if (rng_() % 12 != 0) s += ",";
        s += space(0, 2) + number() + space(0, 2);
        if (rng_() % 12 != 0) s += ")";
        return s;
    }

    std::mt19937 rng_;
    bool plain_;
};

// The line reader as the file format has it: the comment and flush strings as the scan formats
// "<string>%n", white space counted with " %n", the command text one first-match length after the
// second comment (never past the end of the line), and the commands " T = %f", " F = %f" and
// " FLUSH %s". Numbers that are not finite and words of more than 99 characters are no commands.
struct ReaderState {
    std::string comment_format, flush_format;
    float time_ratio = 1.0f, freq_ratio = 1.0f;
};

int reference_read_line(ReaderState* state, std::FILE* file, char* buffer) {
    for (;;) {
        if (std::fgets(buffer, LINE_BUFFER_SIZE, file) == nullptr) return LINE_END;
        int blanks = 0;
        std::sscanf(buffer, " %n", &blanks);
        const char* text = buffer + blanks;
        int flush = 0, comment = 0;
        std::sscanf(text, state->comment_format.c_str(), &comment);
        std::sscanf(text, state->flush_format.c_str(), &flush);
        if (flush != 0) return LINE_FLUSH;
        if (comment != 0) {
            int again = 0;
            std::sscanf(text + comment, state->comment_format.c_str(), &again);
            if (again != 0) {
                const char* command = text + comment + std::min<std::size_t>(comment, std::strlen(text + comment));
                float value = 0.0f;
                char word[FLUSH_WORD_SIZE];
                int end = 0;
                if (std::sscanf(command, " T = %f", &value) == 1 && std::isfinite(value)) {
                    state->time_ratio = value;
                } else if (std::sscanf(command, " F = %f", &value) == 1 && std::isfinite(value)) {
                    state->freq_ratio = value;
                } else if (std::sscanf(command, " FLUSH %99s%n", word, &end) == 1 &&
                           (command[end] == '\0' || std::isspace(static_cast<unsigned char>(command[end])))) {
                    state->flush_format = std::string(word) + "%n";
                }
            }
            continue;
        }
        const int length = static_cast<int>(std::strlen(buffer));
        if (length == blanks || length == blanks + 1) continue;
        return LINE_PHONE;
    }
}

// Comment and flush strings, and lines of markers, commands, numbers and white space of every kind.
class ReaderMaker {
public:
    explicit ReaderMaker(unsigned seed) : rng_(seed) {}
    std::string marker() {
        static const char* const parts[] = {";", ";", "#", "-", " ", "\t", "a", "T"};
        std::string s;
        for (unsigned n = rng_() % 4; n > 0; --n) s += parts[rng_() % 8];
        return s;
    }
    // Lines of random pieces, and doubled comments of the comment string in use with commands.
    std::string text(int lines, const std::string& comment) {
        static const char* const parts[] = {" ", " ", "\t", "\v", "\f", "\r", ";", ";", "#", "-", "a", "T",
                                            "F", "=", "FLUSH", "2", "0.5", "-3e2", "nan", "1e39", "x", "a 10",
                                            "##", "--"};
        static const char* const values[] = {"2", "0.5", "-3e2", "0x1p-3", "nan", "1e39", "x", "##", "-", "",
                                             "0"};
        std::string s;
        for (int i = 0; i < lines; ++i) {
            if (rng_() % 2 == 0) {
                s += space() + comment + (rng_() % 4 ? comment : marker()) + space();
                s += std::string(rng_() % 2 ? "" : "  ") + (rng_() % 3 == 0 ? "T" : rng_() % 2 ? "F" : "FLUSH");
                s += space() + (rng_() % 4 ? "=" : "") + space() + values[rng_() % 11];
                if (rng_() % 30 == 0) s += std::string(99 + rng_() % 2, 'w');  // the longest flush word
                s += space() + (rng_() % 4 ? "" : "x");
            } else {
                for (unsigned n = rng_() % 7; n > 0; --n) s += parts[rng_() % (sizeof parts / sizeof parts[0])];
                if (rng_() % 40 == 0) s += std::string(1000 + rng_() % 100, 'x');  // pieces of a long line
            }
            s += "\n";
        }
        if (rng_() % 3 == 0) s += parts[rng_() % 6] + std::string("y");  // a last line without its end
        return s;
    }

private:
    std::string space() {
        static const char kinds[] = " \t\v\f\r";
        std::string s;
        for (unsigned n = rng_() % 3; n > 0; --n) s += kinds[rng_() % 5];
        return s;
    }
    std::mt19937 rng_;
};
}  // namespace

TEST(PhoneLineScan, GivesWhatTheFormattedScansGiveForEveryGeneratedLine) {
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain decimals" : "every spelling");
        LineMaker maker(20261222, plain);
        int accepted = 0;
        int refused = 0;
        for (int i = 0; i < 50000; ++i) {
            const std::string line = maker.line();
            const Outcome expected = reference(line);
            const Outcome got = scan(line);
            ASSERT_EQ(got.code, expected.code) << "line: [" << line << "] " << got.message;
            if (expected.code != 0) {
                ++refused;
                ASSERT_EQ(got.message, expected.message) << "line: [" << line << "]";
                continue;
            }
            ++accepted;
            ASSERT_EQ(render(got.phones), render(expected.phones)) << "line: [" << line << "]";
        }
        // The generator must reach both outcomes for the comparison to mean anything.
        EXPECT_GT(accepted, 10000);
        EXPECT_GT(refused, 150);
    }
}

TEST(LineReader, ClassifiesAndRunsCommandsAsTheScanFormatsDo) {
    ReaderMaker maker(1222);
    int seen[3] = {0, 0, 0}, time_changes = 0, freq_changes = 0, flush_changes = 0;
    for (int round = 0; round < 10000; ++round) {
        const std::string comment = maker.marker(), flush = maker.marker(), text = maker.text(12, comment);
        SCOPED_TRACE("comment [" + comment + "] flush [" + flush + "] text [" + text + "]");
        std::FILE* ours = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        std::FILE* theirs = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
        InputStream* input = input_stream_new(ours);
        PhoParser* parser = parser_new(input, "_", 125.0f, 1.0f, 1.0f, comment.c_str(), flush.c_str(), nullptr);
        ReaderState expected{comment + "%n", flush + "%n"};
        for (;;) {
            char got_line[LINE_BUFFER_SIZE], expected_line[LINE_BUFFER_SIZE];
            const int got = parser_read_line(parser->state, got_line, LINE_BUFFER_SIZE);
            const ReaderState before = expected;
            const int want = reference_read_line(&expected, theirs, expected_line);
            ASSERT_EQ(got, want);
            seen[got] += 1;
            time_changes += before.time_ratio != expected.time_ratio;
            freq_changes += before.freq_ratio != expected.freq_ratio;
            flush_changes += before.flush_format != expected.flush_format;
            if (got != LINE_END) {
                ASSERT_STREQ(got_line, expected_line);
            }
            ASSERT_EQ(bits(parser->state->time_ratio), bits(expected.time_ratio));
            ASSERT_EQ(bits(parser->state->freq_ratio), bits(expected.freq_ratio));
            ASSERT_EQ(std::string(parser->state->flush_format) + "%n", expected.flush_format);
            if (got == LINE_END) break;
        }
        parser->close(parser);
        input->close(input);
        std::fclose(ours);
        std::fclose(theirs);
    }
    // Every class and every command must have been met for the comparison to mean anything.
    EXPECT_GT(seen[LINE_PHONE], 1000);
    EXPECT_GT(seen[LINE_FLUSH], 1000);
    EXPECT_GT(time_changes, 20);
    EXPECT_GT(freq_changes, 20);
    EXPECT_GT(flush_changes, 20);
}
