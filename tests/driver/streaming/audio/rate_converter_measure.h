// Measuring a rate converter on 16-bit signals: passband ripple and stopband attenuation with
// random-phase multisines (periodic noise whose every component can be read back exactly), and
// THD+N of a 997 Hz sine. The same measurement runs on our converter and on libsamplerate.
//
// Ripple and stopband look at a window of exactly a tenth of a second of output (rounded to whole
// samples), with every tone on that window's frequency grid: each tone is then orthogonal to every
// other over the window, and one correlation reads its amplitude.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qn::test {

// Frequencies are fractions of the Nyquist frequency of the lower of the two rates.
struct BandEdges {
    double passband;  // tones up to here must pass within the ripple
    double stopband;  // what lies beyond here must be attenuated
};

struct QualityFigures {
    double rippleDb;        // worst |gain| in dB over the passband tones
    double stopbandDb;      // least attenuation of any image or alias in the stopband; +inf when
                            // nothing of the stopband can reach the output (equal rates)
    double thdPlusNoiseDb;  // 997 Hz at -1 dBFS: everything but the tone, relative to the tone
};

using Resampler = std::function<std::vector<int16_t>(const std::vector<int16_t>&)>;

// Our converter, mono, fed in the audio pin's 192-frame chunks.
Resampler OurConverter(uint32_t inputRate, uint32_t outputRate, uint32_t quality);
// libsamplerate's converter of the given type, on the same 16-bit input, rounded back to 16 bits.
Resampler Libsamplerate(int type, uint32_t inputRate, uint32_t outputRate);

QualityFigures MeasureQuality(const Resampler& resample, uint32_t inputRate, uint32_t outputRate,
                              const BandEdges& edges);

}  // namespace qn::test
