// The rate converter's behaviour through its public interface: creation and its refusals, agreement
// with an independent double-precision model, saturation, chunking, channels and long-run counts.
#include "driver/streaming/audio/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "tests/driver/streaming/audio/rate_converter_model.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

constexpr size_t kPinChunkFrames = 192;  // what the audio pin hands over per block

// Noise, two sines and full-scale square bursts: something for every part of the filter.
std::vector<int16_t> TestSignal(uint32_t rate, size_t frames, uint32_t seed) {
    // Seeded on each call, so equal arguments give equal signals, while different seeds give
    // channels that cannot be mistaken for each other.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // These parts add up to at most 23000, so only the bursts reach full scale. The second
        // sine follows the rate: 0.41 of 48000 is 19680 Hz.
        double value = 12000 * std::sin(2 * M_PI * 997 * t) +
                       8000 * std::sin(2 * M_PI * 0.41 * rate * t) + noise(random);
        // Frames 2100 to 2799 of each 3500 carry the burst, which flips sign every three frames. A
        // signal of 2100 frames or fewer has none.
        if ((i / 700) % 5 == 3)
            value = (i / 3) % 2 ? 32767 : -32768;
        samples[i] = int16_t(std::clamp(value, -32768.0, 32767.0));
    }
    return samples;
}

using RateConverterTest = KernelTest;

// Several cases sit one step past an accepted limit: 192193 Hz against 192192, 9 channels against
// 8, quality 4 against 3, and 192000 to 5999, which is 32.005 : 1. A ratio that is too steep gets
// its own status, distinct from that of a bad argument.
TEST_F(RateConverterTest, RefusesBadArgumentsAndExtremeDecimation) {
    struct Case {
        ULONG input, output, channels, quality;
        NTSTATUS status;
    };
    const Case cases[] = {
        {0, 48000, 2, 2, STATUS_INVALID_PARAMETER},
        {48000, 0, 2, 2, STATUS_INVALID_PARAMETER},
        {192193, 48000, 2, 2, STATUS_INVALID_PARAMETER},
        {48000, 192193, 2, 2, STATUS_INVALID_PARAMETER},
        {48000, 44100, 0, 2, STATUS_INVALID_PARAMETER},
        {48000, 44100, 9, 2, STATUS_INVALID_PARAMETER},
        {48000, 44100, 2, 4, STATUS_INVALID_PARAMETER},
        {192000, 5999, 2, 3, STATUS_NOT_SUPPORTED},  // more than 32 : 1
        {192000, 1, 1, 0, STATUS_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        // Starts as a non-null marker, so the null check below proves that a refusal clears the
        // pointer rather than leaving it alone.
        RateConverter* converter = reinterpret_cast<RateConverter*>(0x1);
        EXPECT_EQ(CreateRateConverter(c.input, c.output, c.channels, c.quality, &converter),
                  c.status)
            << c.input << " -> " << c.output << ", " << c.channels << " channels, quality "
            << c.quality;
        EXPECT_EQ(converter, nullptr);
    }
    EXPECT_EQ(CreateRateConverter(48000, 44100, 2, 2, nullptr), STATUS_INVALID_PARAMETER);

    // The extremes that are accepted: 32 : 1 down, 1 Hz up to the highest rate, and the highest
    // rate trimmed up by the largest rate adjustment (1000 ppm).
    for (const auto& [input, output] :
         {std::pair{192000u, 6000u}, std::pair{1u, 192000u}, std::pair{192000u, 192192u}}) {
        RateConverter* converter = nullptr;
        EXPECT_EQ(CreateRateConverter(input, output, 8, 3, &converter), STATUS_SUCCESS);
        DestroyRateConverter(converter);
    }
}

// The arguments are ones the model test converts with, so the failure has to come from the fault
// armed on the pool tag and not from argument checks. No pointer may come back, as the caller has
// nothing to destroy.
TEST_F(RateConverterTest, PoolRefusalLeavesNothingBehind) {
    plat::faults::Scope faults;
    plat::faults::Arm(plat::pool::FaultPointForTag(PoolTag("QUEN")), 0);
    RateConverter* converter = nullptr;
    EXPECT_EQ(CreateRateConverter(48000, 44100, 2, 2, &converter), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(converter, nullptr);
}

struct ModelCase {
    uint32_t input, output;
};

class RateConverterModelTest
    : public KernelTest,
      public ::testing::WithParamInterface<std::tuple<ModelCase, uint32_t>> {};

// Every output within one LSB of the model, in 192-frame chunks of stereo: rational and
// fractional, up and down, at every quality.
TEST_P(RateConverterModelTest, AgreesWithDoublePrecisionModel) {
    const auto [rates, quality] = GetParam();
    // A fifth of a second, 38400 frames at 192000, but at least 4000 so that low rates also get
    // past the first burst: a fifth at 8000 is only 1600 frames.
    const size_t frames = std::max<size_t>(rates.input / 5, 4000);
    const std::vector<std::vector<int16_t>> channels = {TestSignal(rates.input, frames, 1),
                                                        TestSignal(rates.input, frames, 2)};
    const std::vector<int16_t> output = RunConverter(rates.input, rates.output, 2, quality,
                                                     Interleave(channels), kPinChunkFrames * 2);
    const RateConverterModel model(rates.input, rates.output, quality);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        // The model converts one channel at a time, so each output channel is pulled out and held
        // against its own input. The seeds differ, so swapped or mixed channels would fail.
        const std::vector<int16_t> expected = model.Convert(channels[ch]);
        const std::vector<int16_t> actual = Deinterleave(output, 2, ch);
        ASSERT_EQ(actual.size(), expected.size());
        int worst = 0;
        size_t worstAt = 0;
        for (size_t k = 0; k < actual.size(); ++k) {
            const int difference = std::abs(actual[k] - expected[k]);
            if (difference > worst) {
                worst = difference;
                worstAt = k;
            }
        }
        EXPECT_LE(worst, 1) << "channel " << ch << ", output " << worstAt << ": " << actual[worstAt]
                            << " vs " << expected[worstAt];
    }
}

// A pair is exact when its reduced output rate is at most 640: 8000 to 44100 has 441 phases, while
// 11025 to 192000 would have 2560 and becomes fractional. The test names, such as 48000to44100Q0,
// avoid punctuation like "->", which GoogleTest rejects, and differ for each pair and quality.
INSTANTIATE_TEST_SUITE_P(
    RatesAndQualities, RateConverterModelTest,
    ::testing::Combine(::testing::Values(ModelCase{48000, 44100},   // exact, down
                                         ModelCase{44100, 48000},   // exact, up
                                         ModelCase{8000, 44100},    // exact, up 5.5 times
                                         ModelCase{192000, 48000},  // exact, 4 : 1
                                         ModelCase{48000, 47999},   // fractional, down
                                         ModelCase{44100, 48001},   // fractional, up
                                         ModelCase{11025, 192000},  // fractional, far up
                                         ModelCase{192000, 6000}),  // exact, 32 : 1
                       ::testing::Values(0u, 1u, 2u, 3u)),
    [](const ::testing::TestParamInfo<RateConverterModelTest::ParamType>& param) {
        const ModelCase rates = std::get<0>(param.param);
        return std::to_string(rates.input) + "to" + std::to_string(rates.output) + "Q" +
               std::to_string(std::get<1>(param.param));
    });

// A full-scale input whose signs follow the filter's taps drives the sum to about twice full
// scale at the phase halfway between two input frames: the output saturates and never wraps.
TEST_F(RateConverterTest, FullScaleInputSaturatesAtEveryQuality) {
    for (uint32_t quality = 0; quality <= 3; ++quality) {
        const RateConverterModel model(24000, 48000, quality);  // rows 0 and 1 (halfway)
        const uint32_t taps = 2 * model.halfLength();
        for (const int sign : {1, -1}) {
            // The pattern fills one window and zeros follow, so the taps line up with it at a
            // single moment, when its last frame is the newest.
            std::vector<int16_t> input(4 * taps, 0);
            for (uint32_t j = 0; j < taps; ++j) {
                const int c = model.Coefficient(1, j) * sign;
                // Every product then has the same sign: with sign -1 a positive tap meets -32768
                // and a negative one 32767. Nothing cancels, and the sum goes as far as the filter
                // can drive it in that direction.
                input[j] = c > 0 ? 32767 : c < 0 ? -32768 : 0;
            }
            const std::vector<int16_t> output = RunConverter(24000, 48000, 1, quality, input, 64);
            // Output 2n + 1 is row 1 with newest frame n; the pattern ends at frame taps - 1.
            const size_t peak = 2 * (taps - 1) + 1;
            ASSERT_GT(output.size(), peak);
            EXPECT_EQ(output[peak], sign > 0 ? 32767 : -32768) << "quality " << quality;
        }
    }
}

// Equal rates (a trim too small to move the rate) need no filter: the input comes out unchanged,
// delayed by the filter's half-length like every other conversion.
TEST_F(RateConverterTest, EqualRatesPassTheInputThroughDelayed) {
    for (uint32_t quality = 0; quality <= 3; ++quality) {
        const std::vector<int16_t> input = TestSignal(48000, 5000, 20 + quality);
        const std::vector<int16_t> output =
            RunConverter(48000, 48000, 1, quality, input, kPinChunkFrames);
        // Output k + delay must equal input k bit for bit. The first delay outputs come from the
        // silence before the stream and are not compared; the last delay inputs are still inside
        // the filter when the stream ends, so they are left out too.
        const size_t delay = RateConverterModel(48000, 48000, quality).halfLength();
        ASSERT_EQ(output.size(), input.size());
        EXPECT_EQ(std::vector<int16_t>(output.begin() + long(delay), output.end()),
                  std::vector<int16_t>(input.begin(), input.end() - long(delay)))
            << "quality " << quality;
    }
}

// The same stream cut anywhere, even inside a frame, gives the same output.
TEST_F(RateConverterTest, OutputDoesNotDependOnHowInputIsCut) {
    for (const auto& [input, output] : {std::pair{44100u, 48000u}, std::pair{48000u, 47999u}}) {
        const uint32_t channels = 3;
        const std::vector<int16_t> signal = Interleave(
            {TestSignal(input, 9000, 3), TestSignal(input, 9000, 4), TestSignal(input, 9000, 5)});
        const std::vector<int16_t> whole =
            RunConverter(input, output, channels, 2, signal, signal.size());
        ASSERT_FALSE(whole.empty());

        RateConverter* converter = nullptr;
        ASSERT_EQ(CreateRateConverter(input, output, channels, 2, &converter), STATUS_SUCCESS);
        std::mt19937 random(7);
        std::uniform_int_distribution<size_t> cut(0, 4000);  // 0, partial frames, many chunks
        std::vector<int16_t> pieces;
        for (size_t offset = 0; offset < signal.size();) {
            // A count need not be a multiple of the 3 channels: 4 samples are one frame and the
            // first sample of the next, so the converter has to keep the leftover for the
            // following call. A count of 0 leaves offset where it is, and the next draw goes on
            // from there.
            const size_t count = std::min(cut(random), signal.size() - offset);
            // Sized to exactly what OutputCount promises just before the call. It may be empty,
            // and data() may then be null, yet Convert must still succeed.
            std::vector<int16_t> piece(OutputCount(converter, count));
            size_t written = 0;
            ASSERT_EQ(Convert(converter, signal.data() + offset, count, piece.data(), piece.size(),
                              &written),
                      STATUS_SUCCESS);
            ASSERT_EQ(written, piece.size());
            pieces.insert(pieces.end(), piece.begin(), piece.end());
            offset += count;
        }
        DestroyRateConverter(converter);
        EXPECT_EQ(pieces, whole) << input << " -> " << output;
    }
}

// Eight is the highest channel count accepted. Both runs get 192 frames per call and must agree
// exactly, without the one LSB the model is allowed, so a leak between channels or rounding that
// depends on their number shows up.
TEST_F(RateConverterTest, InterleavedChannelsEqualSeparateMonoRuns) {
    for (const auto& [input, output] : {std::pair{48000u, 44100u}, std::pair{44100u, 48001u}}) {
        std::vector<std::vector<int16_t>> channels;
        for (uint32_t ch = 0; ch < 8; ++ch)
            channels.push_back(TestSignal(input, 6000, 10 + ch));
        const std::vector<int16_t> together =
            RunConverter(input, output, 8, 2, Interleave(channels), kPinChunkFrames * 8);
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const std::vector<int16_t> alone =
                RunConverter(input, output, 1, 2, channels[ch], kPinChunkFrames);
            EXPECT_EQ(Deinterleave(together, 8, ch), alone)
                << input << " -> " << output << ", channel " << ch;
        }
    }
}

// Over many calls the outputs add up to exactly the step's count, which stays within one output
// of the ideal frames x output / input.
TEST_F(RateConverterTest, LongRunCountsAreExact) {
    // The runs are mono, so chunkFrames is also the number of samples per call. 4801 ends on a
    // shorter call: 960000 frames are 199 full chunks and 4601 more.
    struct Case {
        uint32_t input, output;
        size_t chunkFrames;
        uint64_t frames;
    };
    const Case cases[] = {
        {48000, 44100, kPinChunkFrames, 48000 * 20}, {44100, 48000, 65536, 44100 * 120},
        {48000, 47999, 65536, 48000 * 120},          {8000, 44101, 4801, 8000 * 120},
        {192000, 48000, 65536, 192000 * 20},
    };
    for (const Case& c : cases) {
        RateConverter* converter = nullptr;
        // Quality 0 is enough, because in the model the count follows from the step and the phases
        // alone, and quality changes neither.
        ASSERT_EQ(CreateRateConverter(c.input, c.output, 1, 0, &converter), STATUS_SUCCESS);
        std::vector<int16_t> input(c.chunkFrames, 1000);
        std::vector<int16_t> output;
        uint64_t total = 0;
        for (uint64_t done = 0; done < c.frames;) {
            const size_t count = size_t(std::min<uint64_t>(c.chunkFrames, c.frames - done));
            output.resize(OutputCount(converter, count));
            size_t written = 0;
            ASSERT_EQ(
                Convert(converter, input.data(), count, output.data(), output.size(), &written),
                STATUS_SUCCESS);
            ASSERT_EQ(written, output.size());
            total += written;
            done += count;
        }
        DestroyRateConverter(converter);
        const RateConverterModel model(c.input, c.output, 0);
        EXPECT_EQ(total, model.OutputsFor(c.frames)) << c.input << " -> " << c.output;
        // The whole output of tolerance is used: from 48000 to 47999 the ideal is 5759880, but the
        // fraction is rounded down, which leaves the step slightly short and lets one more output
        // in, 5759881.
        EXPECT_NEAR(double(total), double(c.frames) * c.output / c.input, 1.0)
            << c.input << " -> " << c.output;
    }
}

TEST_F(RateConverterTest, ConvertRefusesWithoutConsuming) {
    const std::vector<int16_t> signal = TestSignal(48000, 4000, 9);
    const std::vector<int16_t> reference = RunConverter(48000, 44100, 2, 1, signal, 400);

    RateConverter* converter = nullptr;
    ASSERT_EQ(CreateRateConverter(48000, 44100, 2, 1, &converter), STATUS_SUCCESS);
    // 400 samples are 200 stereo frames, which make 183.75 and so 184 frames, or 368 samples. The
    // first refusal below offers one sample less than that.
    std::vector<int16_t> output(OutputCount(converter, 400));
    // With no outputs, size() - 1 below would wrap round to a huge value.
    ASSERT_GT(output.size(), 0u);
    size_t written = 99;
    EXPECT_EQ(Convert(converter, signal.data(), 400, output.data(), output.size() - 1, &written),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(Convert(converter, nullptr, 400, output.data(), output.size(), &written),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Convert(converter, signal.data(), 400, nullptr, output.size(), &written),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Convert(converter, signal.data(), 400, output.data(), output.size(), nullptr),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Convert(nullptr, signal.data(), 400, output.data(), output.size(), &written),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(OutputCount(nullptr, 400), 0u);

    // Nothing above consumed input: the stream continues as if those calls never happened.
    std::vector<int16_t> produced;
    for (size_t offset = 0; offset < signal.size(); offset += 400) {
        // Asked again before each call because the count varies: the first three calls give 184
        // frames each and the fourth 183, as 800 input frames make exactly 735.
        output.resize(OutputCount(converter, 400));
        ASSERT_EQ(
            Convert(converter, signal.data() + offset, 400, output.data(), output.size(), &written),
            STATUS_SUCCESS);
        produced.insert(produced.end(), output.begin(), output.begin() + long(written));
    }
    DestroyRateConverter(converter);
    // Had a refused call taken its input, the first 400 samples would have gone in more than once
    // and everything after them would be shifted.
    EXPECT_EQ(produced, reference);
}

}  // namespace
}  // namespace qn::test
