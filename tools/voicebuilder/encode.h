// Coding of a converted voice into the coded database kind: a codebook, carry gains, amplitudes and
// second-order synthesis filters trained on the voice's own periods, then every stored period coded
// against them by simulating the decoder that synth runs, so the coder knows what will be heard.
#pragma once

#include <cstdio>
#include <vector>

#include "dbwriter/dbwriter.h"

// The defaults were chosen by measurement on the kal voice (sizes, SNR and recognizer word errors in
// the README's Voices section).
struct EncodeOptions {
    int vector_length = 4;       // samples per codebook vector; period / vector_length words a pass
    int index_bits = 10;         // log2 of the codebook size; the word's other bits index amplitudes
    int filter_count = 256;      // 1..256: the period header has 8 bits for the filter
    int filter_order = 2;        // 0..2: the decoder's synthesis filter has two coefficients
    int max_passes = 2;          // 0..15 vector passes a period may use
    double period_snr = 22.0;    // dB: passes are added to a period until it reaches this
    double quiet_rms = 6.0;      // error RMS (sample units) that satisfies a period whatever its SNR
    int threads = 0;             // 0: one per core; the result is the same for any number
};

struct EncodeReport {
    double snr_db = 0;           // decoded vs raw samples over every stored period
    long periods = 0;
    long pass_words = 0;         // codebook words written, over every period
    long guarded = 0;            // subvectors whose first choice would have wrapped past 16 bits
    std::vector<long> periods_by_passes;  // how many periods use 0, 1, ... passes
    dbwriter::CodebookSection codebook;   // the tables as written (for the summary)
};

// Replaces the raw samples of every main diphone of `db` (period_length samples per stored period)
// by coded periods and a codebook section, and makes the description the coded kind. Deterministic:
// the same description and options give the same bytes. Throws std::invalid_argument for options the
// coded layout cannot hold.
void encode_voice(dbwriter::Description* db, const EncodeOptions& options, EncodeReport* report = nullptr);

// The summary lines of -s for a coded voice.
void encode_report_print(std::FILE* stream, const EncodeReport& report);
