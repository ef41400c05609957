// The capture geometry of an applied analog timing: the sampled line, where the picture starts,
// the alignment value the front end gets, and whether embedded sync is tri-level.
#pragma once

#include "driver/input/timing/timing_record.h"

// What the detector found about embedded sync.
enum class SyncLevelClass : UCHAR { kUnknown = 0, kBiLevel = 1, kTriLevel = 2 };

struct AnalogGeometryInput {
    bool embeddedSync;
    bool locked;  // the last stored state was Locked
    SyncLevelClass syncLevel;
    LONG hOverride;  // the X offset automatic alignment found, -1 when none
};

struct AnalogGeometry {
    UCHAR triLevel;
    USHORT aspectX, aspectY;
    USHORT xOffset, yOffset;
    USHORT width, height;  // height of a whole frame
    USHORT totalWidth;     // pixels sampled a line
    UCHAR hAlignment;
    USHORT hSyncTerm;  // the sampled H sync width
};

// The greatest common divisor (0 when both are 0), for reducing picture ratios.
ULONG GreatestCommonDivisor(ULONG a, ULONG b);

AnalogGeometry DeriveAnalogGeometry(const TimingRecord& timing, const AnalogGeometryInput& input);
