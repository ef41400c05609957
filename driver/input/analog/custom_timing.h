// A user's adjustment of the analog capture window for one input timing: the measurement the
// signal must match, then the geometry to capture. Crosses the property boundary and is stored
// as the "CustomVideoTimings" setting: byte-packed, little-endian.
#pragma once

#include <cstddef>

#include "driver/input/timing/sync_measurement.h"
#include "platform/kernel/types.h"

#pragma pack(push, 1)
struct CustomTiming {
    SyncMeasurement signal;
    USHORT aspectX;
    USHORT aspectY;
    USHORT xOffset;
    USHORT yOffset;
    USHORT width;
    USHORT height;
    USHORT totalWidth;  // pixels per line to sample
    UCHAR horizontalAlignment;
};
#pragma pack(pop)

static_assert(sizeof(CustomTiming) == 27);
static_assert(offsetof(CustomTiming, aspectX) == 12);
static_assert(offsetof(CustomTiming, xOffset) == 16);
static_assert(offsetof(CustomTiming, width) == 20);
static_assert(offsetof(CustomTiming, totalWidth) == 24);
static_assert(offsetof(CustomTiming, horizontalAlignment) == 26);
