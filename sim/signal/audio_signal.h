// The audio a simulated source sends: its rate, channel count and sample width, and what the
// samples carry: a sine tone on every channel, each channel at a frequency of its own so that a
// capture shows which channel went where, and optionally a time code on one channel (the
// sample's index since the engine started, in the sample's top 16 bits) so that a capture at the
// source's rate can be checked for order and gaps sample by sample.
#pragma once

#include <array>
#include <cstdint>

namespace qn::sim {

inline constexpr unsigned kAudioSignalChannels = 8;

struct AudioContent {
    double levelDbfs = -6.0;  // peak level of the tones
    // 997 Hz on the first channel (a frequency that shares no factor with the usual rates),
    // then one more step of 500 Hz for each channel after it.
    std::array<double, kAudioSignalChannels> frequencies{997,  1497, 1997, 2497,
                                                         2997, 3497, 3997, 4497};
    int timeCodeChannel = -1;  // -1: every channel carries its tone
};

struct AudioSignal {
    unsigned sampleRate = 48000;
    unsigned channels = 2;  // 1 to 8
    unsigned bits = 24;     // the width the source sends (16, 20 or 24)
    AudioContent content;
};

// Sample `n` of channel `channel` as a left-justified 32-bit value cut to the signal's width;
// 0 for a channel the signal does not have.
int32_t AudioSample(const AudioSignal& signal, unsigned channel, uint64_t n);

// The time code that AudioSample puts on the time-code channel for sample `n` (top 16 bits).
constexpr int16_t AudioTimeCode(uint64_t n) {
    return static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
}

}  // namespace qn::sim
