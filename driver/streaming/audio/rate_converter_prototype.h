// The rate converter's prototype low-pass filters: one per quality, stored as the right half of a
// symmetric impulse response in Q31, 32 entries per half-length unit (one sample period of the
// lower of the two rates), the first entry half an entry from the centre, unit gain at DC.
#pragma once

#include "platform/kernel/types.h"

inline constexpr ULONG kRateConverterQualities = 4;
inline constexpr ULONG kPrototypeEntriesPerUnit = 32;

struct PrototypeFilter {
    ULONG halfLengthUnits;  // 4, 8, 12 or 16
    const LONG* entries;    // halfLengthUnits x 32 entries
};

extern const PrototypeFilter kPrototypeFilters[kRateConverterQualities];
