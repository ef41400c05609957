// Which skipped input frames count as lost: every one in low-latency mode and for a pin at least
// as fast as its input; none for a slower pin, which skips frames by design. A frame delivered
// twice counts as a repeat.
#include <gtest/gtest.h>

#include <vector>

#include "driver/streaming/engine/input_frame_tracker.h"

namespace {

TEST(InputFrameTrackerTest, CountsTheInputFramesThatNoBufferTook) {
    struct Case {
        const char* what;
        ULONG pinDuration;
        ULONG64 inputPeriod;
        bool lowLatency;
        std::vector<ULONG64> delivered;  // sequence numbers of the frames the buffers carried
        ULONG64 overwritten;
        ULONG64 repeated;
    };
    const Case cases[] = {
        {"60 on 60, every frame", 166667, 166667, false, {1, 2, 3, 4}, 0, 0},
        {"60 on 60, three skipped", 166667, 166667, false, {1, 2, 6, 7}, 3, 0},
        {"60 on a 60 Hz input a little faster", 166667, 166666, false, {1, 3}, 1, 0},
        {"30 on 60, every second by design", 333333, 166667, false, {1, 3, 5, 7}, 0, 0},
        {"30 on 24, a repeat", 333333, 416667, false, {1, 2, 2, 3}, 0, 1},
        {"low latency, slow pin, two skipped", 333333, 166667, true, {1, 2, 5}, 2, 0},
        {"the ring starts over", 166667, 166667, false, {7, 8, 1, 2}, 0, 0},
        {"ring entries without a frame", 166667, 166667, false, {0, 1, 0, 2}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputFrameTracker tracker;
        InputFrameCounts counts;
        for (ULONG64 sequence : c.delivered) {
            TrackInputFrame(&tracker, &counts, sequence, sequence * c.inputPeriod + 5000,
                            c.pinDuration, c.lowLatency);
        }
        EXPECT_EQ(counts.overwritten, c.overwritten);
        EXPECT_EQ(counts.repeated, c.repeated);
    }
}

}  // namespace
