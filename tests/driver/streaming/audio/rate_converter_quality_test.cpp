// The rate converter against what its prototype filters were designed for, on every rate pair the
// audio pin can ask for (32 to 192 kHz in and out, and rates trimmed by a rate adjustment) at
// every quality: passband ripple and stopband attenuation on random-phase multisines, THD+N of a
// 997 Hz sine. libsamplerate's figures on the same signals are printed beside ours.
#include <gtest/gtest.h>
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/driver/streaming/audio/rate_converter_design.h"
#include "tests/driver/streaming/audio/rate_converter_measure.h"
#include "tests/driver/streaming/audio/rate_converter_model.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

struct RatePair {
    uint32_t input, output;
};

// The standard rates both ways, and a few trimmed by the largest adjustment (+-1000 ppm) or by a
// step of 1 Hz, which the converter serves in its fractional mode.
std::vector<RatePair> PinRatePairs() {
    const uint32_t rates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
    std::vector<RatePair> pairs;
    for (const uint32_t input : rates) {
        for (const uint32_t output : rates)
            pairs.push_back({input, output});
    }
    pairs.push_back({48000, 47999});
    pairs.push_back({44100, 44144});
    pairs.push_back({96000, 95904});
    pairs.push_back({192000, 192192});
    return pairs;
}

// The converter's targets: the prototype's figures as the converter samples it (the design
// header), and what rounding the coefficients to 16 bits costs on top. Each of the P rows x 2T
// coefficients carries a rounding error of variance 1/12 of its last bit (1 / 2^shift of unit
// gain). At one frequency the gain of the rows together is then off by an error whose real part
// would have deviation sigma = sqrt(P x 2T / 24) / (2^shift x P) if the errors were independent.
// They are not quite: a decimating filter's taps are small and change slowly from phase to phase,
// so neighbouring phases round alike and their errors add into spurs (the worst, decimating from
// 176.4 to 32 kHz at quality 3, reaches ten sigma, 86 dB down). Ripple and stopband allow ten
// sigma. Each row's own gain at a tone is off by an error of power (2T / 12) / 2^(2 shift); with
// more than one row that modulates the tone into noise of that power, which THD+N allows twice.
// The fractional mode interpolates linearly between phases 1/128 of a frame apart, which droops
// the gain at f cycles per input frame by up to (2 pi f / 128)^2 / 8.
struct Targets {
    double rippleDb;
    double stopbandDb;
    double thdPlusNoiseDb;
};

Targets ConverterTargets(const PrototypeDesign& design, uint32_t input, uint32_t output,
                         uint32_t quality) {
    const RateConverterModel model(input, output, quality);
    const double rows = model.phases();
    const double taps = 2.0 * model.halfLength();
    const double lastBit = std::ldexp(1.0, -int(model.shift()));
    const bool exact = input == output;  // a unit impulse: nothing is rounded
    const double gainError = exact ? 0 : 10 * std::sqrt(rows * taps / 24) * lastBit / rows;
    const double edge = design.passbandEdge * std::min(input, output) / 2 / input;
    const double droop =
        model.fractional() ? std::pow(2 * M_PI * edge / model.phases(), 2) / 8 : 0.0;
    const double rowNoise = exact || rows == 1 ? 0 : 2 * (taps / 12) * lastBit * lastBit;
    // Rounding the input and the output to 16 bits: 1/12 LSB^2 each against the 997 Hz tone.
    const double tonePower = 29204.0 * 29204 / 2;
    const double attenuation = std::pow(10, -design.stopbandAttenuationDb / 20);
    return {design.passbandRippleDb + 20 * std::log10(1 + gainError + droop),
            -20 * std::log10(attenuation + gainError),
            10 * std::log10(attenuation * attenuation + rowNoise + 2 * (1.0 / 12) / tonePower)};
}

std::string Figure(double value) {
    char text[16];
    std::snprintf(text, sizeof text, std::isnan(value) ? "-" : "%.4g", value);
    return text;
}

class RateConverterQuality : public KernelTest,
                             public ::testing::WithParamInterface<std::tuple<RatePair, uint32_t>> {
};

TEST_P(RateConverterQuality, MeetsItsDesign) {
    const auto [rates, quality] = GetParam();
    const PrototypeDesign& design = kPrototypeDesigns[quality];
    const BandEdges edges{design.passbandEdge, design.stopbandEdge};
    const QualityFigures ours = MeasureQuality(OurConverter(rates.input, rates.output, quality),
                                               rates.input, rates.output, edges);
    const Targets targets = ConverterTargets(design, rates.input, rates.output, quality);
    EXPECT_LE(ours.rippleDb, targets.rippleDb) << "passband ripple, dB";
    if (!std::isnan(ours.stopbandDb)) {
        EXPECT_GE(ours.stopbandDb, targets.stopbandDb) << "stopband attenuation, dB";
    }
    EXPECT_LE(ours.thdPlusNoiseDb, targets.thdPlusNoiseDb) << "THD+N at 997 Hz, dB";

    std::string line = std::to_string(rates.input) + "->" + std::to_string(rates.output) + " q" +
                       std::to_string(quality) + " | ripple dB " + Figure(ours.rippleDb) +
                       " (target " + Figure(targets.rippleDb) + ") | stopband dB " +
                       Figure(ours.stopbandDb) + " (target " + Figure(targets.stopbandDb) +
                       ") | THD+N dB " + Figure(ours.thdPlusNoiseDb) + " (target " +
                       Figure(targets.thdPlusNoiseDb) + ")";
    for (const auto& [name, type] :
         {std::pair{"medium", SRC_SINC_MEDIUM_QUALITY}, std::pair{"best", SRC_SINC_BEST_QUALITY}}) {
        const QualityFigures theirs = MeasureQuality(Libsamplerate(type, rates.input, rates.output),
                                                     rates.input, rates.output, edges);
        line += " || libsamplerate " + std::string(name) + ": " + Figure(theirs.rippleDb) + " / " +
                Figure(theirs.stopbandDb) + " / " + Figure(theirs.thdPlusNoiseDb);
    }
    std::printf("%s\n", line.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    PinRates, RateConverterQuality,
    ::testing::Combine(::testing::ValuesIn(PinRatePairs()), ::testing::Values(0u, 1u, 2u, 3u)),
    [](const ::testing::TestParamInfo<RateConverterQuality::ParamType>& param) {
        const RatePair rates = std::get<0>(param.param);
        return std::to_string(rates.input) + "to" + std::to_string(rates.output) + "Q" +
               std::to_string(std::get<1>(param.param));
    });

}  // namespace
}  // namespace qn::test
