// The rate converter's filtering loops. The dot products are plain loops over whole blocks of
// 16-bit taps that the compiler turns into multiply-add vector instructions at -O2 and above.
#include <algorithm>

#include "driver/streaming/audio/rate_converter_internal.h"

namespace {

// The absolute sums checked at creation keep every dot product (a half-row or part of one) within
// 32 bits.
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

// A half-row's dot product: one 32-bit dot product, or two split after `split` blocks.
inline LONGLONG HalfDot(const SHORT* taps, const SHORT* samples, ULONG blocks, ULONG split) {
    if (split >= blocks)
        return Dot(taps, samples, blocks);
    const SIZE_T at = SIZE_T(split) * kRateConverterTapBlock;
    return LONGLONG(Dot(taps, samples, split)) + Dot(taps + at, samples + at, blocks - split);
}

inline void HalfDotPair(const SHORT* first, const SHORT* second, const SHORT* samples, ULONG blocks,
                        ULONG split, LONGLONG* firstSum, LONGLONG* secondSum) {
    LONG a, b;
    if (split >= blocks) {
        DotPair(first, second, samples, blocks, &a, &b);
        *firstSum = a;
        *secondSum = b;
        return;
    }
    const SIZE_T at = SIZE_T(split) * kRateConverterTapBlock;
    LONG c, d;
    DotPair(first, second, samples, split, &a, &b);
    DotPair(first + at, second + at, samples + at, blocks - split, &c, &d);
    *firstSum = LONGLONG(a) + c;
    *secondSum = LONGLONG(b) + d;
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
            LONGLONG a0, b0, a1, b1;
            HalfDotPair(older, nextOlder, window, blocks, c.olderSplit, &a0, &b0);
            HalfDotPair(older + c.halfStride, nextOlder + c.halfStride, window + c.halfLength,
                        blocks, c.newerSplit, &a1, &b1);
            const LONGLONG a = a0 + a1;
            const LONGLONG b = b0 + b1;
            // Between row and row + 1 by the accumulator's top 16 bits: 16 more fraction bits.
            const LONGLONG mixed = a * 65536 + (b - a) * LONGLONG(accumulator >> 16);
            const ULONG shift = c.shift + 16;
            *output = Saturate((mixed + (LONGLONG(1) << (shift - 1))) >> shift);
            const ULONG before = accumulator;
            accumulator += c.fraction;
            if (accumulator < before)
                ++row;  // the fraction carried one more phase unit
        } else {
            const LONGLONG sum =
                HalfDot(older, window, blocks, c.olderSplit) +
                HalfDot(older + c.halfStride, window + c.halfLength, blocks, c.newerSplit);
            *output = Saturate((sum + (LONGLONG(1) << (c.shift - 1))) >> c.shift);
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
