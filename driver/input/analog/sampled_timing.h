// What the analog front end samples of a timing: at most 164 500 000 pixels a second and 4095
// pixels a line. A faster or longer line is sampled with fewer pixels, and its horizontal values
// shrink with it.
#pragma once

#include "driver/input/timing/timing_record.h"

inline constexpr ULONG kMaxSamplingClockHz = 164500000;
inline constexpr ULONG kMaxSampledLine = 4095;

struct SampledLine {
    ULONG hTotal;
    ULONG pixelClock;
    ULONG hActive;  // even when scaled
    ULONG hFrontPorch;
    ULONG hSyncWidth;
    ULONG hBackPorch;
};

// The line as sampled. A timing without any pixels gives all zeros.
SampledLine SampleTiming(const TimingRecord& timing);
