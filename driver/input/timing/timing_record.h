// A video timing as the analog inputs, the candidate list, the user's forced timing and the status
// records carry it. The record crosses the property boundary: byte-packed, little-endian.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"
#include "shared/control/timing_records.h"

// Where a timing came from.
enum TimingType : LONG {
    kTimingNone = 0,
    kTimingLegacy = 1,
    kTimingDmt = 2,
    kTimingCea = 4,
    kTimingGtf = 8,
    kTimingCvt = 16,
    kTimingCvtReducedBlanking = 32,
    kTimingFailsafe = 8192,
};

// Sync types, as measured (one bit) and as accepted by a timing (a mask of them).
inline constexpr UCHAR kSyncSeparate = 1;
inline constexpr UCHAR kSyncComposite = 2;
inline constexpr UCHAR kSyncEmbedded = 4;
inline constexpr UCHAR kSyncAny = kSyncSeparate | kSyncComposite | kSyncEmbedded;

// The protocol's record (vertical values are per field when interlaced: each field of an
// interlaced frame is stored in whole lines; the half line each field carries is left out, and
// the frame's line count, two fields plus one line, puts the two halves back).
using TimingRecord = control::TimingRecord;

inline constexpr ULONG HTotal(const TimingRecord& t) {
    return ULONG{t.hActive} + t.hFrontPorch + t.hSyncWidth + t.hBackPorch;
}

// Lines of one field (of the frame when progressive).
inline constexpr ULONG VTotal(const TimingRecord& t) {
    return ULONG{t.vActive} + t.vFrontPorch + t.vSyncWidth + t.vBackPorch;
}

inline constexpr ULONG LinesPerFrame(const TimingRecord& t) {
    return t.interlaced ? 2 * VTotal(t) + 1 : VTotal(t);
}
