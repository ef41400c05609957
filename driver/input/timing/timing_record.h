// A video timing as the analog inputs, the candidate list, the user's forced timing and the status
// records carry it. The record crosses the property boundary: byte-packed, little-endian.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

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

#pragma pack(push, 1)
struct TimingRecord {
    LONG type;         // TimingType
    ULONG pixelClock;  // Hz
    UCHAR interlaced;  // 1 when interlaced
    UCHAR syncTypes;   // accepted sync types (kSync* mask)
    UCHAR hPolarity;   // 1 positive
    UCHAR vPolarity;   // 1 positive
    USHORT hActive;
    USHORT hFrontPorch;
    USHORT hSyncWidth;
    USHORT hBackPorch;
    // Vertical values are per field when interlaced. Each field of an interlaced frame is stored
    // in whole lines; the half line each field carries is left out, and the frame's line count
    // (two fields plus one line) puts the two halves back.
    USHORT vActive;
    USHORT vFrontPorch;
    USHORT vSyncWidth;
    USHORT vBackPorch;
};
#pragma pack(pop)

static_assert(sizeof(TimingRecord) == 28);
static_assert(offsetof(TimingRecord, pixelClock) == 4);
static_assert(offsetof(TimingRecord, interlaced) == 8);
static_assert(offsetof(TimingRecord, syncTypes) == 9);
static_assert(offsetof(TimingRecord, hPolarity) == 10);
static_assert(offsetof(TimingRecord, vPolarity) == 11);
static_assert(offsetof(TimingRecord, hActive) == 12);
static_assert(offsetof(TimingRecord, hFrontPorch) == 14);
static_assert(offsetof(TimingRecord, hSyncWidth) == 16);
static_assert(offsetof(TimingRecord, hBackPorch) == 18);
static_assert(offsetof(TimingRecord, vActive) == 20);
static_assert(offsetof(TimingRecord, vFrontPorch) == 22);
static_assert(offsetof(TimingRecord, vSyncWidth) == 24);
static_assert(offsetof(TimingRecord, vBackPorch) == 26);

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
