// Finds the timings that fit a sync measurement: the user's resolutions and the built-in
// resolution list through GTF, CVT and CVT reduced blanking, and the built-in table, in passes of
// growing tolerance; the Failsafe timing when nothing fits.
#pragma once

#include "driver/input/analog/timing_candidates.h"
#include "driver/input/timing/custom_resolution.h"
#include "driver/input/timing/sync_measurement.h"
#include "platform/kernel/status.h"

// Refills `candidates` for `measurement`. `custom` holds `customCount` resolutions (null when the
// count is 0), searched in their order before the built-in ones.
// Fails with STATUS_INVALID_PARAMETER, leaving the list empty, for a zero frame duration, a sync
// type that is not one of kSyncSeparate, kSyncComposite or kSyncEmbedded, or a null `custom`
// with a non-zero count. Otherwise succeeds with at least one candidate.
NTSTATUS FindTimings(const SyncMeasurement& measurement, const CustomResolution* custom,
                     ULONG customCount, TimingCandidateList& candidates);
