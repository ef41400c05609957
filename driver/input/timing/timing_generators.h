// Timings computed from a size and a rate: VESA GTF, VESA CVT (normal and reduced blanking), and
// the Failsafe timing made from a sync measurement alone.
#pragma once

#include "driver/input/timing/sync_measurement.h"
#include "driver/input/timing/timing_record.h"
#include "platform/kernel/status.h"

// Sizes and rates the generators accept: 1 to kMaxGeneratedSize pixels or lines, and a frame
// rate of kMinGeneratedRefresh to kMaxGeneratedRefresh Hz (twice that in fields when interlaced).
inline constexpr LONG kMaxGeneratedSize = 16384;
inline constexpr double kMinGeneratedRefresh = 1.0;
inline constexpr double kMaxGeneratedRefresh = 500.0;

// The frame rate that timings are generated for from a measured frame duration (100 ns units):
// whole hundredths of a hertz. 0 for a zero duration.
double RefreshFromFrameDuration(ULONG frameDuration);

// Both generators fill `timing` (type kTimingGtf, kTimingCvt or kTimingCvtReducedBlanking, every
// sync type, the standard's polarities) and return STATUS_SUCCESS, or leave it all zero and return
//  - STATUS_INVALID_PARAMETER for a size or rate outside the accepted range, or an odd height for
//    interlaced GTF (its fields would hold half lines of picture);
//  - STATUS_NOT_SUPPORTED when the formula gives a timing that does not exist or does not fit the
//    record: a negative porch or blanking, a value above 65535, or a pixel clock of 0 or above
//    4 294 967 295 Hz.
// `refresh` is the frame rate; interlaced timings run two fields per frame. Margins, when asked
// for, are folded into the porches beside them, so H and V active stay the addressable size.
// Interlaced timings hold one field in whole lines (see TimingRecord).
NTSTATUS GenerateGtf(LONG width, LONG height, double refresh, bool interlaced, bool margins,
                     TimingRecord& timing);
NTSTATUS GenerateCvt(LONG width, LONG height, double refresh, bool interlaced, bool reducedBlanking,
                     bool margins, TimingRecord& timing);

// A timing that fits any measurement: 4:3 picture, no porches, the measured sync. The measured
// V sync width is shortened when it would leave no active line, the field keeping its measured
// line count; H active stops at 65535 and the pixel clock at 4 294 967 295 Hz. A zero frame
// duration gives a pixel clock of 0.
TimingRecord MakeFailsafe(const SyncMeasurement& measurement);
