// The fields of a completed video buffer's stream header: data used, time stamp and duration,
// and the frame information that follows the header when the buffer carries it.
#pragma once

#include "driver/streaming/engine/frame_pacing.h"
#include "platform/ks/stream.h"

// How the pin stamps its frames.
struct FrameStamping {
    bool capturePin = false;      // the preview pin carries no time
    bool hasClock = false;        // the pin has a reference clock
    ULONG timestampMode = 0;      // non-zero: splice points only, no time
    LONGLONG clockTime = 0;       // the clock's correlated time now, 100 ns units
    LONG offsetMilliseconds = 0;  // added to the presentation time
    ULONG duration = 0;           // of one frame, 100 ns units
};

// A header with room for the frame information (the header and its 72-byte extension).
inline constexpr ULONG kHeaderWithFrameInfoBytes = 128;

// Fills `header` (of `header->Size` bytes) for a frame of `dataUsed` bytes and counts it as
// delivered in `pacer`. The frame information's picture number counts every frame the stream
// owed, dropped or delivered, this one included, and its drop count the frames dropped so far.
void StampCompletedFrame(KSSTREAM_HEADER* header, ULONG dataUsed, const FrameStamping& stamping,
                         FramePacer* pacer);
