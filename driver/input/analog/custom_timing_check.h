// Whether a user's custom timing applies to a measured signal, and the geometry an applied one
// gives the capture.
#pragma once

#include "driver/input/analog/custom_timing.h"
#include "driver/input/timing/timing_record.h"

// The front end cannot sample a custom line faster than this.
inline constexpr ULONG kMaxCustomPixelClockHz = 166000000;

// The record is usable (sizes inside its own totals, a frame duration, a pixel clock the front
// end reaches) and its signal matches `measured`: sync type and interlace equal, V sync width
// and total lines within one line, frame durations within `tolerance` (100 ns units).
bool CustomTimingFits(const CustomTiming& custom, const SyncMeasurement& measured, ULONG tolerance);

// The timing a custom record describes, for display: type none, the sampled line as H values
// (back porch = X offset, no sync), the picture's lines per field and the record's measurement.
TimingRecord CustomTimingRecord(const CustomTiming& custom);

// Whether two measurements differ: sync type, interlace, polarities (separate sync only), V sync
// width and total lines, and the frame duration by more than `tolerance`. Two without a sync
// type are equal.
bool SyncMeasurementDiffers(const SyncMeasurement& a, const SyncMeasurement& b, ULONG tolerance);
