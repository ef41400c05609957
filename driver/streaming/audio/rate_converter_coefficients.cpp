// Planning a rate converter and computing its polyphase coefficients from the prototype filter,
// in integer arithmetic only.
#include <algorithm>

#include "driver/streaming/audio/rate_converter_internal.h"

namespace {

constexpr LONGLONG kQ30One = LONGLONG(1) << 30;

ULONG GreatestCommonDivisor(ULONG a, ULONG b) {
    while (b != 0) {
        const ULONG r = a % b;
        a = b;
        b = r;
    }
    return a;
}

LONGLONG MulQ30(LONGLONG a, LONGLONG b) {
    return (a * b) >> 30;
}

LONGLONG FloorDivide(LONGLONG a, LONGLONG b) {
    const LONGLONG q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Prototype entry i, the table mirrored around its start and zero beyond its end.
LONGLONG Entry(const PrototypeFilter& prototype, LONGLONG i) {
    const LONGLONG count = LONGLONG(prototype.halfLengthUnits) * kPrototypeEntriesPerUnit;
    if (i < 0)
        i = -1 - i;
    return i < count ? prototype.entries[i] : 0;
}

// The filter at `distance` phase units from its centre, in Q31 of unit gain: the prototype,
// stretched so that one unit is a period of the lower rate, read by 4-point Lagrange interpolation
// and scaled to keep unit DC gain when the filter is stretched over more than one input frame per
// unit.
LONGLONG Coefficient(const RateConverterPlan& plan, const PrototypeFilter& prototype,
                     LONGLONG distance) {
    const LONGLONG phases = plan.phases;
    const LONGLONG input = plan.inputRate;
    const LONGLONG lower = plan.lowerRate;
    // distance / P frames is distance x lower / (P x input) units; nothing at B units or beyond.
    if (distance * lower >= LONGLONG(plan.units) * phases * input)
        return 0;
    // Entry position 32 x units - 0.5 as the fraction numerator / denominator.
    const LONGLONG numerator =
        2 * LONGLONG(kPrototypeEntriesPerUnit) * distance * lower - phases * input;
    const LONGLONG denominator = 2 * phases * input;
    const LONGLONG base = FloorDivide(numerator, denominator);
    const LONGLONG t = ((numerator - base * denominator) << 30) / denominator;  // Q30, [0, 1)

    const LONGLONG tMinus1 = t - kQ30One;
    const LONGLONG tMinus2 = t - 2 * kQ30One;
    const LONGLONG tPlus1 = t + kQ30One;
    const LONGLONG weightBefore = -MulQ30(MulQ30(t, tMinus1), tMinus2) / 6;
    const LONGLONG weightAt = MulQ30(MulQ30(tPlus1, tMinus1), tMinus2) / 2;
    const LONGLONG weightNext = -MulQ30(MulQ30(tPlus1, t), tMinus2) / 2;
    const LONGLONG weightAfter = MulQ30(MulQ30(tPlus1, t), tMinus1) / 6;
    LONGLONG value =
        (weightBefore * Entry(prototype, base - 1) + weightAt * Entry(prototype, base) +
         weightNext * Entry(prototype, base + 1) + weightAfter * Entry(prototype, base + 2)) >>
        30;  // Q31
    if (lower < input)
        value = value * lower / input;
    return value;
}

// A Q31 value rounded to a coefficient with `shift` fraction bits (at most 31).
LONGLONG RoundCoefficient(LONGLONG q31, ULONG shift) {
    const ULONG drop = 31 - shift;
    return (q31 + (LONGLONG(1) << (drop - 1))) >> drop;
}

// The largest absolute sum, over the rows, of either part of one half-row (0: older, 1: newer)
// split after `split` tap blocks (the whole half when split covers it).
LONGLONG WorstPartSum(const SHORT* rows, ULONG rowCount, ULONG halfStride, ULONG half,
                      ULONG split) {
    const ULONG boundary = split * kRateConverterTapBlock;
    LONGLONG worst = 0;
    for (ULONG r = 0; r < rowCount; ++r) {
        const SHORT* taps = rows + (SIZE_T(r) * 2 + half) * halfStride;
        LONGLONG parts[2] = {0, 0};
        for (ULONG i = 0; i < halfStride; ++i)
            parts[i < boundary ? 0 : 1] += taps[i] < 0 ? -taps[i] : taps[i];
        worst = std::max(worst, std::max(parts[0], parts[1]));
    }
    return worst;
}

// Where to split one half-row into two 32-bit dot products: each must stay within 32 bits on
// full-scale input (32768 x its absolute sum below 2^31). The whole half (one dot product) when it
// can; 0 when no split does.
ULONG ChooseSplit(const SHORT* rows, ULONG rowCount, ULONG halfStride, ULONG half) {
    const ULONG blocks = halfStride / kRateConverterTapBlock;
    if (WorstPartSum(rows, rowCount, halfStride, half, blocks) <= 65535)
        return blocks;
    for (ULONG split = 1; split < blocks; ++split) {
        if (WorstPartSum(rows, rowCount, halfStride, half, split) <= 65535)
            return split;
    }
    return 0;
}

// Fills the rows with the coefficients at `shift` fraction bits; false when one does not fit in
// 16 bits.
bool FillRows(const RateConverterPlan& plan, const PrototypeFilter& prototype, ULONG rowCount,
              ULONG halfStride, ULONG shift, SHORT* rows) {
    const LONGLONG phases = plan.phases;
    const LONGLONG half = plan.halfLength;
    for (ULONG r = 0; r < rowCount; ++r) {
        SHORT* older = rows + SIZE_T(r) * 2 * halfStride;
        SHORT* newer = older + halfStride;
        for (LONGLONG j = 0; j < LONGLONG(halfStride); ++j) {
            older[j] = 0;
            newer[j] = 0;
        }
        for (LONGLONG j = 0; j < half; ++j) {
            // Frame j of the older half lies (T - 1 - j) frames + r phases before the centre,
            // frame j of the newer half (j + 1) frames - r phases after it.
            const LONGLONG a =
                RoundCoefficient(Coefficient(plan, prototype, (half - 1 - j) * phases + r), shift);
            const LONGLONG b =
                RoundCoefficient(Coefficient(plan, prototype, (j + 1) * phases - r), shift);
            if (a < -32767 || a > 32767 || b < -32767 || b > 32767)
                return false;
            older[j] = SHORT(a);
            newer[j] = SHORT(b);
        }
    }
    return true;
}

}  // namespace

NTSTATUS PlanRateConverter(ULONG inputRate, ULONG outputRate, ULONG quality,
                           RateConverterPlan* plan) {
    if (plan == nullptr || inputRate < 1 || inputRate > kRateConverterMaxAdjustedRate ||
        outputRate < 1 || outputRate > kRateConverterMaxAdjustedRate ||
        quality > kRateConverterMaxQuality) {
        return STATUS_INVALID_PARAMETER;
    }
    if (ULONGLONG(inputRate) > ULONGLONG(outputRate) * kRateConverterMaxDecimation) {
        return STATUS_NOT_SUPPORTED;
    }
    RateConverterPlan p{};
    p.inputRate = inputRate;
    p.outputRate = outputRate;
    p.lowerRate = std::min(inputRate, outputRate);
    p.units = kPrototypeFilters[quality].halfLengthUnits;
    const ULONG divisor = GreatestCommonDivisor(inputRate, outputRate);
    p.phases = outputRate / divisor;
    if (p.phases <= kRateConverterMaxExactPhases) {
        p.step = inputRate / divisor;
        p.fraction = 0;
    } else {
        const ULONGLONG scaled = ULONGLONG(inputRate) * kRateConverterFractionalPhases;
        p.phases = kRateConverterFractionalPhases;
        p.step = ULONG(scaled / outputRate);
        p.fraction = ULONG(((scaled % outputRate) << 32) / outputRate);
    }
    // Widen the filter with the decimation ratio, rounding up so the stretched prototype fits.
    const ULONGLONG stretched = (ULONGLONG(p.units) * inputRate + outputRate - 1) / outputRate;
    p.halfLength = ULONG(std::max<ULONGLONG>(p.units, stretched));
    *plan = p;
    return STATUS_SUCCESS;
}

bool BuildRateConverterCoefficients(const RateConverterPlan& plan, const PrototypeFilter& prototype,
                                    ULONG rowCount, ULONG halfStride, SHORT* rows,
                                    RateConverterScale* scale) {
    const ULONG halfBlocks = halfStride / kRateConverterTapBlock;
    if (plan.inputRate == plan.outputRate) {
        // Equal rates (a trim too small to change the rate): the exact answer is the input itself,
        // delayed like every other conversion, so the one row is a unit impulse at the centre.
        for (ULONG i = 0; i < 2 * halfStride; ++i)
            rows[i] = 0;
        rows[plan.halfLength - 1] = SHORT(1 << kRateConverterUnitShift);
        *scale = {kRateConverterUnitShift, halfBlocks, halfBlocks};
        return true;
    }
    // As many fraction bits as the coefficients allow: a decimating filter is spread over more
    // frames with smaller taps, which would otherwise lose a bit of precision for every halving.
    for (ULONG shift = kRateConverterMaxShift + 1; shift-- > kRateConverterBaseShift;) {
        if (!FillRows(plan, prototype, rowCount, halfStride, shift, rows))
            continue;
        // A half may split into two dot products; more would cost more time than the bit of
        // precision is worth.
        const ULONG olderSplit = ChooseSplit(rows, rowCount, halfStride, 0);
        const ULONG newerSplit = ChooseSplit(rows, rowCount, halfStride, 1);
        if (olderSplit != 0 && newerSplit != 0) {
            *scale = {shift, olderSplit, newerSplit};
            return true;
        }
    }
    return false;
}
