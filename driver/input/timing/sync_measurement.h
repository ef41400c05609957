// What the analog front end measures of an incoming sync signal. Byte-packed: it opens the
// analog part of the input-specific status record.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

#pragma pack(push, 1)
struct SyncMeasurement {
    UCHAR syncType;       // 0 none, else one of kSyncSeparate, kSyncComposite, kSyncEmbedded
    UCHAR hPolarity;      // 1 positive
    UCHAR vPolarity;      // 1 positive
    UCHAR interlaced;     // 1 when interlaced
    ULONG frameDuration;  // 100 ns units, of the whole frame
    USHORT vSyncWidth;    // lines
    USHORT totalLines;    // lines per frame
};
#pragma pack(pop)

static_assert(sizeof(SyncMeasurement) == 12);
static_assert(offsetof(SyncMeasurement, frameDuration) == 4);
static_assert(offsetof(SyncMeasurement, vSyncWidth) == 8);
static_assert(offsetof(SyncMeasurement, totalLines) == 10);
