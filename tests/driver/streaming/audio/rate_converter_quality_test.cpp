// The rate converter measured on sines against what its prototype filters were designed for, with
// libsamplerate's figures on the same signals printed beside ours.
//
// Every measurement takes exactly one second of steady output and tones at whole hertz, so each
// tone and image is orthogonal to every other over the window and a single correlation measures it.
#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "tests/driver/streaming/audio/rate_converter_design.h"
#include "tests/driver/streaming/audio/rate_converter_model.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

constexpr double kSettle = 0.2;  // seconds of output skipped before measuring

struct Tone {
    double amplitude;
    double cosine;  // the fitted component, to subtract
    double sine;
};

Tone MeasureTone(const std::vector<int16_t>& signal, uint32_t rate, double frequency) {
    const size_t start = size_t(kSettle * rate);
    double c = 0;
    double s = 0;
    for (size_t n = 0; n < rate; ++n) {
        const double angle = 2 * M_PI * frequency * double(n) / rate;
        c += signal[start + n] * std::cos(angle);
        s += signal[start + n] * std::sin(angle);
    }
    c *= 2.0 / rate;
    s *= 2.0 / rate;
    return {std::hypot(c, s), c, s};
}

// Everything but the tone (and DC) relative to the tone, in dB.
double ThdPlusNoise(const std::vector<int16_t>& signal, uint32_t rate, double frequency) {
    const size_t start = size_t(kSettle * rate);
    const Tone tone = MeasureTone(signal, rate, frequency);
    double mean = 0;
    for (size_t n = 0; n < rate; ++n)
        mean += signal[start + n];
    mean /= rate;
    double residual = 0;
    for (size_t n = 0; n < rate; ++n) {
        const double angle = 2 * M_PI * frequency * double(n) / rate;
        const double r =
            signal[start + n] - mean - tone.cosine * std::cos(angle) - tone.sine * std::sin(angle);
        residual += r * r;
    }
    return 10 * std::log10(residual / rate / (tone.amplitude * tone.amplitude / 2));
}

double Db(double ratio) {
    return 20 * std::log10(ratio);
}

using Resampler = std::function<std::vector<int16_t>(const std::vector<int16_t>&)>;

Resampler Ours(uint32_t input, uint32_t output, uint32_t quality) {
    return [=](const std::vector<int16_t>& signal) {
        return RunConverter(input, output, 1, quality, signal, 192);
    };
}

Resampler Libsamplerate(int type, uint32_t input, uint32_t output) {
    return [=](const std::vector<int16_t>& signal) {
        std::vector<float> in(signal.size());
        src_short_to_float_array(signal.data(), in.data(), int(in.size()));
        const double ratio = double(output) / input;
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

struct Reference {
    const char* name;
    int type;
};
constexpr Reference kReferences[] = {{"fastest", SRC_SINC_FASTEST},
                                     {"medium", SRC_SINC_MEDIUM_QUALITY},
                                     {"best", SRC_SINC_BEST_QUALITY}};

// Prints our figure and libsamplerate's for the same measurement.
void Report(const std::string& what, double ours, uint32_t input, uint32_t output,
            const std::function<double(const Resampler&)>& measure) {
    std::string line = what + ": ours " + std::to_string(ours);
    for (const Reference& r : kReferences) {
        line += ", libsamplerate " + std::string(r.name) + " " +
                std::to_string(measure(Libsamplerate(r.type, input, output)));
    }
    std::printf("%s\n", line.c_str());
}

// What rounding the coefficients to 16 bits costs, on top of the prototype's own figures. Each of
// the rows x 2T coefficients carries an independent error of variance 1/12 (in units of 1/32768).
// At one frequency the whole filter's gain (unity, summed over the rows) is then off by an error of
// deviation sqrt(rows x 2T / 24) / (32768 x rows): the limits allow four deviations. Each row's own
// gain is off by an error of variance (2T / 12) / 32768^2, which modulates a tone into noise of
// that relative power: the limits allow twice it.
struct RoundingAllowance {
    double gainError;   // relative amplitude
    double noisePower;  // relative to the tone's power
};

RoundingAllowance CoefficientRounding(uint32_t input, uint32_t output, uint32_t quality) {
    const RateConverterModel model(input, output, quality);
    const double rows = model.phases();
    const double taps = 2.0 * model.halfLength();
    return {4 * std::sqrt(rows * taps / 24) / (32768 * rows), 2 * (taps / 12) / (32768.0 * 32768)};
}

class RateConverterQuality : public KernelTest, public ::testing::WithParamInterface<uint32_t> {};

// Gain of tones across the passband (up and down between 44.1 and 48 kHz) stays within the
// design's ripple.
TEST_P(RateConverterQuality, PassbandRippleWithinDesign) {
    const uint32_t quality = GetParam();
    const PrototypeDesign& design = kPrototypeDesigns[quality];
    for (const auto& [input, output] : {std::pair{44100u, 48000u}, std::pair{48000u, 44100u}}) {
        const double edge = design.passbandEdge * 22050;
        auto ripple = [&, input = input, output = output](const Resampler& resample) {
            double worst = 0;
            for (int i = 1; i <= 10; ++i) {
                const double frequency = std::floor(edge * i / 10);
                const std::vector<int16_t> tone = Sine(frequency, input, 20000, input * 13 / 10);
                const double gain = MeasureTone(resample(tone), output, frequency).amplitude /
                                    MeasureTone(tone, input, frequency).amplitude;
                worst = std::max(worst, std::fabs(Db(gain)));
            }
            return worst;
        };
        const double ours = ripple(Ours(input, output, quality));
        const double limit =
            design.passbandRippleDb + Db(1 + CoefficientRounding(input, output, quality).gainError);
        EXPECT_LE(ours, limit) << input << " -> " << output;
        Report("quality " + std::to_string(quality) + " " + std::to_string(input) + "->" +
                   std::to_string(output) + " passband ripple dB to " + std::to_string(int(edge)) +
                   " Hz (limit " + std::to_string(limit) + ")",
               ours, input, output, ripple);
    }
}

// Images of upsampled tones (44.1 to 48 kHz) and aliases of decimated ones (192 to 48 kHz) that lie
// in the design's stopband are attenuated as designed.
TEST_P(RateConverterQuality, StopbandAttenuationWithinDesign) {
    const uint32_t quality = GetParam();
    const PrototypeDesign& design = kPrototypeDesigns[quality];
    struct Case {
        uint32_t input, output;
        double tones[4];
    };
    // Upsampling: a tone at f has its first image at 44100 - f, which the 48 kHz output shows at
    // 3900 + f; the highest tone keeps that image just inside the stopband. Decimating: tones
    // above the stopband edge fold to |f - 48000 x round(f / 48000)|.
    const double topTone = std::floor(44100 - design.stopbandEdge * 22050) - 50;
    const double firstStop = std::ceil(design.stopbandEdge * 24000) + 50;
    const Case cases[] = {
        {44100, 48000, {1000, 6000, 12000, topTone}},
        {192000, 48000, {firstStop, 41000, 61001, 89003}},
    };
    for (const Case& c : cases) {
        auto attenuation = [&](const Resampler& resample) {
            // An alias below half an LSB leaves the output silent there: infinitely attenuated.
            double worst = std::numeric_limits<double>::infinity();
            for (const double f : c.tones) {
                const std::vector<int16_t> tone = Sine(f, c.input, 20000, c.input * 13 / 10);
                const double unwanted = c.input < c.output
                                            ? c.output - c.input + f
                                            : std::fabs(f - 48000 * std::round(f / 48000));
                const std::vector<int16_t> out = resample(tone);
                worst = std::min(worst, Db(20000 / MeasureTone(out, c.output, unwanted).amplitude));
            }
            return worst;
        };
        const double ours = attenuation(Ours(c.input, c.output, quality));
        const double limit = -Db(std::pow(10, -design.stopbandAttenuationDb / 20) +
                                 CoefficientRounding(c.input, c.output, quality).gainError);
        EXPECT_GE(ours, limit) << c.input << " -> " << c.output;
        Report("quality " + std::to_string(quality) + " " + std::to_string(c.input) + "->" +
                   std::to_string(c.output) + " stopband attenuation dB (limit " +
                   std::to_string(limit) + ")",
               ours, c.input, c.output, attenuation);
    }
}

// A 1 kHz tone at -1 dBFS comes out as clean as the design's stopband and the 16-bit output allow.
TEST_P(RateConverterQuality, ThdPlusNoiseWithinDesign) {
    const uint32_t quality = GetParam();
    const PrototypeDesign& design = kPrototypeDesigns[quality];
    for (const auto& [input, output] :
         {std::pair{44100u, 48000u}, std::pair{48000u, 44100u}, std::pair{48000u, 47999u}}) {
        auto thdn = [&, input = input, output = output](const Resampler& resample) {
            const std::vector<int16_t> tone = Sine(1000, input, 29204, input * 13 / 10);
            return ThdPlusNoise(resample(tone), output, 1000);
        };
        const double ours = thdn(Ours(input, output, quality));
        // Images at the design's attenuation, the rows' gain noise, and twice the noise of
        // rounding the output to 16 bits (1/12 LSB^2 against the tone's power).
        const double tonePower = 29204.0 * 29204 / 2;
        const double limit =
            10 * std::log10(std::pow(10, -design.stopbandAttenuationDb / 10) +
                            CoefficientRounding(input, output, quality).noisePower +
                            2 * (1.0 / 12) / tonePower);
        EXPECT_LE(ours, limit) << input << " -> " << output;
        Report("quality " + std::to_string(quality) + " " + std::to_string(input) + "->" +
                   std::to_string(output) + " THD+N dB, 1 kHz at -1 dBFS (limit " +
                   std::to_string(limit) + ")",
               ours, input, output, thdn);
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, RateConverterQuality, ::testing::Values(0u, 1u, 2u, 3u));

}  // namespace
}  // namespace qn::test
