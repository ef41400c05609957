// The rate converter's filtering loops. The dot products are plain loops over whole blocks of
// 16-bit taps that the compiler turns into multiply-add vector instructions at -O2 and above.
#include <algorithm>

#include "driver/streaming/audio/rate_converter_internal.h"

namespace {

// The absolute sums checked at creation keep every partial sum of one half-row within 32 bits.
inline LONG Dot(const SHORT* taps, const SHORT* samples, ULONG blocks) {
    LONG sum = 0;
    for (ULONG i = 0; i < blocks * kRateConverterTapBlock; ++i) {
        sum += LONG(taps[i]) * samples[i];
    }
    return sum;
}

// Two rows over the same samples, sharing the loads.
inline void DotPair(const SHORT* first, const SHORT* second, const SHORT* samples, ULONG blocks,
                    LONG* firstSum, LONG* secondSum) {
    LONG a = 0;
    LONG b = 0;
    for (ULONG i = 0; i < blocks * kRateConverterTapBlock; ++i) {
        a += LONG(first[i]) * samples[i];
        b += LONG(second[i]) * samples[i];
    }
    *firstSum = a;
    *secondSum = b;
}

inline SHORT Saturate(LONGLONG value) {
    return SHORT(std::clamp<LONGLONG>(value, -32768, 32767));
}

// One output position further on.
inline void Advance(const RateConverter& c, ULONG* frame, ULONG* row) {
    *frame += c.stepFrames;
    *row += c.stepRows;
    if (*row >= c.phases) {
        *row -= c.phases;
        ++*frame;
    }
}

struct Cursor {
    ULONG frame;
    ULONG row;
    ULONG accumulator;
};

// One channel's outputs for the buffered frames, written to every `channels`-th sample; returns
// the end and leaves the position after the last output in *cursor. The channels run one after
// another so that the dot products sit two loops deep, where GCC vectorises them at -O2 as well
// (three deep it no longer does); hence also `noinline`.
template <bool kFractional>
__attribute__((noinline)) SHORT* FilterChannel(const RateConverter& c, const SHORT* line,
                                               SHORT* output, Cursor* cursor) {
    const ULONG blocks = c.halfStride / kRateConverterTapBlock;
    ULONG frame = c.frame;
    ULONG row = c.row;
    ULONG accumulator = c.accumulator;
    while (frame < c.buffered) {
        const SHORT* older = c.coefficients + SIZE_T(row) * c.rowStride;
        const SHORT* window = line + frame + 1;
        if constexpr (kFractional) {
            const SHORT* nextOlder = older + c.rowStride;  // row + 1 (row P closes the table)
            LONG a0, b0, a1, b1;
            DotPair(older, nextOlder, window, blocks, &a0, &b0);
            DotPair(older + c.halfStride, nextOlder + c.halfStride, window + c.halfLength, blocks,
                    &a1, &b1);
            const LONGLONG a = LONGLONG(a0) + a1;
            const LONGLONG b = LONGLONG(b0) + b1;
            // Between row and row + 1 by the accumulator's top 16 bits: Q31 of an output step.
            const LONGLONG mixed = a * 65536 + (b - a) * LONGLONG(accumulator >> 16);
            *output = Saturate((mixed + (LONGLONG(1) << 30)) >> 31);
            const ULONG before = accumulator;
            accumulator += c.fraction;
            if (accumulator < before)
                ++row;  // the fraction carried one more phase unit
        } else {
            const LONGLONG sum = LONGLONG(Dot(older, window, blocks)) +
                                 Dot(older + c.halfStride, window + c.halfLength, blocks);
            *output = Saturate((sum + 0x4000) >> 15);
        }
        output += c.channels;
        Advance(c, &frame, &row);
    }
    *cursor = {frame, row, accumulator};
    return output;
}

// Every channel produces the same outputs from the same position and ends at the same one.
template <typename ChannelRoutine>
SHORT* ProcessChannels(RateConverter* converter, SHORT* output, ChannelRoutine routine) {
    const RateConverter& c = *converter;
    SHORT* end = output;
    Cursor cursor{};
    for (ULONG ch = 0; ch < c.channels; ++ch) {
        end = routine(c, c.lines + SIZE_T(ch) * c.lineStride, output + ch, &cursor);
    }
    converter->frame = cursor.frame;
    converter->row = cursor.row;
    converter->accumulator = cursor.accumulator;
    // The last channel ended one frame's worth past its last sample, channels - 1 beyond the
    // end of the last frame.
    return end - (c.channels - 1);
}

}  // namespace

SHORT* ProcessExact(RateConverter* converter, SHORT* output) {
    return ProcessChannels(converter, output, FilterChannel<false>);
}

SHORT* ProcessFractional(RateConverter* converter, SHORT* output) {
    return ProcessChannels(converter, output, FilterChannel<true>);
}
