#include "tests/driver/streaming/audio/rate_converter_measure.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <set>

#include "tests/driver/streaming/audio/rate_converter_model.h"

namespace qn::test {
namespace {

constexpr double kSettleSeconds = 0.03;  // output skipped before any window (filter start-up)
constexpr double kWindowSeconds = 0.1;   // the multisine window: a 10 Hz grid
constexpr double kThdWindowSeconds = 0.2;
constexpr double kPeak = 30000;  // multisines are scaled to this peak
constexpr size_t kPassbandTones = 16;
constexpr size_t kStopbandTones = 12;

int16_t Round16(double value) {
    return int16_t(std::clamp(std::floor(value + 0.5), -32768.0, 32767.0));
}

size_t Frames(double seconds, double rate) {
    return size_t(std::llround(seconds * rate));
}

struct Multisine {
    std::vector<double> frequencies;
    std::vector<double> amplitudes;
    std::vector<int16_t> samples;
};

// The tones at random phases, scaled together so the sum peaks at kPeak.
Multisine MakeMultisine(const std::vector<double>& frequencies, uint32_t rate, size_t frames,
                        uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0, 2 * M_PI);
    std::vector<double> phases;
    for (size_t i = 0; i < frequencies.size(); ++i)
        phases.push_back(phase(random));
    std::vector<double> sum(frames, 0.0);
    double peak = 0;
    for (size_t n = 0; n < frames; ++n) {
        for (size_t i = 0; i < frequencies.size(); ++i)
            sum[n] += std::sin(2 * M_PI * frequencies[i] * double(n) / rate + phases[i]);
        peak = std::max(peak, std::fabs(sum[n]));
    }
    Multisine m;
    m.frequencies = frequencies;
    m.amplitudes.assign(frequencies.size(), kPeak / peak);
    for (const double v : sum)
        m.samples.push_back(Round16(v * kPeak / peak));
    return m;
}

// Amplitude of the component at `frequency` over the window (correlation; exact for tones on the
// window's grid).
double Amplitude(const std::vector<int16_t>& signal, double rate, double frequency, size_t start,
                 size_t count) {
    double c = 0;
    double s = 0;
    for (size_t n = 0; n < count; ++n) {
        const double angle = 2 * M_PI * frequency * double(n) / rate;
        c += signal[start + n] * std::cos(angle);
        s += signal[start + n] * std::sin(angle);
    }
    return 2.0 * std::hypot(c, s) / double(count);
}

// Where a component at `frequency` shows in a signal sampled at `rate`.
double Fold(double frequency, double rate) {
    const double r = std::fmod(frequency, rate);
    return r > rate / 2 ? rate - r : r;
}

double Db(double ratio) {
    return 20 * std::log10(ratio);
}

// Output window after the settling time; empty when the output is too short.
bool Window(const std::vector<int16_t>& output, uint32_t rate, double seconds, size_t* start,
            size_t* count) {
    *start = Frames(kSettleSeconds, rate);
    *count = Frames(seconds, rate);
    EXPECT_GE(output.size(), *start + *count) << "output too short to measure";
    return output.size() >= *start + *count;
}

struct Played {
    Multisine input;
    std::vector<int16_t> output;
    size_t start = 0;  // the measuring window in the output
    size_t count = 0;
    bool measurable = false;
};

// A multisine of the tones through the resampler, and the window of its output to measure.
Played Play(const Resampler& resample, const std::vector<double>& tones, uint32_t input,
            uint32_t output, double seconds, uint32_t seed) {
    Played p;
    p.input = MakeMultisine(tones, input, Frames(kSettleSeconds + seconds + 0.02, input), seed);
    p.output = resample(p.input.samples);
    p.measurable = Window(p.output, output, seconds, &p.start, &p.count);
    return p;
}

// Trimmed rates put the first image of a tone only |input - output| Hz from the tone itself: a
// whole second resolves it as its own component (on a 1 Hz grid) instead of a gain error.
double RippleWindowSeconds(uint32_t input, uint32_t output) {
    return input % 10 == 0 && output % 10 == 0 ? kWindowSeconds : 1.0;
}

double Ripple(const Resampler& resample, uint32_t input, uint32_t output, const BandEdges& edges) {
    const double seconds = RippleWindowSeconds(input, output);
    const size_t window = Frames(seconds, output);
    const double grid = double(output) / double(window);
    const double edge = edges.passband * std::min(input, output) / 2;
    std::vector<double> tones;
    for (size_t i = 1; i <= kPassbandTones; ++i)
        tones.push_back(std::floor(edge * double(i) / kPassbandTones / grid) * grid);
    const Played p = Play(resample, tones, input, output, seconds, 1);
    if (!p.measurable)
        return std::numeric_limits<double>::infinity();
    double worst = 0;
    for (size_t i = 0; i < tones.size(); ++i) {
        const double gain =
            Amplitude(p.output, output, tones[i], p.start, p.count) / p.input.amplitudes[i];
        worst = std::max(worst, std::fabs(Db(gain)));
    }
    return worst;
}

// Tones whose images (k x input +- f, k = 1 to P - 1, those that fold at most once into the
// output) and, when decimating, whose own alias lie in the stopband, chosen so that no two of
// these components and no passing tone share an output bin. Returns NaN when the rates admit no
// such tone (equal rates, or a step too fine for the grid).
double Stopband(const Resampler& resample, uint32_t input, uint32_t output,
                const BandEdges& edges) {
    if (input == output || input % 10 != 0 || output % 10 != 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double grid = 10;
    const double lower = std::min(input, output);
    const double stop = edges.stopband * lower / 2;
    const uint64_t phases = output / std::gcd(input, output);

    // Unwanted components of one tone: their true frequencies.
    auto unwanted = [&](double f) {
        std::vector<double> components;
        if (f >= stop)
            components.push_back(f);
        for (uint64_t k = 1; k < phases; ++k) {
            const double below = double(k) * input - f;
            if (below >= 2.0 * output)
                break;
            for (const double g : {below, double(k) * input + f}) {
                if (g >= stop && g < 2.0 * output)
                    components.push_back(g);
            }
        }
        return components;
    };
    std::vector<double> candidates;
    auto spread = [&](double from, double to) {
        for (int i = 0; i < 64 && to > from; ++i)
            candidates.push_back(std::round((from + (to - from) * i / 63) / grid) * grid);
    };
    const double nyquist = input / 2.0;
    spread(3 * grid, std::min(double(input) - stop, nyquist) - 2 * grid);  // images
    if (stop < nyquist)
        spread(stop + 2 * grid, nyquist - 2 * grid);  // aliases
    // Interleave the two ranges' candidates so both are represented.
    std::vector<double> order;
    const size_t half = std::min<size_t>(64, candidates.size());
    for (size_t i = 0; i < half; ++i) {
        order.push_back(candidates[i]);
        if (half + i < candidates.size())
            order.push_back(candidates[half + i]);
    }

    std::set<long> taken;
    const long nyquistBin = std::lround(output / 2.0 / grid);
    std::vector<double> tones;
    std::vector<std::vector<double>> components;
    for (const double f : order) {
        if (tones.size() == kStopbandTones)
            break;
        const std::vector<double> c = unwanted(f);
        if (c.empty())
            continue;
        std::set<long> bins;
        bool clash = false;
        for (const double g : c) {
            const long bin = std::lround(Fold(g, output) / grid);
            clash |=
                bin == 0 || bin == nyquistBin || taken.count(bin) != 0 || !bins.insert(bin).second;
        }
        // A tone that passes keeps its own bin.
        const long own = std::lround(f / grid);
        const bool passes = f < stop && f < output / 2.0;
        clash |= passes && (bins.count(own) != 0 || taken.count(own) != 0);
        if (clash)
            continue;
        taken.insert(bins.begin(), bins.end());
        if (passes)
            taken.insert(own);
        tones.push_back(f);
        components.push_back(c);
    }
    if (tones.empty())
        return std::numeric_limits<double>::quiet_NaN();

    const Played p = Play(resample, tones, input, output, kWindowSeconds, 2);
    if (!p.measurable)
        return -std::numeric_limits<double>::infinity();
    double worst = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < tones.size(); ++i) {
        for (const double g : components[i]) {
            const double level = Amplitude(p.output, output, Fold(g, output), p.start, p.count);
            worst = std::min(worst, Db(p.input.amplitudes[i] / level));
        }
    }
    return worst;
}

// Least-squares fit of DC and the tone; the residual's power relative to the tone's.
double ThdPlusNoise(const Resampler& resample, uint32_t input, uint32_t output) {
    constexpr double kFrequency = 997;
    constexpr double kAmplitude = 29204;  // -1 dBFS
    const std::vector<int16_t> tone = Sine(
        kFrequency, input, kAmplitude, Frames(kSettleSeconds + kThdWindowSeconds + 0.02, input));
    const std::vector<int16_t> out = resample(tone);
    size_t start = 0;
    size_t count = 0;
    if (!Window(out, output, kThdWindowSeconds, &start, &count))
        return std::numeric_limits<double>::infinity();
    // Normal equations over the basis 1, cos, sin.
    double a[3][4] = {};
    for (size_t n = 0; n < count; ++n) {
        const double angle = 2 * M_PI * kFrequency * double(n) / output;
        const double basis[3] = {1, std::cos(angle), std::sin(angle)};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                a[i][j] += basis[i] * basis[j];
            a[i][3] += basis[i] * out[start + n];
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 3; ++r) {
            if (r == i)
                continue;
            const double factor = a[r][i] / a[i][i];
            for (int j = i; j < 4; ++j)
                a[r][j] -= factor * a[i][j];
        }
    }
    const double fit[3] = {a[0][3] / a[0][0], a[1][3] / a[1][1], a[2][3] / a[2][2]};
    double residual = 0;
    for (size_t n = 0; n < count; ++n) {
        const double angle = 2 * M_PI * kFrequency * double(n) / output;
        const double r =
            out[start + n] - fit[0] - fit[1] * std::cos(angle) - fit[2] * std::sin(angle);
        residual += r * r;
    }
    const double tonePower = (fit[1] * fit[1] + fit[2] * fit[2]) / 2;
    return 10 * std::log10(residual / double(count) / tonePower);
}

}  // namespace

Resampler OurConverter(uint32_t inputRate, uint32_t outputRate, uint32_t quality) {
    return [=](const std::vector<int16_t>& signal) {
        return RunConverter(inputRate, outputRate, 1, quality, signal, 192);
    };
}

Resampler Libsamplerate(int type, uint32_t inputRate, uint32_t outputRate) {
    return [=](const std::vector<int16_t>& signal) {
        std::vector<float> in(signal.size());
        src_short_to_float_array(signal.data(), in.data(), int(in.size()));
        const double ratio = double(outputRate) / inputRate;
        std::vector<float> out(size_t(double(in.size()) * ratio) + 16);
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = long(in.size());
        data.data_out = out.data();
        data.output_frames = long(out.size());
        data.src_ratio = ratio;
        EXPECT_EQ(src_simple(&data, type, 1), 0);
        std::vector<int16_t> result(size_t(data.output_frames_gen));
        src_float_to_short_array(out.data(), result.data(), int(result.size()));
        return result;
    };
}

QualityFigures MeasureQuality(const Resampler& resample, uint32_t inputRate, uint32_t outputRate,
                              const BandEdges& edges) {
    return {Ripple(resample, inputRate, outputRate, edges),
            Stopband(resample, inputRate, outputRate, edges),
            ThdPlusNoise(resample, inputRate, outputRate)};
}

}  // namespace qn::test
