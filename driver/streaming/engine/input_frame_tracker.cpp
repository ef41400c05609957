/*
 * Compares a delivered sequence number with the last one kept in the tracker, adds a repeat or the
 * skipped frames to the counts, then moves the tracker on.
 */
#include "driver/streaming/engine/input_frame_tracker.h"

void TrackInputFrame(InputFrameTracker* tracker, InputFrameCounts* counts, ULONG64 sequence,
                     ULONG64 startTime, ULONG pinDuration, bool lowLatency) {
    if (sequence == 0)
        return;
    const ULONG64 last = tracker->lastSequence;
    if (last != 0 && sequence == last) {
        ++counts->repeated;
    } else if (last != 0 && sequence > last + 1) {
        const ULONG64 span = sequence - last;
        bool everyFrameWanted = lowLatency;
        if (!everyFrameWanted && startTime > tracker->lastStart) {
            const ULONG64 inputDuration = (startTime - tracker->lastStart) / span;
            // Paced example: sequence 10 to 13 over 500000 units gives 166666 per input frame;
            // with the sixteenth, a pin duration up to 177082 counts 2 overwritten.
            everyFrameWanted = pinDuration <= inputDuration + inputDuration / 16;
        }
        if (everyFrameWanted)
            counts->overwritten += span - 1;
    }
    // A ring that restarted (a new capture) numbers from the start again.
    if (sequence != last) {
        tracker->lastSequence = sequence;
        tracker->lastStart = startTime;
    }
}
