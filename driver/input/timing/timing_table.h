// The built-in timings (legacy PC modes, VESA DMT, CTA-861 formats) in the order they are
// searched, and the resolutions for which timings are generated.
#pragma once

#include "driver/input/timing/custom_resolution.h"
#include "driver/input/timing/timing_record.h"

inline constexpr ULONG kBuiltInTimingCount = 151;
extern const TimingRecord kBuiltInTimings[kBuiltInTimingCount];

inline constexpr ULONG kGeneratedResolutionCount = 43;
extern const CustomResolution kGeneratedResolutions[kGeneratedResolutionCount];
