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

// The filter at `distance` phase units from its centre, in Q15: the prototype, stretched so that
// one unit is a period of the lower rate, read by 4-point Lagrange interpolation and scaled to
// keep unit DC gain when the filter is stretched over more than one input frame per unit.
SHORT Coefficient(const RateConverterPlan& plan, const PrototypeFilter& prototype,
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
    const LONGLONG rounded = (value + 0x8000) >> 16;
    return SHORT(std::clamp<LONGLONG>(rounded, -32767, 32767));
}

}  // namespace

NTSTATUS PlanRateConverter(ULONG inputRate, ULONG outputRate, ULONG quality,
                           RateConverterPlan* plan) {
    if (plan == nullptr || inputRate < 1 || inputRate > kRateConverterMaxRate || outputRate < 1 ||
        outputRate > kRateConverterMaxRate || quality > kRateConverterMaxQuality) {
        return STATUS_INVALID_PARAMETER;
    }
    if (ULONGLONG(inputRate) > ULONGLONG(outputRate) * kRateConverterMaxDecimation) {
        return STATUS_NOT_SUPPORTED;
    }
    RateConverterPlan p{};
    p.inputRate = inputRate;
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
                                    ULONG rowCount, ULONG halfStride, SHORT* rows) {
    const LONGLONG phases = plan.phases;
    const LONGLONG half = plan.halfLength;
    for (ULONG r = 0; r < rowCount; ++r) {
        SHORT* older = rows + SIZE_T(r) * 2 * halfStride;
        SHORT* newer = older + halfStride;
        LONGLONG olderSum = 0;
        LONGLONG newerSum = 0;
        for (LONGLONG j = 0; j < half; ++j) {
            // Frame j of the older half lies (T - 1 - j) frames + r phases before the centre,
            // frame j of the newer half (j + 1) frames - r phases after it.
            older[j] = Coefficient(plan, prototype, (half - 1 - j) * phases + r);
            newer[j] = Coefficient(plan, prototype, (j + 1) * phases - r);
            olderSum += older[j] < 0 ? -older[j] : older[j];
            newerSum += newer[j] < 0 ? -newer[j] : newer[j];
        }
        // Each half is summed in 32 bits: 32768 x its absolute sum must stay below 2^31.
        if (olderSum > 65535 || newerSum > 65535)
            return false;
    }
    return true;
}
