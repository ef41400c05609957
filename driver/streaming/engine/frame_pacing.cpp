/*
 * Keeps the due time of a stream's next frame: StartPacing sets the schedule, and each
 * AdvancePacing call moves it on by whole periods, so the due times never drift from the start
 * time.
 */
#include "driver/streaming/engine/frame_pacing.h"

void StartPacing(FramePacer* pacer, ULONG64 startTime, ULONG duration) {
    pacer->startTime = startTime;
    pacer->duration = duration == 0 ? 1 : duration;
    pacer->due = startTime + pacer->duration;
    pacer->delivered = 0;
    pacer->dropped = 0;
}

ULONG64 AdvancePacing(FramePacer* pacer, ULONG64 now, bool lowLatency) {
    const LONGLONG duration = pacer->duration;
    // One period of lateness is tolerated before frames are skipped. With due 1000, duration 100
    // and now 1350, late is 250 and missed is 2: the frames due at 1100 and 1200 are skipped and
    // 1300 is returned. The signed types keep an early wake negative instead of wrapping to a huge
    // count.
    const LONGLONG late = static_cast<LONGLONG>(now - pacer->due) - duration;
    const LONGLONG missed = late / duration;
    if (missed > 0) {
        pacer->due += static_cast<ULONG64>(missed) * pacer->duration;
        if (!lowLatency)
            pacer->dropped += static_cast<ULONG64>(missed);
    }
    pacer->due += pacer->duration;
    return pacer->due;
}
