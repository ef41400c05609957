// A double-precision model of the rate converter, written from its description rather than its
// code, and helpers that run the real converter over whole signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn::test {

class RateConverterModel {
  public:
    RateConverterModel(uint32_t inputRate, uint32_t outputRate, uint32_t quality);

    // Converts one channel, from silence, as the converter does.
    std::vector<int16_t> Convert(const std::vector<int16_t>& input) const;
    // Outputs that `frames` input frames produce from the start.
    uint64_t OutputsFor(uint64_t frames) const;

    uint32_t phases() const { return phases_; }
    uint32_t halfLength() const { return halfLength_; }
    bool fractional() const { return fraction_ != 0; }
    // Fraction bits of the coefficients.
    uint32_t shift() const { return shift_; }
    // The coefficient (shift() fraction bits) that phase `row` (0 to P) applies to frame `tap` (0
    // to 2T - 1) of the window, oldest first.
    int Coefficient(uint32_t row, uint32_t tap) const { return rows_[row][tap]; }

  private:
    double Kernel(double frames) const;

    uint32_t inputRate_;
    uint32_t outputRate_;
    uint32_t quality_;
    uint32_t units_;
    uint32_t phases_;
    uint32_t step_;
    uint32_t fraction_;
    uint32_t halfLength_;
    uint32_t shift_ = 15;
    std::vector<std::vector<int>> rows_;
};

// Runs a fresh converter over interleaved input cut into pieces of chunkSamples samples (the last
// piece may be shorter), checking each call's result and that it writes what OutputCount said.
// Fails the current test (and returns what it has) when anything is off.
std::vector<int16_t> RunConverter(uint32_t inputRate, uint32_t outputRate, uint32_t channels,
                                  uint32_t quality, const std::vector<int16_t>& input,
                                  size_t chunkSamples);

// Interleaves equal-length channel signals.
std::vector<int16_t> Interleave(const std::vector<std::vector<int16_t>>& channels);
// One channel of an interleaved signal.
std::vector<int16_t> Deinterleave(const std::vector<int16_t>& samples, uint32_t channels,
                                  uint32_t channel);

// A sine of `amplitude` (in LSB) at `frequency` Hz, rounded to 16 bits.
std::vector<int16_t> Sine(double frequency, double rate, double amplitude, size_t frames,
                          double phase = 0.0);

}  // namespace qn::test
