// When a paced video stream owes the application its next frame, and how many it was too late
// for. The worker keeps one FramePacer per running pin: it delivers a frame whenever its timer
// fires at the due time and then asks the pacer for the next due time.
#pragma once

#include "platform/kernel/types.h"

struct FramePacer {
    ULONG64 startTime = 0;  // hardware clock, 100 ns units
    ULONG64 due = 0;        // when the frame now being waited for is due
    ULONG duration = 0;     // of one frame of the pin's format, 100 ns units
    ULONG64 delivered = 0;
    ULONG64 dropped = 0;
};

// The first frame is due one whole duration after the start: a frame due at the start itself
// would be delivered before any frame has been captured for the stream. A zero duration is taken
// as 1 so the pacer never divides by zero.
void StartPacing(FramePacer* pacer, ULONG64 startTime, ULONG duration);

// The timer fired at `now` (after the due frame was delivered, or not in low-latency mode).
// Skips the whole periods the worker was late by, counting them as dropped in paced mode, and
// returns the next due time. The lateness is signed: a timer that fires before its due time
// (a spurious or early wake) is not late at all.
ULONG64 AdvancePacing(FramePacer* pacer, ULONG64 now, bool lowLatency);
