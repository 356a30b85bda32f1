// Diphone conversion: recorded sound by copy synthesis, periodic frames from one excitation pulse
// each, voicing from the pitch marks and the periodicity of the sound.
#include "voicebuilder/convert.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <stdexcept>

namespace {

// Turns a recorded diphone into 16-bit stored periods of P samples with a code per frame.
// analyze_diphone filters the residual back into sound, lays a frame grid over it and measures
// each frame; drop_frames may then shorten that result. learn_thresholds can tune the voicing
// limits from many such frames before convert_diphone decides voicing and writes periods or
// recorded samples. align_joins and cut_to_quietest rework converted diphones afterwards and rely
// on the layout of stored periods that convert_diphone leaves. Two sample rates run through the
// code: d.marks and d.residual count at the recording's, DiphoneAnalysis at the database's, with
// ratio between them.
constexpr double PI = 3.14159265358979323846;
// The pulse offset and search of the options count at this rate.
constexpr int PULSE_RATE = 16000;
// Adding half the divisor rounds to the nearest sample for counts that are not negative: 7 samples
// at 22050 Hz give (154350 + 8000) / 16000 = 10. Widening to long comes before the product.
long at_rate(int samples, int rate) { return (static_cast<long>(samples) * rate + PULSE_RATE / 2) / PULSE_RATE; }

int database_rate(const GroupDiphone& d, const ConvertOptions& options) {
    return options.sample_rate > 0 ? options.sample_rate : d.sample_rate;
}
// Period of f0 in whole samples: at 16000 Hz, 160 Hz gives 100 and 64 Hz gives 250. The higher
// pitch gives the shorter lag, so f0_max sets the lower end of a lag range.
int lag(int rate, double f0) { return static_cast<int>(std::floor(rate / f0 + 0.5)); }

// Reads past either end give silence, so windows and kernels can overrun the signal without bounds
// checks of their own.
double at(const std::vector<double>& x, long i) {
    return i >= 0 && i < static_cast<long>(x.size()) ? x[static_cast<std::size_t>(i)] : 0.0;
}

// A float outside the integer's range (or NaN) converts to no value at all: clip before every cast.
constexpr double LONG_REACH = 9.0e15;  // far inside long, and every integer below it is exact
long to_long(double x) {
    // NaN is unequal even to itself, and std::clamp would hand it through to the cast.
    if (!(x == x)) return 0;
    return static_cast<long>(std::clamp(x, -LONG_REACH, LONG_REACH));
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
long nearest_integer(double x) { return to_long(std::floor(x + 0.5)); }

// A sample that is not a number (a damaged filter) is stored as silence rather than as a click.
int16_t to_sample(double x) {
    double v = std::floor(x + 0.5);
    if (!(v == v)) return 0;
    if (v > 32767) return 32767;
    // The lower limit mirrors the upper one, so -32768 is not produced.
    if (v < -32767) return -32767;
    return static_cast<int16_t>(v);
}

bool sonorant(PhoneClass c) { return c == PHONE_SONORANT; }

// The frame's stored period: one glottal pulse of the residual, windowed out between its
// neighbouring pulses, folded onto P samples with the pulse on sample 0, then filtered to steady state.
// `centre` and `period` count at the database's rate, `ratio` times that at the recording's.
std::vector<double> voiced_period(const GroupDiphone& d, std::size_t mark, bool filler, long centre, int period,
                                  double ratio, const ConvertOptions& options) {
    const std::vector<double>& e = d.residual;
    // A filler mark says nothing about where the pulse is: take the strongest within a period of the frame.
    const double recorded_period = period * ratio;
    // Both branches give a position at the recording's rate: the frame centre is scaled by ratio,
    // while d.marks already counts there. A glottal mark at 1000 in a 16 kHz recording with offset
    // 7 and search 8 is looked for from 985 to 1001.
    long expected = filler ? nearest_integer(static_cast<double>(centre) * ratio)
                           : nearest_integer(d.marks[mark]) - at_rate(options.pulse_offset, d.sample_rate);
    long search = filler ? nearest_integer(recorded_period) : at_rate(options.pulse_search, d.sample_rate);
    long pulse = expected;
    double best = -1e300;
    for (long n = expected - search; n <= expected + search; ++n) {
        // The 1-2-1 weighting credits a pulse that falls between two samples. The sum keeps its
        // sign, so a positive peak wins over a negative one, and on a tie the earliest position
        // stays.
        double s = at(e, n - 1) + 2 * at(e, n) + at(e, n + 1);
        if (s > best) best = s, pulse = n;
    }
    // The first mark has no predecessor, so its interval is measured from sample 0; the last mark
    // has no successor and reuses the interval before it.
    double previous = mark > 0 ? d.marks[mark - 1] : 0.0;
    double before = d.marks[mark] - previous;
    double after = mark + 1 < d.marks.size() ? d.marks[mark + 1] - d.marks[mark] : before;
    // The window below divides by these widths, so coinciding marks must not make them zero.
    before = std::max(before, 2.0);
    after = std::max(after, 2.0);
    const long first = to_long(std::ceil(static_cast<double>(pulse) - before));
    const long last = to_long(std::floor(static_cast<double>(pulse) + after));
    // A raised cosine with its own width on each side: 1 at the pulse, 0 at one mark interval
    // away. Neighbouring pulses are faded out even where the intervals before and after differ.
    auto weighted = [&](long n) {
        double t = static_cast<double>(n - pulse);
        return 0.5 * (1 + std::cos(PI * t / (t < 0 ? before : after))) * at(e, n);
    };
    // The coefficients lie row by row, `order` values per mark.
    const double* coefs = d.coefs.data() + mark * static_cast<std::size_t>(d.order);
    // At different rates the recorded period need not be a whole number of samples, so the pulse
    // cannot be folded. periodic_period evaluates its spectrum at the harmonics instead and takes
    // the pulse's position in the buffer as time zero.
    if (ratio != 1) {
        std::vector<double> excitation;
        for (long n = first; n <= last; ++n) excitation.push_back(weighted(n));
        return periodic_period(excitation, pulse - first, coefs, d.order, recorded_period, period, options.zero_phase);
    }
    std::vector<double> folded(static_cast<std::size_t>(period), 0.0);
    for (long n = first; n <= last; ++n) {
        // The remainder of a negative number is negative in C++, so samples before the pulse wrap
        // to the end of the period: with period 160, offset -10 lands on 150. Where the window is
        // longer than the period, samples a period apart add up, as they would in an endless pulse
        // train.
        long k = (n - pulse) % period;
        if (k < 0) k += period;
        folded[static_cast<std::size_t>(k)] += weighted(n);
    }
    return periodic_steady_state(folded, coefs, d.order, options.zero_phase);
}

}  // namespace

PhoneClass phone_class(const std::string& name, const ConvertOptions& options) {
    std::string base;
    for (char c : name) {
        if (c != '_') base += c;
    }
    // Tested before the class table, so the silence phone stays silence even if the table lists it
    // too.
    if (base == options.silence) return PHONE_SILENCE;
    auto it = options.classes.find(base);
    return it == options.classes.end() ? PHONE_VOICELESS : it->second;
}

std::vector<double> copy_synthesis(const GroupDiphone& d, int pad) {
    const long length = static_cast<long>(d.residual.size());
    const long margin = std::max(pad, 0);
    // Mirrored residual beyond both ends: the grid's outer frames keep sound of the same kind.
    auto excitation = [&](long i) {
        // The mirror repeats the edge sample: -1 reads 0, -2 reads 1, and `length` reads length -
        // 1. One reflection per end is made; a pad longer than the residual reads zeros beyond it.
        if (i < 0) i = -1 - i;
        if (i >= length) i = 2 * length - 1 - i;
        return i >= 0 && i < length ? d.residual[static_cast<std::size_t>(i)] : 0.0;
    };
    std::vector<double> y(static_cast<std::size_t>(length + 2 * margin), 0.0);
    // The frame index only moves forward, because n grows by one per step; the first filter
    // therefore also covers the leading pad and the last one the trailing pad.
    std::size_t frame = 0;
    const std::size_t frames = d.marks.size();
    for (std::size_t k = 0; k < y.size(); ++k) {
        const long n = static_cast<long>(k) - margin;
        while (frame + 1 < frames && static_cast<double>(n) >= 0.5 * (d.marks[frame] + d.marks[frame + 1])) ++frame;
        const double* a = d.coefs.data() + frame * static_cast<std::size_t>(d.order);
        double v = excitation(n);
        // The recursion reads earlier output, also across a change of filter, so the sound stays
        // continuous there. The test against k stops it before element 0: the filter starts from
        // rest, at the beginning of the pad.
        for (int j = 1; j <= d.order && static_cast<std::size_t>(j) <= k; ++j) v += a[j - 1] * y[k - static_cast<std::size_t>(j)];
        y[k] = v;
    }
    return y;
}

std::vector<double> periodic_steady_state(const std::vector<double>& excitation, const double* coefs, int order,
                                          bool zero_phase) {
    const int p = static_cast<int>(excitation.size());
    std::vector<std::complex<double>> twiddle(static_cast<std::size_t>(p));
    // One turn of the unit circle in p steps. Since the factors repeat every p, the products k * n
    // and k * j are reduced modulo p and looked up instead of calling sine and cosine in the inner
    // loops.
    for (int m = 0; m < p; ++m) twiddle[static_cast<std::size_t>(m)] = std::polar(1.0, -2 * PI * m / p);
    std::vector<std::complex<double>> spectrum(static_cast<std::size_t>(p));
    for (int k = 1; k < p; ++k) {  // bin 0 stays 0: the mean is removed
        std::complex<double> e = 0, a = 1;
        for (int n = 0; n < p; ++n) e += excitation[static_cast<std::size_t>(n)] * twiddle[static_cast<std::size_t>((k * n) % p)];
        for (int j = 1; j <= order; ++j) a -= coefs[j - 1] * twiddle[static_cast<std::size_t>((k * j) % p)];
        // Dividing the spectra gives the response to an endlessly repeated excitation directly,
        // with no run-in to wait for. Taking the magnitude makes every harmonic a cosine that
        // peaks at sample 0, so the period becomes symmetric about it.
        spectrum[static_cast<std::size_t>(k)] = zero_phase ? std::abs(e / a) : e / a;
    }
    std::vector<double> y(static_cast<std::size_t>(p));
    for (int n = 0; n < p; ++n) {
        std::complex<double> v = 0;
        // The conjugate turns the forward factors into those of the inverse transform. The input
        // is real, so the imaginary part of the sum is rounding error and is dropped.
        for (int k = 1; k < p; ++k) v += spectrum[static_cast<std::size_t>(k)] * std::conj(twiddle[static_cast<std::size_t>((k * n) % p)]);
        y[static_cast<std::size_t>(n)] = v.real() / p;
    }
    return y;
}

double periodicity(const std::vector<double>& x, int centre, int width, int min_lag, int max_lag) {
    double best = 0;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        // The two windows sit evenly about the centre, so long lags do not drift toward later
        // sound. For centre 1000, width 320 and lag 100 they start at 790 and 890 and end at 1109
        // and 1209.
        long a0 = centre - width / 2 - lag / 2, b0 = a0 + lag;
        double ab = 0, aa = 0, bb = 0;
        for (int n = 0; n < width; ++n) {
            double a = at(x, a0 + n), b = at(x, b0 + n);
            ab += a * b, aa += a * a, bb += b * b;
        }
        // A window without energy would divide by zero and is skipped. As best starts at 0,
        // negative correlations leave the result at 0.
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

std::vector<bool> filler_marks(const std::vector<double>& marks) {
    std::vector<double> interval(marks.size());
    // The first interval runs from sample 0 to the first mark, so that mark can belong to a run as
    // well.
    for (std::size_t i = 0; i < marks.size(); ++i) interval[i] = marks[i] - (i > 0 ? marks[i - 1] : 0.0);
    std::vector<bool> filler(marks.size(), false);
    std::size_t start = 0;
    // The extra round at i == size closes a run that reaches the last mark; the bounds test in the
    // next line keeps it from reading past the end.
    for (std::size_t i = 1; i <= marks.size(); ++i) {
        // Each interval is compared with the one before it, not with the first of the run, so a
        // slow drift does not break a run. Marks 80, 160, 240, 330 have intervals 80, 80, 80, 90:
        // the first three are fillers, the last is not.
        if (i < marks.size() && std::fabs(interval[i] - interval[i - 1]) <= 0.06) continue;
        if (i - start >= 3) {
            for (std::size_t j = start; j < i; ++j) filler[j] = true;
        }
        start = i;
    }
    return filler;
}

VoicingThresholds learn_thresholds(const std::vector<FrameAnalysis>& frames, const ConvertOptions& options) {
    VoicingThresholds learned;
    // Counts through the enum from sonorant to voiceless, so the order of PhoneClass matters here;
    // silence keeps its default.
    for (int c = PHONE_SONORANT; c <= PHONE_VOICELESS; ++c) {
        std::vector<const FrameAnalysis*> sample;
        for (const FrameAnalysis& f : frames) {
            if (f.phone == c && f.rms >= options.silence_rms) sample.push_back(&f);
        }
        // The marks teach only where both kinds are there: a voice whose marks are all glottal
        // pulses (or all fillers) says nothing about the threshold.
        long fillers = 0;
        for (const FrameAnalysis* f : sample) fillers += f->filler;
        // At least 20 frames, with 10 or more of each kind; otherwise the class keeps its default
        // threshold.
        if (sample.size() < 20 || fillers < 10 || static_cast<long>(sample.size()) - fillers < 10) continue;
        long best_agreement = -1;
        for (int t = 20; t <= 95; ++t) {
            double threshold = t / 100.0;
            long agreement = 0;
            // A frame agrees when it passes the threshold at a glottal mark or fails it at a
            // filler.
            for (const FrameAnalysis* f : sample) agreement += (f->periodicity >= threshold) == !f->filler;
            // The strict comparison keeps the lowest of equally good thresholds, between 0.20 and
            // 0.95.
            if (agreement > best_agreement) best_agreement = agreement, learned.by_class[c] = threshold;
        }
    }
    return learned;
}

std::vector<bool> decide_voicing(const std::vector<FrameAnalysis>& frames, const VoicingThresholds& thresholds,
                                 const ConvertOptions& options) {
    std::vector<bool> voiced(frames.size());
    for (std::size_t j = 0; j < frames.size(); ++j) {
        const FrameAnalysis& f = frames[j];
        // The stricter limit wins: a sonorant frame with the default 0.45 needs 0.9 at a filler
        // mark, and a learned 0.95 would still apply there.
        double threshold = std::max(thresholds.by_class[f.phone], f.filler ? FILLER_PERIODICITY : 0.0);
        voiced[j] = f.phone != PHONE_SILENCE && f.rms >= options.silence_rms && f.periodicity >= threshold;
    }
    // Flips are read from `voiced` and written to a copy, so one flip cannot set off the next: 1 0
    // 1 0 1 becomes 1 1 0 1 1. The first and last frames have one neighbour and stay as measured.
    // A quiet frame between two voiced ones does become voiced.
    std::vector<bool> result = voiced;
    for (std::size_t j = 1; j + 1 < frames.size(); ++j) {
        if (voiced[j - 1] == voiced[j + 1] && voiced[j] != voiced[j - 1]) result[j] = voiced[j - 1];
    }
    // Kept as recorded, a voiced fricative keeps its noise; a periodic frame would turn it into a buzz.
    for (std::size_t j = 0; j < frames.size(); ++j) {
        // Done after the smoothing, which could otherwise voice such a frame again.
        if (frames[j].phone == PHONE_VOICED_FRICATIVE && !options.periodic_fricatives) result[j] = false;
    }
    return result;
}

WindowEnergy window_energy(const std::vector<double>& x, int period, int rate) {
    constexpr int REACH = HIGH_PASS_TAPS / 2;
    const double cutoff = BURST_BAND_HZ / rate;  // cycles per sample
    // A windowed sinc: everything minus the low-pass below the cut-off.
    double taps[HIGH_PASS_TAPS];
    for (int k = -REACH; k <= REACH; ++k) {
        // At k = 0 the sinc quotient is 0/0, so its limit, twice the cut-off, is used.
        const double low = k == 0 ? 2 * cutoff : std::sin(2 * PI * cutoff * k) / (PI * k);
        // Dividing by REACH + 1 puts the window's zero just outside the outermost taps, so they
        // still contribute.
        const double window = 0.5 + 0.5 * std::cos(PI * k / (REACH + 1));
        taps[k + REACH] = (k == 0 ? 1.0 : 0.0) - low * window;
    }
    WindowEnergy e{0, 0};
    const int length = 2 * period;
    for (int n = 0; n < length; ++n) {
        // The half-sample offset makes the window symmetric over the 2P samples.
        const double w = 0.5 - 0.5 * std::cos(2 * PI * (n + 0.5) / length);
        double high = 0;
        // The centre tap, k = REACH, falls on x[n + REACH], the same sample that `whole` reads, so
        // both energies are weighted at the same time. The highest index is 2P - 1 + 2 * REACH:
        // with P = 160, x must hold 352 samples.
        for (int k = 0; k < HIGH_PASS_TAPS; ++k) high += taps[k] * x[static_cast<std::size_t>(n + 2 * REACH - k)];
        const double whole = x[static_cast<std::size_t>(n + REACH)];
        e.whole += w * w * whole * whole;
        e.high += w * w * high * high;
    }
    return e;
}

std::vector<uint8_t> frame_codes(const std::vector<FrameAnalysis>& frames) {
    std::vector<uint8_t> codes(frames.size());
    for (std::size_t j = 0; j < frames.size(); ++j) {
        // A missing neighbour counts as voiced here, but not in the unvoiced branch below.
        // Sonorant frames voiced as 0 1 1 1 get the codes 1 3 2 2, while an unvoiced frame at an
        // end with an unvoiced neighbour gets 0. Bit 2 is thus set exactly for voiced frames,
        // which the code that reads stored periods relies on.
        bool before = j == 0 || frames[j - 1].voiced;
        bool after = j + 1 == frames.size() || frames[j + 1].voiced;
        if (frames[j].voiced) {
            codes[j] = sonorant(frames[j].phone) && before && after ? 2 : 3;
        } else {
            bool next_to_voiced = (j > 0 && frames[j - 1].voiced) || (j + 1 < frames.size() && frames[j + 1].voiced);
            codes[j] = next_to_voiced ? 1 : 0;
        }
    }
    return codes;
}

std::vector<double> resample(const std::vector<double>& x, double first, double step, long count) {
    constexpr int ZEROS = 16;     // zero crossings of the kernel on each side, at the lower of the two rates
    constexpr int STEPS = 1024;   // kernel table entries per input sample, interpolated linearly
    // The factor 0.95 leaves room for the kernel's gradual roll-off below the Nyquist frequency.
    // With step 2 the cut-off is 0.2375 cycles per input sample and the kernel reaches 32 samples
    // to each side.
    const double cutoff = 0.5 * std::min(1.0, 1.0 / step) * 0.95;  // cycles per input sample
    const double half = ZEROS * std::max(1.0, step);
    // One half of the symmetric kernel is tabulated, with spare entries past its end so that
    // interpolation has a right-hand neighbour.
    const long size = to_long(std::ceil(half * STEPS)) + 2;
    std::vector<double> kernel(static_cast<std::size_t>(size));
    for (long i = 0; i < size; ++i) {
        const double u = static_cast<double>(i) / STEPS;
        const double sinc = u == 0 ? 1 : std::sin(2 * PI * cutoff * u) / (2 * PI * cutoff * u);
        // A Blackman window, forced to 0 from the kernel's end onwards, where the cosines would
        // rise again.
        const double window = u >= half ? 0 : 0.42 + 0.5 * std::cos(PI * u / half) + 0.08 * std::cos(2 * PI * u / half);
        // The factor 2 * cutoff brings the gain for slow signals to about 1, whatever the step.
        kernel[static_cast<std::size_t>(i)] = 2 * cutoff * sinc * window;
    }
    std::vector<double> y(static_cast<std::size_t>(std::max(count, 0L)));
    for (long k = 0; k < count; ++k) {
        const double t = first + static_cast<double>(k) * step;
        double v = 0;
        for (long n = to_long(std::ceil(t - half)); n <= to_long(std::floor(t + half)); ++n) {
            // Distance from the input sample in table entries; the whole part picks the entry and
            // the fraction f blends it with the next.
            const double u = std::fabs(t - static_cast<double>(n)) * STEPS;
            const long i = to_long(u);
            if (i + 1 >= size) continue;
            const double f = u - static_cast<double>(i);
            v += at(x, n) * (kernel[static_cast<std::size_t>(i)] * (1 - f) + kernel[static_cast<std::size_t>(i + 1)] * f);
        }
        y[static_cast<std::size_t>(k)] = v;
    }
    return y;
}

std::vector<double> periodic_period(const std::vector<double>& excitation, long pulse, const double* coefs, int order,
                                    double recorded_period, int period, bool zero_phase) {
    // Harmonic k of the pulse train lies at 2 pi k / recorded_period radians per recorded sample;
    // the steady state there is E/A, and the samples at the database's rate are its inverse series.
    std::vector<double> y(static_cast<std::size_t>(period), 0.0);
    std::vector<std::complex<double>> twiddle(static_cast<std::size_t>(period));
    for (int m = 0; m < period; ++m) twiddle[static_cast<std::size_t>(m)] = std::polar(1.0, 2 * PI * m / period);
    // Stops short of half the period, so the harmonic at the Nyquist frequency is left out: 160
    // samples give k from 1 to 79. Starting at 1 removes the mean.
    for (int k = 1; 2 * k < period; ++k) {
        const double w = 2 * PI * k / recorded_period;
        std::complex<double> e = 0, a = 1;
        const std::complex<double> turn = std::polar(1.0, -w);
        // Starting the phase at +w * pulse makes it zero when the loop reaches the pulse, which
        // puts the pulse on sample 0 of the result. Each step multiplies by `turn` instead of
        // calling sine and cosine again.
        std::complex<double> phase = std::polar(1.0, w * static_cast<double>(pulse));
        for (double v : excitation) e += v * phase, phase *= turn;
        // The same rotation is restarted at one sample of delay for a_1, so the filter is
        // evaluated at the same frequency as the excitation.
        phase = turn;
        for (int j = 1; j <= order; ++j) a -= coefs[j - 1] * phase, phase *= turn;
        // The factor 2 stands for the mirrored negative harmonic, as the loop runs over positive k
        // and keeps the real part. Dividing by the recorded period scales the series for one pulse
        // per period.
        std::complex<double> h = 2.0 * (e / a) / recorded_period;
        if (zero_phase) h = std::abs(h);
        for (int n = 0; n < period; ++n) {
            y[static_cast<std::size_t>(n)] += (h * twiddle[static_cast<std::size_t>((k * n) % period)]).real();
        }
    }
    return y;
}

DiphoneAnalysis analyze_diphone(const GroupDiphone& d, const ConvertOptions& options) {
    const int p = options.period;
    const int rate = database_rate(d, options);
    const int min_lag = lag(rate, options.f0_max), max_lag = lag(rate, options.f0_min);
    DiphoneAnalysis a;
    a.ratio = static_cast<double>(d.sample_rate) / rate;
    a.marks = d.marks;
    // From here on a.marks counts at the database's rate, while d.marks stays at the recording's
    // for voiced_period.
    if (a.ratio != 1) {
        for (double& m : a.marks) m /= a.ratio;
    }
    // Needs at least one mark; the last one is taken as the length of the recorded span.
    const double last = a.marks.back();
    const long frames = std::max(1L, nearest_integer(last / p));
    // Half of what the grid leaves over goes before it. With P = 160, a last mark at 1000 gives 6
    // frames and origin 20; one at 1050 gives 7 frames and origin -35, so frame 0 starts in the
    // mirrored margin.
    a.origin = nearest_integer((last - static_cast<double>(frames * p)) / 2);
    a.margin = 2 * p;
    if (a.ratio == 1) {
        a.sound = copy_synthesis(d, static_cast<int>(a.margin));
    } else {
        // Synthesized at the recorded rate with room for the kernel, then resampled.
        const long pad = to_long(std::ceil((static_cast<double>(a.margin) + 32) * a.ratio));
        const std::vector<double> sound = copy_synthesis(d, static_cast<int>(pad));
        const long length = to_long(std::floor(static_cast<double>(d.residual.size()) / a.ratio));
        // The start position makes element a.margin of the result fall on element `pad` of the
        // input, that is, on residual sample 0. sound[margin + n] thus means the same moment with
        // and without resampling.
        a.sound = resample(sound, static_cast<double>(pad) - static_cast<double>(a.margin) * a.ratio, a.ratio,
                           length + 2 * a.margin);
    }
    const std::vector<bool> filler = filler_marks(a.marks);
    // Taken relative to the grid's start and kept within the grid, as origin may shift it past
    // either end.
    a.boundary = static_cast<int>(std::clamp(nearest_integer(a.marks[static_cast<std::size_t>(d.middle_frame)]) - a.origin,
                                             0L, frames * p));
    const PhoneClass left = phone_class(d.left, options), right = phone_class(d.right, options);
    const long length = static_cast<long>(a.sound.size()) - 2 * a.margin;
    for (long j = 0; j < frames; ++j) {
        a.starts.push_back(a.origin + j * p);
        const long centre = a.origin + j * p + p / 2;
        std::size_t m = 0;
        for (std::size_t i = 1; i < a.marks.size(); ++i) {
            // On a tie the earlier mark stays.
            if (std::fabs(a.marks[i] - static_cast<double>(centre)) < std::fabs(a.marks[m] - static_cast<double>(centre))) m = i;
        }
        a.nearest.push_back(m);
        double energy = 0;
        // Measured where the window stays inside the recording: an outer frame is judged by its neighbourhood.
        const long reach = p + max_lag / 2 + 1;
        // The reach covers half the 2P window plus half the longest lag: with P = 160 and a
        // longest lag of 250 it is 286. Sounds shorter than twice that are measured at the frame's
        // own centre, margin included.
        const long probe = length >= 2 * reach ? std::clamp(centre, reach, length - reach) : centre;
        for (long n = probe - p; n < probe + p; ++n) energy += at(a.sound, a.margin + n) * at(a.sound, a.margin + n);
        FrameAnalysis f{};
        f.periodicity = periodicity(a.sound, static_cast<int>(a.margin + probe), 2 * p, min_lag, max_lag);
        f.rms = std::sqrt(energy / (2 * p));
        f.filler = filler[m];
        // The frame's centre decides its half. With P = 160 and the boundary at 400, the centres
        // 80 and 240 are left and 400 is already right. Centres ascend, so the left frames come
        // first, and left_frames is also the index of the first right frame.
        f.phone = j * p + p / 2 < a.boundary ? left : right;
        a.left_frames += j * p + p / 2 < a.boundary;
        a.frames.push_back(f);
    }
    return a;
}

bool drop_frames(DiphoneAnalysis& a, long count, int period) {
    for (; count > 0; --count) {
        const long total = static_cast<long>(a.frames.size());
        const long left = a.left_frames, right = total - left;
        // Frames removed in earlier rounds stay removed when this returns false.
        if (total <= 2) return false;
        long victim;
        // Sizes and ends are read afresh for each removed frame, so the choice can move from a
        // silence half, once it is down to 2 frames, to the middle of the longer half.
        if (a.frames.front().phone == PHONE_SILENCE && left > 2) {
            victim = 0;
        } else if (a.frames.back().phone == PHONE_SILENCE && right > 2) {
            victim = total - 1;
        } else if (left >= right) {
            victim = left / 2;
        } else {
            victim = left + right / 2;
        }
        // Removing a left frame moves the boundary one period earlier; removing a right one leaves
        // it alone.
        if (victim < left) a.boundary = std::max(0, a.boundary - period), --a.left_frames;
        // The per-frame vectors share one index and must lose the same element. The sound and
        // origin stay, so after a removal a frame's place must be read from `starts`, not worked
        // out from origin.
        const auto at_victim = [&](auto& v) { v.erase(v.begin() + victim); };
        at_victim(a.frames);
        at_victim(a.nearest);
        at_victim(a.starts);
    }
    return true;
}

ConvertedDiphone convert_diphone(const GroupDiphone& d, const DiphoneAnalysis& a, const VoicingThresholds& thresholds,
                                 const ConvertOptions& options) {
    const int p = options.period;
    const int rate = database_rate(d, options);
    ConvertedDiphone out;
    out.left = d.left;
    out.right = d.right;
    out.boundary = a.boundary;
    out.frames = a.frames;
    const std::vector<bool> periodic = decide_voicing(a.frames, thresholds, options);
    // `periodic` keeps the first decision, so that frames taken back below can be told from those
    // that were unvoiced from the start and be marked `kept`.
    std::vector<bool> voiced = periodic;
    const long frames = static_cast<long>(a.frames.size());
    constexpr long REACH = HIGH_PASS_TAPS / 2;
    // What the frame plays as recorded: 2P samples from its start.
    auto recorded_window = [&](std::size_t j) {
        std::vector<double> x;
        // The extra REACH samples at either side feed the high-pass filter in window_energy.
        for (long n = -REACH; n < 2 * p + REACH; ++n) x.push_back(at(a.sound, a.margin + a.starts[j] + n));
        return x;
    };
    std::vector<std::vector<double>> periods(static_cast<std::size_t>(frames));
    // The loss in dB becomes an energy ratio: 6 dB gives 10^-0.6, about 0.25, so a period must
    // keep a quarter of the recording's energy.
    const double keep = std::pow(10.0, -options.periodic_loss / 10);
    for (std::size_t j = 0; j < periods.size(); ++j) {
        if (!periodic[j]) continue;
        periods[j] = voiced_period(d, a.nearest[j], a.frames[j].filler, a.starts[j] + p / 2, p, a.ratio, options);
        if (sonorant(a.frames[j].phone)) continue;
        std::vector<double> repeated;
        // Lays the one period out over the frame's window as the recording is laid out, so both
        // can be measured alike. Adding 2P keeps the index from going negative for the samples
        // before the start.
        for (long n = -REACH; n < 2 * p + REACH; ++n) repeated.push_back(periods[j][static_cast<std::size_t>((n + 2 * p) % p)]);
        const std::vector<double> source_samples = recorded_window(j);
        // Clipped, the recording would gain a click instead of keeping its burst.
        double peak = 0;
        for (double v : source_samples) peak = std::max(peak, std::fabs(options.gain * v));
        if (peak > 32767) continue;
        const WindowEnergy source = window_energy(source_samples, p, rate);
        // A voice bar, all but silent above the band, keeps its period whatever the window makes of it.
        if (source.high < BURST_SHARE * source.whole) continue;
        const WindowEnergy made = window_energy(repeated, p, rate);
        // Losing too much in either band is enough to fall back to the recording.
        if (made.whole < keep * source.whole || made.high < keep * source.high) voiced[j] = false;
    }
    for (std::size_t j = 0; j < voiced.size(); ++j) {
        out.frames[j].voiced = voiced[j];
        out.frames[j].kept = periodic[j] && !voiced[j];
    }
    // Must follow the final voicing: a frame taken back to its recording also changes the codes of
    // its neighbours.
    out.codes = frame_codes(out.frames);

    auto recorded = [&](long start) {
        for (long n = 0; n < p; ++n) out.samples.push_back(to_sample(options.gain * at(a.sound, a.margin + start + n)));
    };
    // An unvoiced frame plays two recorded periods but writes one, since the unvoiced frame after
    // it supplies the second. Where a voiced frame follows, or the diphone ends, the second is
    // written out. Voicing 0 0 1 stores two first periods, one second period and the voiced
    // period, four in all. stored_periods counts by the same rule, so the two must change
    // together.
    for (long j = 0; j < frames; ++j) {
        const auto uj = static_cast<std::size_t>(j);
        if (!voiced[uj]) {
            recorded(a.starts[uj]);
            continue;
        }
        if (j > 0 && !voiced[uj - 1]) recorded(a.starts[uj - 1] + p);  // the second period that the unvoiced frame before plays
        for (double v : periods[uj]) out.samples.push_back(to_sample(options.gain * v));
    }
    if (!voiced.back()) recorded(a.starts.back() + p);
    return out;
}

void cut_to_quietest(ConvertedDiphone& d, int frames, int period) {
    const int total = static_cast<int>(d.frames.size());
    if (total <= frames) return;
    for (const FrameAnalysis& f : d.frames) {
        // Thrown before anything is changed. A diphone that already fits returns earlier, without
        // this check.
        if (f.voiced) throw std::invalid_argument("cut_to_quietest: a silence diphone with voiced frames");
    }
    int best = 0;
    double best_energy = 1e300;
    for (int s = 0; s + frames <= total; ++s) {
        double energy = 0;
        // Squared RMS values are summed, so runs are compared by energy; the first of equally
        // quiet runs wins.
        for (int j = s; j < s + frames; ++j) energy += d.frames[static_cast<std::size_t>(j)].rms * d.frames[static_cast<std::size_t>(j)].rms;
        if (energy < best_energy) best_energy = energy, best = s;
    }
    d.frames = std::vector<FrameAnalysis>(d.frames.begin() + best, d.frames.begin() + best + frames);
    d.codes.assign(static_cast<std::size_t>(frames), 0);
    // All frames unvoiced: slot s is stored period s, and one more slot follows the last frame.
    auto first = d.samples.begin() + static_cast<long>(best) * period;
    // One period per frame and the closing second period: 4 frames keep 5 periods.
    d.samples = std::vector<int16_t>(first, first + static_cast<long>(frames + 1) * period);
    d.boundary = frames * period / 2;
}

namespace {

// Index of each frame's stored period, as the engine counts them (from 0 here).
std::vector<std::size_t> stored_periods(const std::vector<uint8_t>& codes) {
    std::vector<std::size_t> index;
    std::size_t count = 0;
    for (std::size_t j = 0; j < codes.size(); ++j) {
        // Skips the extra period that an unvoiced frame leaves before a voiced one: codes 0 1 3 2
        // give the indices 0 1 3 4.
        if (j > 0 && !(codes[j - 1] & 2) && (codes[j] & 2)) ++count;
        index.push_back(count++);
    }
    return index;
}

// The shift s in [-JOIN_MAX_SHIFT, JOIN_MAX_SHIFT] that maximises sum x[(n + s) mod P] * reference[n].
int best_shift(const std::vector<double>& x, const std::vector<double>& reference) {
    const long p = static_cast<long>(x.size());
    int best = 0;
    double best_value = -1e300;
    for (int s = -JOIN_MAX_SHIFT; s <= JOIN_MAX_SHIFT; ++s) {
        double v = 0;
        // The second modulo makes a negative n + s wrap to the end of the period. Both vectors
        // must have the same length.
        for (long n = 0; n < p; ++n) v += x[static_cast<std::size_t>(((n + s) % p + p) % p)] * reference[static_cast<std::size_t>(n)];
        if (v > best_value) best_value = v, best = s;
    }
    return best;
}

// One voiced end of a diphone: `diphone` indexes the caller's vector and `last` tells its final
// frame from its first. The period is a copy, so every alignment is measured on unrotated samples.
struct Edge {
    std::size_t diphone;
    bool last;
    std::vector<double> period;
};

}  // namespace

std::vector<std::pair<int, int>> align_joins(std::vector<ConvertedDiphone>& diphones, int period) {
    const auto p = static_cast<std::size_t>(period);
    std::map<std::string, std::vector<Edge>> edges;  // by phone name without cluster marks
    std::vector<std::vector<std::size_t>> index;
    for (std::size_t i = 0; i < diphones.size(); ++i) {
        const ConvertedDiphone& d = diphones[i];
        index.push_back(stored_periods(d.codes));
        auto period_at = [&](std::size_t frame) {
            const int16_t* x = d.samples.data() + index[i][frame] * p;
            return std::vector<double>(x, x + p);
        };
        auto base = [](std::string name) {
            name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
            return name;
        };
        // The first frame is filed under the left phone and the last under the right one, so the
        // two sides that can meet at a join share a list. Unvoiced ends have no phase to align and
        // are left out. Each diphone needs at least one frame.
        if (d.codes.front() & 2) edges[base(d.left)].push_back({i, false, period_at(0)});
        if (d.codes.back() & 2) edges[base(d.right)].push_back({i, true, period_at(d.codes.size() - 1)});
    }
    std::vector<std::pair<int, int>> shifts(diphones.size(), {0, 0});
    std::vector<std::pair<bool, bool>> known(diphones.size(), {false, false});
    for (auto& [phone, list] : edges) {
        // The first period starts as the reference; each later round aligns the unrotated periods
        // afresh to the sum from the round before.
        std::vector<double> reference = list.front().period;
        std::vector<int> shift(list.size(), 0);
        for (int round = 0; round < 3; ++round) {
            std::vector<double> mean(p, 0.0);
            for (std::size_t e = 0; e < list.size(); ++e) {
                shift[e] = best_shift(list[e].period, reference);
                for (std::size_t n = 0; n < p; ++n) {
                    // Adding the period keeps the index from going negative, which needs a period
                    // of at least JOIN_MAX_SHIFT samples. The sum is not divided by the count, as
                    // scale does not change which shift fits best.
                    mean[n] += list[e].period[(n + static_cast<std::size_t>(shift[e] + period)) % p];
                }
            }
            reference = mean;
        }
        // Only the differences matter at a join: remove the common part so that the pulses stay,
        // on the whole, on sample 0 under the middle of the window.
        std::vector<int> sorted = shift;
        // Places the median without sorting the rest. Shifts -5, 3, 18 have median 3 and become
        // -8, 0, 15. Differences from it can reach 40, hence the clamp.
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
        const int common = sorted[sorted.size() / 2];
        for (int& v : shift) v = std::clamp(v - common, -JOIN_MAX_SHIFT, JOIN_MAX_SHIFT);
        for (std::size_t e = 0; e < list.size(); ++e) {
            auto& s = shifts[list[e].diphone];
            auto& k = known[list[e].diphone];
            (list[e].last ? s.second : s.first) = shift[e];
            (list[e].last ? k.second : k.first) = true;
        }
    }
    for (std::size_t i = 0; i < diphones.size(); ++i) {
        ConvertedDiphone& d = diphones[i];
        auto [first, last] = shifts[i];
        // An end that is not voiced borrows the other end's shift, so the diphone turns as a
        // whole; with neither end voiced both stay 0.
        if (!known[i].first) first = last;
        if (!known[i].second) last = first;
        shifts[i] = {first, last};
        const std::size_t frames = d.codes.size();
        for (std::size_t j = 0; j < frames; ++j) {
            if (!(d.codes[j] & 2)) continue;
            double t = frames > 1 ? static_cast<double>(j) / static_cast<double>(frames - 1) : 0.0;
            // The shift runs evenly over the frames, so the phase changes gradually: ends 4 and -2
            // over 4 frames give 4, 2, 0, -2. Unvoiced frames count in the spacing but keep their
            // samples.
            long s = nearest_integer(first + (last - first) * t);
            int16_t* x = d.samples.data() + index[i][j] * p;
            // Rotated through a buffer, because writing in place would overwrite samples still to
            // be read. Sample s moves to the front, the same direction in which best_shift
            // measured.
            std::vector<int16_t> rotated(p);
            for (std::size_t n = 0; n < p; ++n) rotated[n] = x[(n + static_cast<std::size_t>(s + period)) % p];
            std::copy(rotated.begin(), rotated.end(), x);
        }
    }
    return shifts;
}
