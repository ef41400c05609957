/*
 * Computes each audio sample from the signal, channel and index alone, so samples can be requested
 * in any order or repeated with the same result.
 */
#include "sim/signal/audio_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qn::sim {

int32_t AudioSample(const AudioSignal& signal, unsigned channel, uint64_t n) {
    if (channel >= signal.channels || channel >= kAudioSignalChannels || signal.sampleRate == 0)
        return 0;
    const unsigned bits = signal.bits == 0 || signal.bits > 32 ? 32 : signal.bits;
    // Keeps the top `bits` bits: for 24, 0xFFFFFFFF >> 24 is 0xFF and the mask is 0xFFFFFF00. A
    // width of 32 needs no mask.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
    if (static_cast<int>(channel) == signal.content.timeCodeChannel) {
        const uint32_t code = static_cast<uint16_t>(AudioTimeCode(n));
        return static_cast<int32_t>(code << 16);
    }
    // The phase from the sample's place in the tone's period, so that it stays exact over hours.
    const double f = signal.content.frequencies[channel];
    const double cycles = std::fmod(static_cast<double>(n) * f / signal.sampleRate, 1.0);
    const double amplitude = std::pow(10.0, signal.content.levelDbfs / 20.0) * 2147483647.0;
    const double value = std::round(amplitude * std::sin(2 * std::numbers::pi * cycles));
    // A level above 0 dBFS would overflow the integer, so the peaks clip here before the
    // conversion.
    const auto sample = static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
    return static_cast<int32_t>(static_cast<uint32_t>(sample) & mask);
}

}  // namespace qn::sim
