// The entry of every request of the control protocol's sets on a capture filter: checks the
// item against the catalogue and the caller's rights, waits for the device's start, then hands
// the request along the chain (session, streams, device).
#pragma once

#include "driver/control/control_host.h"
#include "driver/control/filter_control_context.h"
#include "driver/streaming/video/video_filter.h"
#include "platform/ks/ks.h"

struct ControlTarget {
    ControlHost* host = nullptr;
    ULONG channel = 0;
    FilterControlContext* session = nullptr;
    VideoFilterContext* video = nullptr;  // null on the audio filter
};

// STATUS_NOT_FOUND when the request is of none of the six sets.
NTSTATUS DispatchControlProperty(const ControlTarget& target, PIRP irp, PKSIDENTIFIER request,
                                 PVOID data);
