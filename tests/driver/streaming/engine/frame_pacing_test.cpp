// The paced worker's arithmetic: which input frames a pin receives at its own rate, what a late
// worker counts as dropped, and the header fields each completed frame carries.
#include <gtest/gtest.h>

#include <vector>

#include "driver/streaming/engine/frame_completion.h"
#include "driver/streaming/engine/frame_pacing.h"
#include "platform/ks/media_video.h"

namespace {

// Input frame k is complete from k * period + 1000 on (a little after its period starts).
ULONG64 NewestComplete(ULONG64 now, ULONG64 period) {
    return (now - 1000) / period;
}

TEST(FramePacingTest, APinReceivesTheNewestInputFrameAtItsOwnRate) {
    struct Case {
        const char* name;
        ULONG pinDuration;
        ULONG64 inputPeriod;
        std::vector<ULONG64> inputFrames;  // what the first deliveries carry
    };
    const Case cases[] = {
        {"30 on 60: every second frame", 333333, 166667, {1, 3, 5, 7, 9, 11}},
        {"24 on 60: two and three frames apart", 416667, 166667, {2, 4, 7, 9, 12, 14}},
        {"30 on 24: a frame repeats", 333333, 416667, {0, 1, 2, 3, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer;
        StartPacing(&pacer, 0, c.pinDuration);
        std::vector<ULONG64> got;
        while (got.size() < c.inputFrames.size()) {
            const ULONG64 now = pacer.due;  // the timer fires on time
            got.push_back(NewestComplete(now, c.inputPeriod));
            AdvancePacing(&pacer, now, false);
        }
        EXPECT_EQ(got, c.inputFrames);
        EXPECT_EQ(pacer.dropped, 0u);
    }
}

TEST(FramePacingTest, TheFirstFrameIsDueOneDurationAfterTheStart) {
    FramePacer pacer;
    StartPacing(&pacer, 5000000, 333333);
    EXPECT_EQ(pacer.due, 5333333u);
    EXPECT_EQ(AdvancePacing(&pacer, 5333333, false), 5666666u);
}

TEST(FramePacingTest, LateAndEarlyWakes) {
    struct Case {
        const char* name;
        LONGLONG wakeOffset;  // from the due time
        bool lowLatency;
        ULONG64 dropped;
        ULONG64 nextDue;  // from the old due time, in durations
    };
    constexpr ULONG kDuration = 166667;
    const Case cases[] = {
        {"on time", 0, false, 0, 1},
        {"late by less than one period", kDuration - 1, false, 0, 1},
        {"delayed three periods: two dropped", 3 * kDuration, false, 2, 3},
        {"low latency skips without counting", 3 * kDuration, true, 0, 3},
        // Unsigned arithmetic would turn an early wake into billions of missed frames.
        {"woken early", -1000, false, 0, 1},
        {"woken long before the due time", -5 * LONGLONG{kDuration}, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer;
        StartPacing(&pacer, 100 * ULONG64{kDuration}, kDuration);
        const ULONG64 due = pacer.due;
        AdvancePacing(&pacer, due + c.wakeOffset, c.lowLatency);
        EXPECT_EQ(pacer.dropped, c.dropped);
        EXPECT_EQ(pacer.due, due + c.nextDue * kDuration);
    }
}

struct HeaderWithInfo {
    KSSTREAM_HEADER header;
    KS_FRAME_INFO info;
};

TEST(FrameCompletionTest, StampsTimeAndCountsPictures) {
    HeaderWithInfo h{};
    h.header.Size = sizeof h;
    h.info.hDirectDraw = 77;  // left alone
    FramePacer pacer;
    StartPacing(&pacer, 0, 333333);
    FrameStamping s;
    s.capturePin = s.hasClock = true;
    s.clockTime = 12340000;
    s.offsetMilliseconds = -2;
    s.duration = 333333;
    StampCompletedFrame(&h.header, 4096, s, &pacer);
    EXPECT_EQ(h.header.DataUsed, 4096u);
    EXPECT_EQ(h.header.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT |
                                         KSSTREAM_HEADER_OPTIONSF_TIMEVALID |
                                         KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
    EXPECT_EQ(h.header.PresentationTime.Time, 12320000);
    EXPECT_EQ(h.header.PresentationTime.Numerator, 1u);
    EXPECT_EQ(h.header.PresentationTime.Denominator, 1u);
    EXPECT_EQ(h.header.Duration, 333333);
    EXPECT_EQ(h.info.ExtendedHeaderSize, 72u);
    EXPECT_EQ(h.info.PictureNumber, 1);
    EXPECT_EQ(h.info.hDirectDraw, 77u);

    // A worker three periods late: the late frame is produced, two are dropped, and the picture
    // number jumps over them; the frame says how many were dropped so far.
    AdvancePacing(&pacer, pacer.due + 3 * 333333, false);
    StampCompletedFrame(&h.header, 4096, s, &pacer);
    EXPECT_EQ(h.info.PictureNumber, 4);
    EXPECT_EQ(h.info.DropCount, 2);
}

TEST(FrameCompletionTest, UntimedFramesAndShortHeaders) {
    struct Case {
        const char* name;
        bool capturePin, hasClock;
        ULONG timestampMode;
        ULONG options;
    };
    const Case cases[] = {
        {"preview pin", false, true, 0, 0},
        {"no clock", true, false, 0, 0},
        {"time stamps off: splice points only", true, true, 1,
         KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderWithInfo h{};
        h.header.Size = sizeof(KSSTREAM_HEADER);  // no room for the frame information
        h.info.ExtendedHeaderSize = 0xDEAD;
        FramePacer pacer;
        StartPacing(&pacer, 0, 333333);
        FrameStamping s;
        s.capturePin = c.capturePin;
        s.hasClock = c.hasClock;
        s.timestampMode = c.timestampMode;
        s.clockTime = 999;
        StampCompletedFrame(&h.header, 10, s, &pacer);
        EXPECT_EQ(h.header.OptionsFlags, c.options);
        EXPECT_EQ(h.header.PresentationTime.Time, 0);
        EXPECT_EQ(h.info.ExtendedHeaderSize, 0xDEADu);
        EXPECT_EQ(pacer.delivered, 1u);
    }
}

}  // namespace
