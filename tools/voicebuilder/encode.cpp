// Coded-kind encoder: trains the decoding tables on the voice's stored periods, then codes every
// period by analysis through an exact copy of synth's decoder arithmetic, diphone by diphone.
#include "voicebuilder/encode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

constexpr double FILTER_SCALE = 10240.0;  // the reader divides each stored coefficient by this
constexpr int MAX_PASSES = 15;            // four bits of the period header
constexpr int CARRY_GAINS = 16;           // four bits of the period header
constexpr int PASS_WORDS = 50;            // the reader's word buffer of one pass
constexpr int TRAINING_VECTORS = 200000;  // enough for the codebook, few enough for a quick voice
constexpr int TRAINING_ROUNDS = 12;
constexpr uint32_t SEED = 20240601;

// Runs body(i) for i in 0..count-1 over the threads; results are kept per i, so the outcome does not
// depend on the number of threads or on their order.
template <class Body>
void parallel_for(int count, int threads, Body body) {
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int i = next++; i < count; i = next++) body(i);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < std::min(threads, count); ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
}

// One stored period of a main diphone, with the period before it in the same diphone (or none).
struct Period {
    const int16_t* x;
    const int16_t* before;  // nullptr for a diphone's first period
    int filter = 0;
};

// Autocorrelation at lags 0..2 of one period, normalised to lag 0 (0, 0, 0 for a silent one).
struct Correlation {
    double r0 = 0, r1 = 0, r2 = 0;
};

Correlation correlation_of(const int16_t* x, int length) {
    Correlation c;
    for (int k = 0; k < length; ++k) {
        c.r0 += static_cast<double>(x[k]) * x[k];
        if (k >= 1) c.r1 += static_cast<double>(x[k]) * x[k - 1];
        if (k >= 2) c.r2 += static_cast<double>(x[k]) * x[k - 2];
    }
    if (c.r0 < 1.0) return {};
    return {1.0, c.r1 / c.r0, c.r2 / c.r0};
}

struct Filter {
    double a1 = 0, a2 = 0;  // prediction error x[k] + a1 x[k-1] + a2 x[k-2]; the decoder's sign
};

// Second-order predictor of an autocorrelation (Levinson): stable whenever the autocorrelation is
// positive definite, which the small noise floor added to lag 0 ensures.
Filter predictor_of(const Correlation& c, int order) {
    const double r0 = c.r0 * 1.0001 + 1e-9;
    const double k1 = order >= 1 ? -c.r1 / r0 : 0.0;
    const double error = r0 * (1 - k1 * k1);
    const double k2 = order >= 2 ? -(c.r2 + k1 * c.r1) / error : 0.0;
    return {k1 + k2 * k1, k2};
}

// Prediction error energy of the filter on the period, relative to its energy.
double prediction_error(const Correlation& c, const Filter& f) {
    return c.r0 * (1 + f.a1 * f.a1 + f.a2 * f.a2) + 2 * c.r1 * (f.a1 + f.a1 * f.a2) + 2 * f.a2 * c.r2;
}

// The filter table: clusters of periods, each centre the predictor of its periods' summed
// autocorrelations (a sum of autocorrelations is one, so every centre stays stable).
std::vector<Filter> train_filters(const std::vector<Correlation>& correlations, int count, int order) {
    std::vector<std::size_t> sounding;
    for (std::size_t i = 0; i < correlations.size(); ++i)
        if (correlations[i].r0 > 0) sounding.push_back(i);
    std::vector<Filter> filters;
    std::mt19937 random(SEED);
    for (int i = 0; i < count; ++i)
        filters.push_back(sounding.empty() ? Filter{} : predictor_of(correlations[sounding[random() % sounding.size()]], order));
    for (int round = 0; round < TRAINING_ROUNDS && !sounding.empty(); ++round) {
        std::vector<Correlation> sums(static_cast<std::size_t>(count));
        for (std::size_t i : sounding) {
            int best = 0;
            double best_error = prediction_error(correlations[i], filters[0]);
            for (int f = 1; f < count; ++f) {
                double e = prediction_error(correlations[i], filters[static_cast<std::size_t>(f)]);
                if (e < best_error) best = f, best_error = e;
            }
            Correlation& s = sums[static_cast<std::size_t>(best)];
            s.r0 += correlations[i].r0, s.r1 += correlations[i].r1, s.r2 += correlations[i].r2;
        }
        for (int f = 0; f < count; ++f)
            if (sums[static_cast<std::size_t>(f)].r0 > 0) filters[static_cast<std::size_t>(f)] = predictor_of(sums[static_cast<std::size_t>(f)], order);
    }
    return filters;
}

// The stored pair of a filter, pulled inside the stability triangle if rounding pushed it out.
std::pair<int16_t, int16_t> quantize_filter(Filter f) {
    for (;;) {
        const double q1 = std::round(f.a1 * FILTER_SCALE) / FILTER_SCALE, q2 = std::round(f.a2 * FILTER_SCALE) / FILTER_SCALE;
        if (std::fabs(q2) < 0.999 && std::fabs(q1) < 1 + q2 - 0.001)
            return {static_cast<int16_t>(std::round(q1 * FILTER_SCALE)), static_cast<int16_t>(std::round(q2 * FILTER_SCALE))};
        f.a1 *= 0.99, f.a2 *= 0.98;
    }
}

// The codebook as heard through one filter from a zero state: what a word adds to the samples of its
// subvector, so words are chosen by the error in the samples themselves.
struct Shapes {
    std::vector<double> v;       // vector_count x vector_length
    std::vector<double> energy;  // per vector
};

// The tables as the decoder holds them, in the decoder's own precision.
struct Tables {
    int period = 0, vector_length = 0, words = 0, index_bits = 0, vector_count = 0;
    std::vector<float> filter_a1, filter_a2;
    std::vector<float> carry_gains;   // ascending, carry_gains[0] == 0
    std::vector<float> amplitudes;    // ascending
    std::vector<float> vectors;       // vector_count x vector_length
    std::vector<double> vector_energy;
    std::vector<Shapes> shapes;       // per filter
};

// Nearest amplitude index to a wanted amplitude (the squared error of a vector is linear in the
// squared amplitude difference, so nearest is best).
int nearest_amplitude(const Tables& t, double wanted) {
    auto it = std::lower_bound(t.amplitudes.begin(), t.amplitudes.end(), wanted,
                               [](float a, double w) { return static_cast<double>(a) < w; });
    int i = static_cast<int>(it - t.amplitudes.begin());
    if (i == static_cast<int>(t.amplitudes.size())) return i - 1;
    if (i > 0 && wanted - t.amplitudes[static_cast<std::size_t>(i - 1)] < t.amplitudes[static_cast<std::size_t>(i)] - wanted) return i - 1;
    return i;
}

Shapes shapes_through(const Tables& t, double a1, double a2) {
    const int length = t.vector_length;
    std::vector<double> h(static_cast<std::size_t>(length), 0.0);  // impulse response
    for (int j = 0; j < length; ++j)
        h[static_cast<std::size_t>(j)] = (j == 0 ? 1.0 : 0.0) - (j >= 1 ? a1 * h[static_cast<std::size_t>(j - 1)] : 0.0) -
                                         (j >= 2 ? a2 * h[static_cast<std::size_t>(j - 2)] : 0.0);
    Shapes s;
    s.v.assign(t.vectors.size(), 0.0);
    s.energy.assign(static_cast<std::size_t>(t.vector_count), 0.0);
    for (int e = 0; e < t.vector_count; ++e) {
        const float* v = &t.vectors[static_cast<std::size_t>(e * length)];
        double* out = &s.v[static_cast<std::size_t>(e * length)];
        for (int j = 0; j < length; ++j) {
            for (int i = 0; i <= j; ++i) out[j] += h[static_cast<std::size_t>(j - i)] * static_cast<double>(v[i]);
            s.energy[static_cast<std::size_t>(e)] += out[j] * out[j];
        }
    }
    return s;
}

struct Choice {
    int vector = 0, amplitude = 0;
    double error = 0;
};

// The codebook word that comes closest to the residual, and that residual's error after it.
Choice best_word(const Tables& t, const Shapes& shapes, const double* residual) {
    const int length = t.vector_length;
    double energy = 0;
    for (int j = 0; j < length; ++j) energy += residual[j] * residual[j];
    Choice best{0, 0, -1};
    for (int e = 0; e < t.vector_count; ++e) {
        const double* v = &shapes.v[static_cast<std::size_t>(e * length)];
        double dot = 0;
        for (int j = 0; j < length; ++j) dot += residual[j] * v[j];
        const double n = shapes.energy[static_cast<std::size_t>(e)];
        if (best.error >= 0 && dot * dot <= (energy - best.error) * n) continue;  // even the exact amplitude loses
        const int a = nearest_amplitude(t, dot / n);
        const double q = t.amplitudes[static_cast<std::size_t>(a)];
        const double error = energy - 2 * q * dot + q * q * n;
        if (best.error < 0 || error < best.error) best = {e, a, error};
    }
    return best;
}

// Every word sorted by the error it leaves: the candidates when the best one would wrap.
std::vector<Choice> ranked_words(const Tables& t, const Shapes& shapes, const double* residual) {
    const int length = t.vector_length;
    double energy = 0;
    for (int j = 0; j < length; ++j) energy += residual[j] * residual[j];
    std::vector<Choice> all;
    for (int e = 0; e < t.vector_count; ++e) {
        const double* v = &shapes.v[static_cast<std::size_t>(e * length)];
        double dot = 0;
        for (int j = 0; j < length; ++j) dot += residual[j] * v[j];
        const double n = shapes.energy[static_cast<std::size_t>(e)];
        for (int a = 0; a < static_cast<int>(t.amplitudes.size()); ++a) {
            const double q = t.amplitudes[static_cast<std::size_t>(a)];
            all.push_back({e, a, energy - 2 * q * dot + q * q * n});
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const Choice& a, const Choice& b) { return a.error < b.error; });
    return all;
}

// The decoder's state between periods of one diphone.
struct DecoderState {
    std::vector<float> excitation;
    float y1 = 0, y2 = 0;
};

// The decoder's filter over `count` excitation entries: false if a value would leave the 16 bits the
// decoder keeps (it wraps instead of saturating, which would be a loud click).
bool filter_run(const float* excitation, int count, double a1, double a2, float* y1, float* y2, int16_t* out) {
    for (int k = 0; k < count; ++k) {
        const double v = static_cast<double>(excitation[k]) - static_cast<double>(*y1) * a1 - static_cast<double>(*y2) * a2;
        if (!(v > -32768.0 && v < 32768.0)) return false;
        *y2 = *y1;
        *y1 = static_cast<float>(v);
        out[k] = static_cast<int16_t>(static_cast<int32_t>(v));
    }
    return true;
}

// Adds one word's vector to excitation entries as the decoder does, in float after every step.
void add_word(const Tables& t, const Choice& c, float* excitation) {
    const double amplitude = t.amplitudes[static_cast<std::size_t>(c.amplitude)];
    const float* v = &t.vectors[static_cast<std::size_t>(c.vector * t.vector_length)];
    for (int j = 0; j < t.vector_length; ++j)
        excitation[j] = static_cast<float>(static_cast<double>(excitation[j]) + amplitude * static_cast<double>(v[j]));
}

struct PeriodCode {
    dbwriter::CodedPeriod code;
    DecoderState after;
    std::vector<int16_t> decoded;
    double error = 0;
    long guarded = 0;
    bool ok = true;
};

// Codes one period with `passes` vector passes from the decoder state. Each subvector aims at the
// excitation that would reproduce the target given the samples already decoded before it, so errors
// never pile up along the period; all passes of a subvector are chosen before the next one.
PeriodCode code_period(const Tables& t, const Period& p, const DecoderState& state, int filter, int gain, int passes) {
    PeriodCode r;
    r.code.passes = static_cast<uint8_t>(passes);
    r.code.carry_gain = static_cast<uint8_t>(gain);
    r.code.filter = static_cast<uint8_t>(filter);
    r.code.words.assign(static_cast<std::size_t>(passes * t.words), 0);
    r.after = state;
    r.decoded.assign(static_cast<std::size_t>(t.period), 0);
    const double a1 = t.filter_a1[static_cast<std::size_t>(filter)], a2 = t.filter_a2[static_cast<std::size_t>(filter)];
    float* e = r.after.excitation.data();
    const double carry = t.carry_gains[static_cast<std::size_t>(gain)];
    for (int k = 0; k < t.period; ++k) e[k] = static_cast<float>(static_cast<double>(e[k]) * carry);
    const Shapes& shapes = t.shapes[static_cast<std::size_t>(filter)];
    for (int s = 0; s < t.words; ++s) {
        const int k0 = s * t.vector_length;
        // What is left to reach once the filter has run on from its state over the carried excitation.
        double residual[256];
        double z1 = r.after.y1, z2 = r.after.y2;
        for (int j = 0; j < t.vector_length; ++j) {
            const double z = static_cast<double>(e[k0 + j]) - z1 * a1 - z2 * a2;
            z2 = z1, z1 = z;
            residual[j] = p.x[k0 + j] - z;
        }
        const float y1 = r.after.y1, y2 = r.after.y2;
        float trial[256];
        Choice chosen[MAX_PASSES];
        for (int q = 0; q < passes; ++q) {
            chosen[q] = best_word(t, shapes, residual);
            const double amplitude = t.amplitudes[static_cast<std::size_t>(chosen[q].amplitude)];
            const double* v = &shapes.v[static_cast<std::size_t>(chosen[q].vector * t.vector_length)];
            for (int j = 0; j < t.vector_length; ++j) residual[j] -= amplitude * v[j];
        }
        auto attempt = [&]() {
            std::copy(e + k0, e + k0 + t.vector_length, trial);
            for (int q = 0; q < passes; ++q) add_word(t, chosen[q], trial);
            r.after.y1 = y1, r.after.y2 = y2;
            return filter_run(trial, t.vector_length, a1, a2, &r.after.y1, &r.after.y2, &r.decoded[static_cast<std::size_t>(k0)]);
        };
        if (!attempt()) {
            if (passes == 0) {
                r.ok = false;
                return r;
            }
            ++r.guarded;
            const Choice first = chosen[passes - 1];
            for (int j = 0; j < t.vector_length; ++j)  // the residual before the last pass
                residual[j] += t.amplitudes[static_cast<std::size_t>(first.amplitude)] *
                               shapes.v[static_cast<std::size_t>(first.vector * t.vector_length + j)];
            bool found = false;
            for (const Choice& c : ranked_words(t, shapes, residual)) {
                chosen[passes - 1] = c;
                if ((found = attempt())) break;
            }
            if (!found) {
                r.ok = false;
                return r;
            }
        }
        std::copy(trial, trial + t.vector_length, e + k0);
        for (int q = 0; q < passes; ++q)
            r.code.words[static_cast<std::size_t>(q * t.words + s)] =
                static_cast<uint16_t>(chosen[q].vector | chosen[q].amplitude << t.index_bits);
    }
    const int tail = t.words * t.vector_length;  // entries beyond the words get the carry alone
    r.ok = filter_run(e + tail, t.period - tail, a1, a2, &r.after.y1, &r.after.y2, &r.decoded[static_cast<std::size_t>(tail)]);
    for (int k = 0; k < t.period; ++k) {
        const double d = static_cast<double>(p.x[k]) - r.decoded[static_cast<std::size_t>(k)];
        r.error += d * d;
    }
    return r;
}

// The carry gain whose scaled previous excitation best matches the period's target excitation.
int choose_carry_gain(const Tables& t, const Period& p, const DecoderState& state, int filter) {
    const double a1 = t.filter_a1[static_cast<std::size_t>(filter)], a2 = t.filter_a2[static_cast<std::size_t>(filter)];
    std::vector<double> target(static_cast<std::size_t>(t.period));
    for (int k = 0; k < t.period; ++k) {
        const double b1 = k >= 1 ? p.x[k - 1] : state.y1, b2 = k >= 2 ? p.x[k - 2] : (k == 1 ? state.y1 : state.y2);
        target[static_cast<std::size_t>(k)] = p.x[k] + a1 * b1 + a2 * b2;
    }
    int best = 0;
    double best_error = -1;
    for (int g = 0; g < static_cast<int>(t.carry_gains.size()); ++g) {
        double error = 0;
        for (int k = 0; k < t.period; ++k) {
            double d = target[static_cast<std::size_t>(k)] -
                       static_cast<double>(state.excitation[static_cast<std::size_t>(k)]) * t.carry_gains[static_cast<std::size_t>(g)];
            error += d * d;
        }
        if (best_error < 0 || error < best_error) best = g, best_error = error;
    }
    return best;
}

struct DiphoneCode {
    std::vector<dbwriter::CodedPeriod> periods;
    double signal = 0, error = 0;
    long guarded = 0;
    std::vector<long> by_passes = std::vector<long>(MAX_PASSES + 1, 0);
    bool ok = true;
};

DiphoneCode code_diphone(const Tables& t, const std::vector<Period>& periods, std::size_t first, std::size_t count,
                         const EncodeOptions& o) {
    DiphoneCode d;
    DecoderState state;
    state.excitation.assign(static_cast<std::size_t>(t.period), 0.0f);
    for (std::size_t i = first; i < first + count; ++i) {
        const Period& p = periods[i];
        double energy = 0;
        for (int k = 0; k < t.period; ++k) energy += static_cast<double>(p.x[k]) * p.x[k];
        const int gain = choose_carry_gain(t, p, state, p.filter);
        const double allowed = std::max(energy * std::pow(10.0, -o.period_snr / 10), o.quiet_rms * o.quiet_rms * t.period);
        // Fewest passes that reach the aim; beyond the most allowed only while every try would wrap.
        PeriodCode best;
        bool found = false;
        for (int passes = 0; passes <= MAX_PASSES; ++passes) {
            PeriodCode c = code_period(t, p, state, p.filter, gain, passes);
            d.guarded += c.guarded;
            if (!c.ok) continue;
            if (!found || c.error < best.error) best = std::move(c), found = true;
            if (best.error <= allowed || passes >= o.max_passes) break;
        }
        if (!found) {
            d.ok = false;
            return d;
        }
        d.signal += energy;
        d.error += best.error;
        d.by_passes[best.code.passes] += 1;
        d.periods.push_back(best.code);
        state = best.after;
    }
    return d;
}

// Spherical clustering of residual subvectors (sign ignored, since amplitudes carry the sign), each
// centre the signed sum of its members so louder members weigh more.
std::vector<double> train_codebook(const std::vector<double>& training, int length, int count, int threads) {
    const std::size_t n = training.size() / static_cast<std::size_t>(length);
    std::vector<double> centres(static_cast<std::size_t>(count * length), 0.0);
    std::mt19937 random(SEED + 1);
    auto normalise = [length](double* v) {
        double s = 0;
        for (int j = 0; j < length; ++j) s += v[j] * v[j];
        s = std::sqrt(s);
        if (s > 0)
            for (int j = 0; j < length; ++j) v[j] /= s;
        return s;
    };
    for (int c = 0; c < count; ++c) {
        std::size_t pick = n > 0 ? random() % n : 0;
        for (int j = 0; j < length; ++j)
            centres[static_cast<std::size_t>(c * length + j)] =
                n > 0 ? training[pick * static_cast<std::size_t>(length) + static_cast<std::size_t>(j)] : (j == c % length);
        normalise(&centres[static_cast<std::size_t>(c * length)]);
    }
    if (n == 0) return centres;
    constexpr int CHUNKS = 64;
    std::vector<double> fit(n, 0.0);     // the member's projection on its centre
    std::vector<double> energy(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (int j = 0; j < length; ++j) energy[i] += training[i * static_cast<std::size_t>(length) + static_cast<std::size_t>(j)] * training[i * static_cast<std::size_t>(length) + static_cast<std::size_t>(j)];
    for (int round = 0; round < TRAINING_ROUNDS; ++round) {
        std::vector<std::vector<double>> sums(CHUNKS, std::vector<double>(centres.size(), 0.0));
        parallel_for(CHUNKS, threads, [&](int chunk) {
            for (std::size_t i = n * static_cast<std::size_t>(chunk) / CHUNKS; i < n * static_cast<std::size_t>(chunk + 1) / CHUNKS; ++i) {
                const double* x = &training[i * static_cast<std::size_t>(length)];
                int best = 0;
                double best_dot = 0, best_abs = -1;
                for (int c = 0; c < count; ++c) {
                    const double* v = &centres[static_cast<std::size_t>(c * length)];
                    double dot = 0;
                    for (int j = 0; j < length; ++j) dot += x[j] * v[j];
                    if (std::fabs(dot) > best_abs) best = c, best_abs = std::fabs(dot), best_dot = dot;
                }
                fit[i] = best_abs;
                double* s = &sums[static_cast<std::size_t>(chunk)][static_cast<std::size_t>(best * length)];
                for (int j = 0; j < length; ++j) s[j] += best_dot < 0 ? -x[j] : x[j];
            }
        });
        std::vector<double> total(centres.size(), 0.0);
        for (const std::vector<double>& s : sums)
            for (std::size_t k = 0; k < total.size(); ++k) total[k] += s[k];
        // An empty centre takes the member served worst, so no vector of the codebook is wasted.
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::size_t next_poor = 0;
        bool sorted = false;
        for (int c = 0; c < count; ++c) {
            double* v = &total[static_cast<std::size_t>(c * length)];
            if (normalise(v) > 0) continue;
            if (!sorted) {
                std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                    return energy[a] - fit[a] * fit[a] > energy[b] - fit[b] * fit[b];
                });
                sorted = true;
            }
            const std::size_t i = order[std::min(next_poor++, n - 1)];
            for (int j = 0; j < length; ++j) v[j] = training[i * static_cast<std::size_t>(length) + static_cast<std::size_t>(j)];
            normalise(v);
        }
        centres = total;
    }
    return centres;
}

// Quantile of the values (sorted in place).
double quantile(std::vector<double>& values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// Carry gains: 0 first (diphone starts and noise), then levels fitted to the gains the periods want.
std::vector<float> train_carry_gains(std::vector<double> wanted) {
    std::vector<double> levels(CARRY_GAINS);
    for (int i = 0; i < CARRY_GAINS; ++i) levels[static_cast<std::size_t>(i)] = 1.2 * i / (CARRY_GAINS - 1);
    for (double& w : wanted) w = std::clamp(w, 0.0, 1.4);
    for (int round = 0; round < TRAINING_ROUNDS && !wanted.empty(); ++round) {
        std::vector<double> sum(CARRY_GAINS, 0.0), n(CARRY_GAINS, 0.0);
        for (double w : wanted) {
            std::size_t best = 0;
            for (std::size_t i = 1; i < levels.size(); ++i)
                if (std::fabs(w - levels[i]) < std::fabs(w - levels[best])) best = i;
            sum[best] += w, n[best] += 1;
        }
        for (std::size_t i = 1; i < levels.size(); ++i)
            if (n[i] > 0) levels[i] = sum[i] / n[i];
        std::sort(levels.begin() + 1, levels.end());
    }
    std::vector<float> gains;
    for (double l : levels) gains.push_back(static_cast<float>(l));
    return gains;
}

int hardware_threads(int wanted) {
    if (wanted > 0) return wanted;
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

void encode_voice(dbwriter::Description* db, const EncodeOptions& o, EncodeReport* report) {
    const int period = db->period_length;
    if (o.vector_length < 1 || o.vector_length > period || period / o.vector_length > PASS_WORDS || o.vector_length > 256)
        throw std::invalid_argument("the vector length must be 1 to the period, with at most 50 vectors a period");
    if (o.index_bits < 0 || o.index_bits > 14) throw std::invalid_argument("the codebook must have 1 to 16384 vectors");
    if (o.filter_count < 1 || o.filter_count > 256) throw std::invalid_argument("the filter count must be 1 to 256");
    if (o.filter_order < 0 || o.filter_order > 2) throw std::invalid_argument("the filter order must be 0 to 2");
    if (o.max_passes < 0 || o.max_passes > MAX_PASSES) throw std::invalid_argument("the passes must be 0 to 15");
    const int threads = hardware_threads(o.threads);

    // Every stored period of the main diphones, in file order.
    std::vector<Period> periods;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // first period and count, per diphone
    for (const dbwriter::DiphoneEntry& d : db->diphones) {
        const std::size_t count = static_cast<std::size_t>(dbwriter::stored_period_count(d.codes));
        if (d.samples.size() != count * static_cast<std::size_t>(period))
            throw std::invalid_argument("diphone " + d.left + "-" + d.right + " does not hold its stored periods");
        spans.push_back({periods.size(), count});
        for (std::size_t p = 0; p < count; ++p)
            periods.push_back({d.samples.data() + p * static_cast<std::size_t>(period),
                               p > 0 ? d.samples.data() + (p - 1) * static_cast<std::size_t>(period) : nullptr, 0});
    }

    Tables t;
    t.period = period;
    t.vector_length = o.vector_length;
    t.words = period / o.vector_length;
    t.index_bits = o.index_bits;
    t.vector_count = 1 << o.index_bits;

    // Filters, trained and then chosen per period by the prediction error they leave.
    std::vector<Correlation> correlations;
    for (const Period& p : periods) correlations.push_back(correlation_of(p.x, period));
    std::vector<std::pair<int16_t, int16_t>> filter_pairs;
    for (const Filter& f : train_filters(correlations, o.filter_count, o.filter_order)) filter_pairs.push_back(quantize_filter(f));
    for (const auto& [first, second] : filter_pairs) {
        t.filter_a1.push_back(static_cast<float>(first / FILTER_SCALE));
        t.filter_a2.push_back(static_cast<float>(second / FILTER_SCALE));
    }
    for (std::size_t i = 0; i < periods.size(); ++i) {
        double best_error = -1;
        for (int f = 0; f < o.filter_count; ++f) {
            const double e = prediction_error(correlations[i], {t.filter_a1[static_cast<std::size_t>(f)], t.filter_a2[static_cast<std::size_t>(f)]});
            if (best_error < 0 || e < best_error) periods[i].filter = f, best_error = e;
        }
    }

    // Open-loop residuals: each period's prediction error less its best-scaled predecessor's, cut
    // into subvectors, train the codebook, the carry gains and the amplitude range.
    std::vector<double> residual(periods.size() * static_cast<std::size_t>(period), 0.0);
    std::vector<double> wanted_gains;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const Period& p = periods[i];
        const double a1 = t.filter_a1[static_cast<std::size_t>(p.filter)], a2 = t.filter_a2[static_cast<std::size_t>(p.filter)];
        double* r = &residual[i * static_cast<std::size_t>(period)];
        for (int k = 0; k < period; ++k) {
            auto x = [&](int n) -> double { return n >= 0 ? p.x[n] : (p.before ? p.before[period + n] : 0.0); };
            r[k] = x(k) + a1 * x(k - 1) + a2 * x(k - 2);
        }
    }
    std::vector<double> carried(residual.size(), 0.0);
    for (std::size_t i = 0; i < periods.size(); ++i) {
        if (!periods[i].before) continue;
        const double* r = &residual[i * static_cast<std::size_t>(period)];
        const double* prev = r - period;
        double dot = 0, energy = 0;
        for (int k = 0; k < period; ++k) dot += r[k] * prev[k], energy += prev[k] * prev[k];
        if (energy > 1e-6) {
            wanted_gains.push_back(dot / energy);
            for (int k = 0; k < period; ++k) carried[i * static_cast<std::size_t>(period) + static_cast<std::size_t>(k)] = dot / energy * prev[k];
        }
    }
    t.carry_gains = train_carry_gains(wanted_gains);
    std::vector<double> training;
    {
        const std::size_t subvectors = periods.size() * static_cast<std::size_t>(t.words);
        const std::size_t step = std::max<std::size_t>(1, subvectors / TRAINING_VECTORS);
        for (std::size_t v = 0; v < subvectors; v += step) {
            const std::size_t i = v / static_cast<std::size_t>(t.words), s = v % static_cast<std::size_t>(t.words);
            const std::size_t at = i * static_cast<std::size_t>(period) + s * static_cast<std::size_t>(o.vector_length);
            double energy = 0;
            for (int j = 0; j < o.vector_length; ++j) {
                const double d = residual[at + static_cast<std::size_t>(j)] - carried[at + static_cast<std::size_t>(j)];
                energy += d * d;
            }
            if (energy < o.vector_length * 4.0) continue;  // near silence says nothing about shapes
            for (int j = 0; j < o.vector_length; ++j)
                training.push_back(residual[at + static_cast<std::size_t>(j)] - carried[at + static_cast<std::size_t>(j)]);
        }
    }
    const std::vector<double> centres = train_codebook(training, o.vector_length, t.vector_count, threads);
    std::vector<int16_t> stored_vectors;
    for (int c = 0; c < t.vector_count; ++c) {
        double peak = 0;
        for (int j = 0; j < o.vector_length; ++j) peak = std::max(peak, std::fabs(centres[static_cast<std::size_t>(c * o.vector_length + j)]));
        for (int j = 0; j < o.vector_length; ++j) {
            const double v = peak > 0 ? centres[static_cast<std::size_t>(c * o.vector_length + j)] / peak * 32767.0 : (j == 0 ? 32767.0 : 0.0);
            stored_vectors.push_back(static_cast<int16_t>(std::round(v)));
        }
    }
    for (int16_t v : stored_vectors) t.vectors.push_back(static_cast<float>(v));
    for (int c = 0; c < t.vector_count; ++c) {
        double n = 0;
        for (int j = 0; j < o.vector_length; ++j) n += static_cast<double>(t.vectors[static_cast<std::size_t>(c * o.vector_length + j)]) * t.vectors[static_cast<std::size_t>(c * o.vector_length + j)];
        t.vector_energy.push_back(n);
    }

    // Amplitudes: log-spaced of either sign, from the loudest first-pass amplitude down far enough
    // for the later passes, which refine what the first left.
    {
        std::vector<double> wanted;
        const std::size_t n = training.size() / static_cast<std::size_t>(o.vector_length);
        for (std::size_t i = 0; i < n; i += 7) {
            const double* x = &training[i * static_cast<std::size_t>(o.vector_length)];
            double best = 0;
            for (int c = 0; c < t.vector_count; ++c) {
                double dot = 0;
                for (int j = 0; j < o.vector_length; ++j) dot += x[j] * t.vectors[static_cast<std::size_t>(c * o.vector_length + j)];
                best = std::max(best, std::fabs(dot) / t.vector_energy[static_cast<std::size_t>(c)]);
            }
            wanted.push_back(best);
        }
        const double high = wanted.empty() ? 1.0 : std::max(quantile(wanted, 0.999), 1e-3);
        const double low = wanted.empty() ? 1e-3 : std::max(quantile(wanted, 0.01) / 8, high * 1e-4);
        const int half = (1 << (16 - o.index_bits)) / 2;
        std::vector<float> levels;
        for (int i = 0; i < half; ++i)
            levels.push_back(static_cast<float>(half > 1 ? low * std::pow(high / low, static_cast<double>(i) / (half - 1)) : high));
        for (auto it = levels.rbegin(); it != levels.rend(); ++it) t.amplitudes.push_back(-*it);
        t.amplitudes.insert(t.amplitudes.end(), levels.begin(), levels.end());
    }

    t.shapes.resize(filter_pairs.size());
    parallel_for(static_cast<int>(filter_pairs.size()), threads, [&](int f) {
        t.shapes[static_cast<std::size_t>(f)] = shapes_through(t, t.filter_a1[static_cast<std::size_t>(f)], t.filter_a2[static_cast<std::size_t>(f)]);
    });
    std::vector<DiphoneCode> coded(spans.size());
    parallel_for(static_cast<int>(spans.size()), threads, [&](int i) {
        coded[static_cast<std::size_t>(i)] = code_diphone(t, periods, spans[static_cast<std::size_t>(i)].first, spans[static_cast<std::size_t>(i)].second, o);
    });

    EncodeReport r;
    r.periods_by_passes.assign(MAX_PASSES + 1, 0);
    double signal = 0, error = 0;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        const DiphoneCode& c = coded[i];
        dbwriter::DiphoneEntry& d = db->diphones[i];
        if (!c.ok) throw std::invalid_argument("diphone " + d.left + "-" + d.right + " cannot be coded without wrapping");
        signal += c.signal, error += c.error, r.guarded += c.guarded;
        for (int q = 0; q <= MAX_PASSES; ++q) r.periods_by_passes[static_cast<std::size_t>(q)] += c.by_passes[static_cast<std::size_t>(q)];
        for (const dbwriter::CodedPeriod& p : c.periods) r.pass_words += static_cast<long>(p.words.size());
        r.periods += static_cast<long>(c.periods.size());
        d.periods = c.periods;
        d.samples.clear();
    }
    r.snr_db = error > 0 ? 10 * std::log10(signal / error) : INFINITY;

    dbwriter::CodebookSection& section = db->codebook;
    section = {};
    section.samples_per_period = static_cast<int16_t>(period);
    section.vector_length = static_cast<int16_t>(o.vector_length);
    section.carry_gains = t.carry_gains;
    section.amplitudes = t.amplitudes;
    section.filters = filter_pairs;
    section.vectors = stored_vectors;
    db->kind = dbwriter::Kind::coded;
    db->coding = 3;
    db->info.push_back("The periods are coded with a codebook trained on them: the samples are close to, not equal to, "
                       "the resynthesized ones.");
    r.codebook = section;
    if (report) *report = std::move(r);
}

void encode_report_print(std::FILE* stream, const EncodeReport& r) {
    const dbwriter::CodebookSection& c = r.codebook;
    std::fprintf(stream, "coded: %zu vectors of %d samples, %zu amplitudes, %zu carry gains, %zu filters\n",
                 c.vector_length > 0 ? c.vectors.size() / static_cast<std::size_t>(c.vector_length) : 0, c.vector_length,
                 c.amplitudes.size(), c.carry_gains.size(), c.filters.size());
    std::fprintf(stream, "coded: %ld periods, %.2f words per period, passes", r.periods,
                 r.periods > 0 ? static_cast<double>(r.pass_words) / static_cast<double>(r.periods) : 0.0);
    for (std::size_t q = 0; q < r.periods_by_passes.size(); ++q)
        if (r.periods_by_passes[q] > 0) std::fprintf(stream, " %zu:%ld", q, r.periods_by_passes[q]);
    std::fprintf(stream, ", guarded subvectors %ld\ncoded: SNR %.2f dB (decoded vs raw periods)\n", r.guarded, r.snr_db);
}
