// Synthetic kal-style group files for the voice builder's tests: diphones of pulses or near
// silence, written as the index, tracks and residuals the group file reader parses.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "voicebuilder/group_file.h"

// One diphone of a synthetic group file.
struct TestDiphone {
    std::string name;
    int middle = 0;
    std::vector<float> times;              // seconds
    std::vector<std::vector<float>> coefs; // per frame: power, then a_1..a_order
    std::vector<uint8_t> ulaw;             // residual bytes
    bool big_endian = false;
    uint32_t rate = 16000;
};

inline void put_float(std::string& out, float value, bool big) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) out += static_cast<char>(bits >> (big ? 24 - 8 * i : 8 * i) & 0xFF);
}

inline void put_big32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (24 - 8 * i) & 0xFF);
}

inline std::string track_bytes(const TestDiphone& d) {
    std::string t = "EST_File Track\nDataType binary\nNumFrames " + std::to_string(d.times.size()) +
                    "\nByteOrder " + (d.big_endian ? "10" : "01") + "\nNumChannels " +
                    std::to_string(d.coefs[0].size()) + "\nBreaksPresent true\nCommentChar ;\n\nChannel_0 lpc_0\nEST_Header_End\n";
    for (std::size_t f = 0; f < d.times.size(); ++f) {
        put_float(t, d.times[f], d.big_endian);
        put_float(t, 1.0f, d.big_endian);
        for (float c : d.coefs[f]) put_float(t, c, d.big_endian);
    }
    return t;
}

inline std::string snd_bytes(const std::vector<uint8_t>& ulaw, uint32_t rate) {
    std::string s = ".snd";
    put_big32(s, 24);
    put_big32(s, static_cast<uint32_t>(ulaw.size()));
    put_big32(s, 1);
    put_big32(s, rate);
    put_big32(s, 1);
    s.append(ulaw.begin(), ulaw.end());
    return s;
}

inline std::string group_bytes(const std::vector<TestDiphone>& diphones) {
    std::string index = "EST_File index\nDataType ascii\nNumEntries " + std::to_string(diphones.size()) +
                        "\nIndexName test\nDataFormat grouped\nVersion 2\ntrack_file_format est_binary\n"
                        "sig_file_format snd\nEST_Header_End\n";
    std::string data;
    for (const TestDiphone& d : diphones) {
        std::string track = track_bytes(d), wave = snd_bytes(d.ulaw, d.rate);
        index += d.name + " " + std::to_string(data.size()) + " " + std::to_string(data.size() + track.size()) + " " +
                 std::to_string(d.middle) + "\n";
        data += track + wave;
    }
    return index + data;
}

// Inverse of the decoder for the test's residuals: the byte whose decoded value is nearest.
inline uint8_t ulaw_encode(double value) {
    int best = 0;
    for (int b = 1; b < 256; ++b) {
        if (std::fabs(group_file_ulaw_decode(static_cast<uint8_t>(b)) - value) <
            std::fabs(group_file_ulaw_decode(static_cast<uint8_t>(best)) - value)) best = b;
    }
    return static_cast<uint8_t>(best);
}

// A voiced diphone: marks about `spacing` samples apart (jittered by a sample, as glottal marks
// are), a positive pulse 7 samples before each, one predictor coefficient a_1 = 0.9 in every frame.
inline TestDiphone pulse_diphone(const std::string& name, int marks, int spacing) {
    TestDiphone d;
    d.name = name;
    d.middle = marks / 2;
    std::vector<uint8_t> residual(static_cast<std::size_t>((marks + 1) * (spacing + 1)), ulaw_encode(0));
    for (int m = 1, at = 0; m <= marks; ++m) {
        at += spacing + m % 3 - 1;
        d.times.push_back(static_cast<float>(at) / 16000.0f);
        d.coefs.push_back({1000.0f, 0.9f});
        residual[static_cast<std::size_t>(at - 7)] = ulaw_encode(8000);
    }
    d.ulaw = residual;
    return d;
}

// A silent diphone with evenly spaced filler marks at a non-integer step.
inline TestDiphone silence_diphone(const std::string& name, int marks) {
    TestDiphone d;
    d.name = name;
    d.middle = marks / 2;
    for (int m = 1; m <= marks; ++m) {
        d.times.push_back(static_cast<float>(m * 161.12 / 16000.0));
        d.coefs.push_back({10.0f, 0.0f});
    }
    d.ulaw.assign(static_cast<std::size_t>((marks + 1) * 162), ulaw_encode(0));
    for (std::size_t i = 0; i < d.ulaw.size(); i += 37) d.ulaw[i] = ulaw_encode(i % 2 ? 4 : -4);
    return d;
}
