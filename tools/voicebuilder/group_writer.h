// Writer of small group files from a short description: the fixtures of the voice builder's tests
// and the seeds of its fuzz target. Written from the file layout, not from the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One diphone of a group file.
struct WrittenDiphone {
    std::string name;
    int middle = 0;
    std::vector<float> times;              // seconds
    std::vector<std::vector<float>> coefs; // per frame: power, then a_1..a_order
    std::vector<uint8_t> ulaw;             // residual bytes
    bool big_endian = false;
    uint32_t rate = 16000;
};

// The index, then each diphone's binary track and µ-law residual, offsets counted from the end of
// the index.
std::string group_writer_bytes(const std::vector<WrittenDiphone>& diphones);

// The µ-law byte whose decoded value is nearest.
uint8_t group_writer_ulaw(double value);

// A voiced diphone: marks about `spacing` samples apart (jittered by a sample, as glottal marks
// are), a positive pulse 7 samples before each, one predictor coefficient a_1 = 0.9 in every frame.
WrittenDiphone group_writer_pulse_diphone(const std::string& name, int marks, int spacing);

// A silent diphone with evenly spaced filler marks at a non-integer step.
WrittenDiphone group_writer_silence_diphone(const std::string& name, int marks);
