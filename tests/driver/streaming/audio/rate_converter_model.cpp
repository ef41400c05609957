/*
 * Builds the coefficient table for one pair of rates and convolves whole signals with it in double
 * precision, giving the tests a reference for the real converter. The constructor settles the step
 * between outputs, the filter length and the coefficients, sampling the prototype through Kernel;
 * OutputsFor and Convert only read that state and count positions alike, in 2^-32 of a phase. The
 * free functions push signals through the real converter and build or split test signals.
 */
#include "tests/driver/streaming/audio/rate_converter_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "driver/streaming/audio/rate_converter.h"
#include "driver/streaming/audio/rate_converter_prototype.h"

namespace qn::test {

namespace {

// Positions carry 32 fraction bits, so 64 bits would overflow once frames x P reaches 2^32.
__extension__ typedef unsigned __int128 Position;

// Halves round up: -2.5 gives -2. The clamp comes before the cast because converting an
// out-of-range double to an integer is undefined.
int16_t RoundAndSaturate(double value) {
    return int16_t(std::clamp(std::floor(value + 0.5), -32768.0, 32767.0));
}

}  // namespace

RateConverterModel::RateConverterModel(uint32_t inputRate, uint32_t outputRate, uint32_t quality)
    : inputRate_(inputRate), outputRate_(outputRate), quality_(quality) {
    units_ = kPrototypeFilters[quality].halfLengthUnits;
    // In lowest terms, P outputs span step_ input frames: 48000 to 44100 has divisor 300, so P =
    // 147 and each output moves on by 160 phases.
    const uint32_t divisor = std::gcd(inputRate, outputRate);
    phases_ = outputRate / divisor;
    step_ = inputRate / divisor;
    fraction_ = 0;
    // 48000 to 47999 would need 47999 rows, so it gets 128 phases, a step of 128 and a fraction of
    // 128/47999 in 2^-32 units. A reduced P above 640 cannot divide 128, so the fraction is never
    // zero here and fractional() marks exactly this branch.
    if (phases_ > 640) {
        phases_ = 128;
        step_ = uint32_t(uint64_t(inputRate) * 128 / outputRate);
        fraction_ = uint32_t(((uint64_t(inputRate) * 128 % outputRate) << 32) / outputRate);
    }
    // When decimating, a unit is longer than an input frame: 4 : 1 takes 4 x units_ frames on each
    // side. The 1e-12 keeps rounding noise in an exact product from adding a frame.
    halfLength_ = std::max<uint32_t>(
        units_, uint32_t(std::ceil(double(units_) * inputRate / outputRate - 1e-12)));

    // Row r centres the filter r / P frames after frame T - 1 of the window. The coefficients
    // carry as many fraction bits (15 to 21) as keep each within 16 bits and each 32-bit dot
    // product (a half-row, or its two parts when split between 8-tap blocks) from overflowing
    // on full-scale input; equal rates pass the input through a unit impulse.
    const uint32_t rowCount = fractional() ? phases_ + 1 : phases_;
    const uint32_t halfStride = (halfLength_ + 7) / 8 * 8;
    rows_.assign(rowCount, std::vector<int>(2 * halfLength_, 0));
    if (inputRate == outputRate) {
        shift_ = 14;
        // Index T - 1 is T frames older than the newest, hence a delay of T. Unity uses shift 14
        // because 1 << 15 does not fit in 16 bits.
        rows_[0][halfLength_ - 1] = 1 << 14;
        return;
    }
    auto fill = [&](uint32_t shift) {
        for (uint32_t r = 0; r < rowCount; ++r) {
            for (uint32_t j = 0; j < 2 * halfLength_; ++j) {
                const double distance =
                    std::fabs(double(halfLength_) - 1.0 - j + double(r) / phases_);
                const double value =
                    std::floor(Kernel(distance) * std::ldexp(1.0, int(shift)) + 0.5);
                if (std::fabs(value) > 32767)
                    return false;
                rows_[r][j] = int(value);
            }
        }
        return true;
    };
    // Either part of a half-row (0: older, 1: newer) split after `split` blocks of 8 taps.
    auto fits = [&](uint32_t half, uint32_t split) {
        for (const std::vector<int>& row : rows_) {
            long parts[2] = {0, 0};
            for (uint32_t i = 0; i < halfLength_; ++i)
                parts[i < 8 * split ? 0 : 1] += std::abs(row[half * halfLength_ + i]);
            // 65535 x 32768 is 2147450880, just below 2^31; a sum of 65536 would reach it.
            if (std::max(parts[0], parts[1]) > 65535)
                return false;
        }
        return true;
    };
    auto splits = [&](uint32_t half) {
        // The first try leaves the half undivided, as 8 x split then covers halfLength_. Some
        // split has to fit; which one is not kept.
        for (uint32_t split = halfStride / 8; split >= 1; --split) {
            if (fits(half, split))
                return true;
        }
        return false;
    };
    // Largest scale first, for the finest coefficients. fill has to run before splits, which reads
    // the rows it wrote.
    for (uint32_t shift = 21; shift >= 15; --shift) {
        if (fill(shift) && splits(0) && splits(1)) {
            shift_ = shift;
            return;
        }
    }
    ADD_FAILURE() << "no coefficient scale fits";
}

// The prototype stretched so one unit is a period of the lower rate, by 4-point Lagrange
// interpolation, scaled for unit DC gain.
double RateConverterModel::Kernel(double frames) const {
    const double lower = std::min(inputRate_, outputRate_);
    const double units = frames * lower / inputRate_;
    // Nothing at B units or beyond (with room for rounding: exact distances are multiples of
    // 1 / (P x input rate), far coarser than the tolerance).
    if (units >= units_ - 1e-10)
        return 0.0;
    const PrototypeFilter& prototype = kPrototypeFilters[quality_];
    const int count = int(units_ * 32);
    auto entry = [&](int i) {
        // Entries lie (i + 0.5) / 32 units from the centre of a symmetric filter, so -1 mirrors to
        // 0 and -2 to 1. At the centre itself base is -1 and t is 0.5, which gives 1.125 x
        // entry(0) - 0.125 x entry(1).
        if (i < 0)
            i = -1 - i;
        return i < count ? prototype.entries[i] / 2147483648.0 : 0.0;
    };
    const double position = units * 32.0 - 0.5;
    const int base = int(std::floor(position));
    const double t = position - base;
    const double value = -t * (t - 1) * (t - 2) / 6 * entry(base - 1) +
                         (t + 1) * (t - 1) * (t - 2) / 2 * entry(base) -
                         (t + 1) * t * (t - 2) / 2 * entry(base + 1) +
                         (t + 1) * t * (t - 1) / 6 * entry(base + 2);
    return value * lower / inputRate_;
}

uint64_t RateConverterModel::OutputsFor(uint64_t frames) const {
    const Position step = (Position(step_) << 32) | fraction_;
    const Position limit = Position(frames) * phases_ << 32;
    // Rounds up to count every output positioned before the end of the input: 192 frames from
    // 48000 to 44100 give 192 x 147 / 160 = 176.4, so 177.
    return uint64_t((limit + step - 1) / step);
}

std::vector<int16_t> RateConverterModel::Convert(const std::vector<int16_t>& input) const {
    const Position step = (Position(step_) << 32) | fraction_;
    const int64_t window = 2 * int64_t(halfLength_);
    auto filter = [&](uint32_t row, int64_t newest) {
        double sum = 0.0;
        for (int64_t j = 0; j < window; ++j) {
            const int64_t frame = newest - window + 1 + j;
            if (frame >= 0)
                sum += double(rows_[row][size_t(j)]) * input[size_t(frame)];
        }
        return sum;
    };
    std::vector<int16_t> output(OutputsFor(input.size()));
    for (uint64_t k = 0; k < output.size(); ++k) {
        const Position position = Position(k) * step;
        const uint64_t phase = uint64_t(position >> 32);
        const double weight = double(uint32_t(position)) / 4294967296.0;
        const int64_t newest = int64_t(phase / phases_);
        const auto row = uint32_t(phase % phases_);
        double sum = filter(row, newest);
        // Row P, the extra one, is row 0 moved on by one frame, so the last phase can blend
        // towards the next frame without moving the window.
        if (fractional())
            sum += (filter(row + 1, newest) - sum) * weight;
        output[k] = RoundAndSaturate(std::ldexp(sum, -int(shift_)));
    }
    return output;
}

std::vector<int16_t> RunConverter(uint32_t inputRate, uint32_t outputRate, uint32_t channels,
                                  uint32_t quality, const std::vector<int16_t>& input,
                                  size_t chunkSamples) {
    std::vector<int16_t> output;
    RateConverter* converter = nullptr;
    EXPECT_EQ(CreateRateConverter(inputRate, outputRate, channels, quality, &converter),
              STATUS_SUCCESS);
    if (converter == nullptr)
        return output;
    std::vector<int16_t> piece;
    for (size_t offset = 0; offset < input.size(); offset += chunkSamples) {
        const size_t count = std::min(chunkSamples, input.size() - offset);
        const size_t expected = OutputCount(converter, count);
        piece.assign(expected, 0);
        size_t written = ~size_t{0};
        const NTSTATUS status =
            Convert(converter, input.data() + offset, count, piece.data(), piece.size(), &written);
        EXPECT_EQ(status, STATUS_SUCCESS);
        EXPECT_EQ(written, expected);
        // Leaves the loop rather than returning, so the converter is still destroyed.
        if (status != STATUS_SUCCESS || written != expected)
            break;
        output.insert(output.end(), piece.begin(), piece.end());
    }
    DestroyRateConverter(converter);
    return output;
}

std::vector<int16_t> Interleave(const std::vector<std::vector<int16_t>>& channels) {
    std::vector<int16_t> samples(channels.size() * channels[0].size());
    for (size_t ch = 0; ch < channels.size(); ++ch) {
        for (size_t f = 0; f < channels[ch].size(); ++f)
            samples[f * channels.size() + ch] = channels[ch][f];
    }
    return samples;
}

std::vector<int16_t> Deinterleave(const std::vector<int16_t>& samples, uint32_t channels,
                                  uint32_t channel) {
    std::vector<int16_t> one(samples.size() / channels);
    for (size_t f = 0; f < one.size(); ++f)
        one[f] = samples[f * channels + channel];
    return one;
}

std::vector<int16_t> Sine(double frequency, double rate, double amplitude, size_t frames,
                          double phase) {
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        samples[i] = RoundAndSaturate(amplitude *
                                      std::sin(2.0 * M_PI * frequency * double(i) / rate + phase));
    }
    return samples;
}

}  // namespace qn::test
