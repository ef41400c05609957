// Which input frames a running video stream delivered: from the ring frames' sequence numbers
// the stream learns the input frames the ring overwrote before any buffer took them, and the
// buffers that repeated the frame before.
#pragma once

#include "platform/kernel/types.h"

struct InputFrameTracker {
    ULONG64 lastSequence = 0;  // 0: nothing delivered from the ring yet
    ULONG64 lastStart = 0;     // hardware clock at the start of that frame
};

struct InputFrameCounts {
    ULONG64 overwritten = 0;
    ULONG64 repeated = 0;
};

// A buffer was filled from the input frame numbered `sequence` (0 when the ring entry held no
// frame), which started at `startTime`. Input frames skipped since the last delivered one count as
// overwritten when the stream wanted every input frame: always in low-latency mode, and in paced
// mode when the pin's frame duration is no longer than the input's (measured over the skipped
// frames, with 1/16 tolerance for a clock that jitters). A slower pin skips input frames by
// design; those are not losses.
void TrackInputFrame(InputFrameTracker* tracker, InputFrameCounts* counts, ULONG64 sequence,
                     ULONG64 startTime, ULONG pinDuration, bool lowLatency);
