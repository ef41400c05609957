// The rate converter's state, shared by its creation, coefficient and filtering code.
//
// Positions are counted in phase units: P phase units make one input frame. The next output's
// position is (frame x P + row) phase units, plus accumulator / 2^32 of a unit in fractional
// mode, measured from the first frame not yet filtered. An output whose newest frame is n uses the
// 2T frames n - 2T + 1 to n; its centre lies T - 1 + row / P frames after the oldest of them.
#pragma once

#include "driver/streaming/audio/rate_converter.h"
#include "driver/streaming/audio/rate_converter_prototype.h"

// The reduced output rate up to which the converter keeps one filter phase per output position.
inline constexpr ULONG kRateConverterMaxExactPhases = 640;
inline constexpr ULONG kRateConverterFractionalPhases = 128;
// Coefficient halves are padded to whole blocks of this many taps so the dot products run
// without a scalar tail.
inline constexpr ULONG kRateConverterTapBlock = 8;
// Input frames gathered per channel before they are filtered.
inline constexpr ULONG kRateConverterChunkFrames = 1024;

// What the rates and quality determine, before any memory is taken.
struct RateConverterPlan {
    ULONG inputRate;
    ULONG outputRate;
    ULONG lowerRate;   // min(inputRate, outputRate): the prototype's unit is one period of it
    ULONG units;       // the prototype's half-length B
    ULONG phases;      // P
    ULONG step;        // S, phase units per output
    ULONG fraction;    // F, 32-bit binary fraction of a phase unit per output; 0: exact mode
    ULONG halfLength;  // T, input frames on each side of an output
};

// STATUS_INVALID_PARAMETER or STATUS_NOT_SUPPORTED as CreateRateConverter documents.
NTSTATUS PlanRateConverter(ULONG inputRate, ULONG outputRate, ULONG quality,
                           RateConverterPlan* plan);

// Fraction bits of the coefficients: Q15 at least (unit gain is 1 << shift); more when the filter's
// taps are small enough (decimation); 14 for the unit impulse of equal rates.
inline constexpr ULONG kRateConverterBaseShift = 15;
inline constexpr ULONG kRateConverterMaxShift = 21;
inline constexpr ULONG kRateConverterUnitShift = 14;

// Each half-row is one 32-bit dot product, or two split after this many tap blocks.
struct RateConverterScale {
    ULONG shift;       // fraction bits of the coefficients
    ULONG olderSplit;  // blocks in the older half's first dot product (all of them: one)
    ULONG newerSplit;
};

// Fills rowCount rows of 2 x halfStride coefficients: row r is the filter at centre offset
// r / P, its first half over the T older frames and its second half over the T newer ones, each
// half zero-padded to halfStride. Picks the scale: the most fraction bits with which every
// coefficient fits in 16 bits and each half-row, whole or split in two, keeps its 32-bit dot
// products from overflowing on full-scale input. Returns false when no scale does.
bool BuildRateConverterCoefficients(const RateConverterPlan& plan, const PrototypeFilter& prototype,
                                    ULONG rowCount, ULONG halfStride, SHORT* rows,
                                    RateConverterScale* scale);

struct RateConverter {
    ULONG channels;
    ULONG phases;
    ULONG stepFrames;  // whole frames of the step
    ULONG stepRows;    // phase units of the step beyond whole frames
    ULONG fraction;
    ULONG halfLength;
    ULONG halfStride;  // coefficients per half-row, a multiple of kRateConverterTapBlock
    ULONG rowStride;   // 2 x halfStride
    ULONG shift;       // fraction bits of the coefficients
    ULONG olderSplit;  // tap blocks in the first dot product of each half (RateConverterScale)
    ULONG newerSplit;
    const SHORT* coefficients;
    SHORT* lines;      // one line of lineStride samples per channel
    ULONG lineStride;  // 2T history frames, kRateConverterChunkFrames new ones, padding
    ULONG buffered;    // new frames behind the history, not yet filtered
    // Position of the next output (see above).
    ULONG frame;
    ULONG row;
    ULONG accumulator;
    // Samples of a frame that the last call left incomplete.
    ULONG partialCount;
    SHORT partial[kRateConverterMaxChannels];
    // Writes the outputs whose newest frame is among the buffered ones; returns the end.
    SHORT* (*process)(RateConverter* converter, SHORT* output);
};

SHORT* ProcessExact(RateConverter* converter, SHORT* output);
SHORT* ProcessFractional(RateConverter* converter, SHORT* output);
