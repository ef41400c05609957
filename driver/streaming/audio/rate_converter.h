// Audio sample-rate converter: a fixed-point polyphase FIR resampler for interleaved 16-bit
// samples of 1 to 8 channels.
//
// When the reduced output rate (outputRate / gcd) is at most 640 the converter is exact: it steps
// through that many filter phases. Otherwise it uses 128 phases, steps by a 32-bit binary
// fraction of a phase and interpolates linearly between the two nearest phases. The filter comes
// from one of four prototypes (quality 0 to 3, longer and sharper as the quality rises); its
// cutoff sits near 0.9 of the Nyquist frequency of the lower rate. Equal rates (a rate trim too
// small to move the rate) need no filter: the input passes through unchanged.
//
// What each quality delivers, measured on every pair of 32 to 192 kHz rates (and rates trimmed by
// up to 1000 ppm), each figure the worst pair's; passband and stopband edges as fractions of the
// lower rate's Nyquist frequency (scripts/design_rate_converter_prototype.py designs the
// prototypes, tests/driver/streaming/audio/rate_converter_quality_test.cpp holds the converter to
// them):
//
//   quality  passband  ripple    stopband  attenuation         THD+N, 997 Hz at -1 dBFS
//   0        0.53      0.1 dB    1.22      40 dB               -47 dB
//   1        0.635     0.01 dB   1.11      61 dB               -76 dB
//   2        0.677     0.002 dB  1.10      77 dB (80 designed)  -81 dB
//   3        0.735     0.002 dB  1.15      79 dB (96 designed)  -82 dB
//
// The designed attenuation of qualities 2 and 3 is the prototypes' own; 16-bit coefficients in
// 32-bit dot products cost what the table shows where a decimating filter's taps are small (2 : 1
// and more), and THD+N stays at the coefficients' rounding noise (about -85 dB on 44.1 <-> 48 kHz).
//
// All memory is taken at creation; OutputCount and Convert allocate nothing, use only integer
// arithmetic and may run in the audio worker at any priority. A converter is not thread-safe: one
// caller at a time.
//
// Output sample k stands for input time k x inputRate / outputRate - T frames, where T is the
// filter's half-length in input frames: the converter delays the signal by T input frames, and
// starts from silence.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

struct RateConverter;

inline constexpr ULONG kRateConverterMaxRate = 192000;
// The audio pins trim their rate by up to this many parts per million; a rate trimmed upwards from
// the highest one is still converted, so a pin never falls back to copying at the wrong rate.
inline constexpr ULONG kRateConverterMaxAdjustmentPpm = 1000;
inline constexpr ULONG kRateConverterMaxAdjustedRate =
    kRateConverterMaxRate + kRateConverterMaxRate * kRateConverterMaxAdjustmentPpm / 1000000;
inline constexpr ULONG kRateConverterMaxChannels = 8;
inline constexpr ULONG kRateConverterMaxQuality = 3;
// Decimating by more than this would need a filter (and history) too long to be worth keeping:
// such rate pairs are refused.
inline constexpr ULONG kRateConverterMaxDecimation = 32;

// Creates a converter. STATUS_INVALID_PARAMETER for a rate outside 1 to 192 192
// (kRateConverterMaxAdjustedRate), channels outside 1 to 8, quality above 3 or a null result
// pointer; STATUS_NOT_SUPPORTED when the input rate is more than 32 times the output rate;
// STATUS_INSUFFICIENT_RESOURCES when the pool refuses.
NTSTATUS CreateRateConverter(ULONG inputRate, ULONG outputRate, ULONG channels, ULONG quality,
                             RateConverter** converter);

// Frees a converter; null is ignored.
void DestroyRateConverter(RateConverter* converter);

// The number of output samples (all channels) that Convert will write for inputSamples more
// interleaved samples. A trailing partial frame is kept by Convert until the next call completes
// it, so it produces nothing yet. Zero for a null converter.
SIZE_T OutputCount(const RateConverter* converter, SIZE_T inputSamples);

// Consumes all inputSamples interleaved samples and writes exactly OutputCount(converter,
// inputSamples) samples to output, reporting that count in *outputSamples.
// STATUS_INVALID_PARAMETER for a null converter or count pointer, or a null buffer where samples
// must be read or written; STATUS_BUFFER_TOO_SMALL when outputCapacity (in samples) is less than
// the count. On failure nothing is consumed and *outputSamples is 0.
NTSTATUS Convert(RateConverter* converter, const SHORT* input, SIZE_T inputSamples, SHORT* output,
                 SIZE_T outputCapacity, SIZE_T* outputSamples);
