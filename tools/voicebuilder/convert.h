// Conversion of one LPC diphone into constant-pitch frames of P samples: copy synthesis, a frame
// grid on real time, voicing per frame, one periodic stored period per voiced frame (pulse on
// sample 0), recorded samples for unvoiced frames, and the frame codes of the database.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "voicebuilder/group_file.h"

enum PhoneClass { PHONE_SILENCE, PHONE_SONORANT, PHONE_VOICED_OBSTRUENT, PHONE_VOICED_FRICATIVE, PHONE_VOICELESS };

struct ConvertOptions {
    int period = 160;          // P, samples per stored period
    double gain = 1.6;         // applied to every stored sample before rounding
    double silence_rms = 40;   // copy-synthesis RMS (before the gain) below which a frame is silent
    bool periodic_fricatives = false;  // store voiced fricative frames as periods (buzzy) or as recorded
    bool align_joins = true;           // rotate voiced periods so that joins meet in phase
    int sample_rate = 0;               // of the database, Hz; 0 keeps each diphone's own rate
    double f0_min = 64, f0_max = 160;  // pitch range searched for periodicity, Hz
    // Where the excitation pulse lies before a glottal pitch mark, and how far either side of that
    // it is searched, in samples at 16 kHz: the voices' marks sit at different points of the cycle.
    int pulse_offset = 7, pulse_search = 8;
    bool learn_thresholds = true;      // from the pitch marks, where they tell fillers from pulses
    // The most, in dB, that the period of a voiced obstruent or voiceless frame may lose of the
    // recording's energy under the frame's window, in the whole band or above BURST_BAND_HZ; a
    // frame whose period would lose more (a burst, an aspirated release) is stored as recorded,
    // where at least BURST_SHARE of its recorded energy lies above the band. Sonorant frames stay
    // periodic: recorded, they would carry the recorded pitch into the vowel.
    double periodic_loss = 6;
    // Each voiced period with the phases of its harmonics set to zero (symmetric about its pulse)
    // rather than as recorded: neighbouring periods add in phase under the engine's windows, and
    // a period played at another pitch carries no tail of the pulse before it.
    bool zero_phase = true;
    std::string silence;               // the silence phone
    std::map<std::string, PhoneClass> classes;  // by name without cluster marks; others are voiceless
};

// Class of a phone name; cluster marks ('_') are ignored. The silence phone is PHONE_SILENCE, a
// name the options do not class is voiceless.
PhoneClass phone_class(const std::string& name, const ConvertOptions& options);

// One frame's measurements, kept for the voicing decision and for reports.
struct FrameAnalysis {
    double periodicity;  // best normalised autocorrelation over the lags of the pitch range
    double rms;          // of the copy synthesis over the frame's 2P window
    bool filler;         // its nearest pitch mark is an evenly spaced filler, not a glottal pulse
    PhoneClass phone;    // class of the half the frame lies in
    bool voiced;
    bool kept = false;   // periodic enough to be voiced, stored as recorded for what its period would lose
};

// Least periodicity of a voiced frame, per PhoneClass; frames at filler marks need FILLER_PERIODICITY.
struct VoicingThresholds {
    double by_class[5] = {2.0, 0.45, 0.6, 0.6, 0.75};
};
constexpr double FILLER_PERIODICITY = 0.9;

// A diphone on the frame grid: frames = round(last mark / P), the grid centred on the recorded span.
// Everything is counted at the database's rate; a diphone recorded at another rate has its copy
// synthesis resampled, and its voiced periods are made from the recording at its own rate.
struct DiphoneAnalysis {
    long origin = 0;                  // sample of the copy synthesis where frame 0 starts (may be < 0)
    int boundary = 0;                 // samples from the grid's start to the phone boundary
    long margin = 0;                  // sound[margin + n] is the copy synthesis at residual sample n
    double ratio = 1;                 // recorded rate / database rate
    std::vector<double> sound;        // the copy synthesis, with mirrored residual beyond both ends
    std::vector<double> marks;        // the pitch marks at the database's rate
    std::vector<long> starts;         // per frame, the sample of the copy synthesis where it starts
    long left_frames = 0;             // frames before the phone boundary
    std::vector<std::size_t> nearest; // per frame, the pitch mark closest to its centre
    std::vector<FrameAnalysis> frames;
};

struct ConvertedDiphone {
    std::string left, right;
    int boundary = 0;                // samples from the start to the phone boundary
    std::vector<FrameAnalysis> frames;
    std::vector<uint8_t> codes;      // one per frame
    std::vector<int16_t> samples;    // the stored periods in order, P samples each
};

// Runs the residual through the frame filters, each in force from half way after the previous mark
// to half way before the next. `pad` samples of mirrored residual come before and after it, under
// the first and the last filter: element pad + n is residual sample n.
std::vector<double> copy_synthesis(const GroupDiphone& diphone, int pad);

// The exact periodic steady state of y[n] = e[n] + sum a_k y[n-k] for an excitation repeated with
// period `period` (computed on the period-point DFT grid), mean removed. `coefs` holds a_1..a_order.
// With `zero_phase` every harmonic keeps its amplitude and loses its phase.
std::vector<double> periodic_steady_state(const std::vector<double>& excitation, const double* coefs, int order,
                                          bool zero_phase = false);

// Best normalised autocorrelation of `signal` around `centre` over a window of `width` samples, for
// lags from min_lag to max_lag; samples outside the signal count as 0. 0 for a silent window.
double periodicity(const std::vector<double>& signal, int centre, int width, int min_lag, int max_lag);

// Which marks are fillers: marks closing a run of at least three equal intervals (within 0.06
// samples) are not glottal pulses.
std::vector<bool> filler_marks(const std::vector<double>& marks);

// Per class, the periodicity threshold that best separates frames at glottal marks from frames at
// filler marks, among the frames that are not silent; classes with few frames keep the defaults.
VoicingThresholds learn_thresholds(const std::vector<FrameAnalysis>& frames, const ConvertOptions& options);

// Voicing from the measurements; a lone frame between two of the other kind is flipped.
std::vector<bool> decide_voicing(const std::vector<FrameAnalysis>& frames, const VoicingThresholds& thresholds,
                                 const ConvertOptions& options);

constexpr double BURST_BAND_HZ = 2000;
constexpr double BURST_SHARE = 1e-3;  // 30 dB below the whole: a voice bar's share is less

// What a frame plays under the engine's window of 2P samples, in squared sample steps: the
// window-weighted energy of the whole band and of the band above BURST_BAND_HZ. `x` holds 2P
// samples and HIGH_PASS_TAPS / 2 more on either side for the filter.
struct WindowEnergy {
    double whole, high;
};
constexpr int HIGH_PASS_TAPS = 33;
WindowEnergy window_energy(const std::vector<double>& x, int period, int rate);

// Frame codes from voicing and phone classes: 2 voiced sonorant between voiced frames (the
// diphone's ends count as voiced), 3 other voiced, 1 unvoiced next to voiced, 0 otherwise.
std::vector<uint8_t> frame_codes(const std::vector<FrameAnalysis>& frames);

// Band-limited resampling of `signal` by windowed sinc: element k of the result is the signal at
// position first + k * step (in its own samples), for `count` elements; `step` > 1 also lowers the
// cut-off below the new Nyquist frequency.
std::vector<double> resample(const std::vector<double>& signal, double first, double step, long count);

// The periodic steady state of a pulse: `excitation` holds window-weighted residual samples, element
// i at offset i - pulse from the pulse, recorded with `recorded_period` samples per stored period;
// the result is one period of `period` samples at the database's rate, only the harmonics below its
// Nyquist frequency, mean removed.
std::vector<double> periodic_period(const std::vector<double>& excitation, long pulse, const double* coefs, int order,
                                    double recorded_period, int period, bool zero_phase = false);

DiphoneAnalysis analyze_diphone(const GroupDiphone& diphone, const ConvertOptions& options);

// Removes `count` frames so that a diphone too long for the database fits: from the outer end of a
// silence half first (as long as it keeps 2 frames), else from the middle of the longer half, the
// steadiest part of its phone; the ends, which meet the neighbouring diphones, stay. Returns false
// when fewer than 2 frames would be left.
bool drop_frames(DiphoneAnalysis& analysis, long count, int period);
ConvertedDiphone convert_diphone(const GroupDiphone& diphone, const DiphoneAnalysis& analysis,
                                 const VoicingThresholds& thresholds, const ConvertOptions& options);

// Rotates the voiced periods of every diphone so that the periods that meet at joins are in phase:
// per phone, the voiced periods at the diphones' ends are aligned to their common mean (shifts of at
// most JOIN_MAX_SHIFT samples), and the frames between a diphone's two ends get shifts interpolated
// between those of its ends. Returns the shifts of the ends, first and last, per diphone.
constexpr int JOIN_MAX_SHIFT = 20;
std::vector<std::pair<int, int>> align_joins(std::vector<ConvertedDiphone>& diphones, int period);

// Keeps the quietest run of `frames` frames of a diphone whose frames are all unvoiced, with the
// boundary in the middle; a shorter diphone is left as it is.
void cut_to_quietest(ConvertedDiphone& diphone, int frames, int period);
