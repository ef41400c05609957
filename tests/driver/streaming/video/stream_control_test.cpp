// How a running pin's buffers are stamped, and what stops, pauses and power changes do to a
// running pin.
#include <gtest/gtest.h>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

using plat::clock::kMillisecond;
using plat::ks::client::BufferKind;

constexpr ULONG kTimed = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_TIMEVALID |
                         KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;

// Capture buffers carry the graph clock's time at completion (plus the video offset) and the
// frame duration; with time stamps off they are splice points only; preview buffers carry
// nothing.
TEST_F(StreamTest, BuffersAreStampedWithTheGraphClock) {
    struct Case {
        const char* what;
        ULONG mode;
        ULONG offsetMilliseconds;
        bool preview;
        ULONG options;
    };
    const Case cases[] = {
        {"capture", 0, 0, false, kTimed},
        {"capture with an offset", 0, 20, false, kTimed},
        {"splice points only", 1, 0, false, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT},
        {"preview", 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithoutSource(
            {{u"TimestampMode", c.mode}, {u"TimestampOffsetVideo", c.offsetMilliseconds}});
        Handle clock = 0;
        ASSERT_EQ(client().CreateClock(&clock), STATUS_SUCCESS);
        ASSERT_EQ(client().SetClockState(clock, KSSTATE_RUN), STATUS_SUCCESS);
        const Handle pin = CreatePin(Fourcc::YUY2, 640, 360, k30Fps, c.preview);
        ASSERT_EQ(client().SetPinClock(pin, clock), STATUS_SUCCESS);
        Run(pin, 3);
        LONGLONG previous = 0;
        for (int i = 0; i < 3; ++i) {
            const CompletedBuffer done = Take(pin);
            LONGLONG now = 0;
            ASSERT_EQ(client().ClockTime(clock, &now), STATUS_SUCCESS);
            EXPECT_EQ(done.header.OptionsFlags, c.options);
            EXPECT_EQ(done.FrameInfo().PictureNumber, i + 1);
            if ((c.options & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) == 0)
                continue;
            const LONGLONG stamped =
                done.header.PresentationTime.Time - LONGLONG{c.offsetMilliseconds} * 10000;
            EXPECT_LE(stamped, now);
            EXPECT_GE(stamped, now - kMillisecond);
            EXPECT_EQ(done.header.PresentationTime.Numerator, 1u);
            EXPECT_EQ(done.header.PresentationTime.Denominator, 1u);
            EXPECT_EQ(done.header.Duration, k30Fps);
            if (i > 0) {
                EXPECT_NEAR(static_cast<double>(stamped - previous), static_cast<double>(k30Fps),
                            2.0 * kMillisecond);
            }
            previous = stamped;
        }
        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(clock), STATUS_SUCCESS);
        Teardown();
    }
}

// A buffer without data is handed back untouched and the next queued buffer gets the frame.
TEST_F(StreamTest, ABufferWithoutDataIsSkipped) {
    OpenWithoutSource();
    const Handle pin = CreatePin(Fourcc::YUY2, 640, 360, k30Fps);
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
        ASSERT_EQ(client().SetState(pin, s), STATUS_SUCCESS);
    uint64_t id = 0;
    ASSERT_EQ(client().QueueBuffer(pin, BufferKind::ZeroLength, 0, kHeaderWithFrameInfo, &id),
              STATUS_SUCCESS);
    Queue(pin, 1);
    ASSERT_EQ(client().SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    const CompletedBuffer skipped = Take(pin);
    EXPECT_EQ(skipped.id, id);
    EXPECT_EQ(skipped.header.DataUsed, 0u);
    const CompletedBuffer filled = Take(pin);
    EXPECT_EQ(filled.header.DataUsed, imageSize_);
    EXPECT_EQ(filled.FrameInfo().PictureNumber, 1);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

// Leaving run ends the worker at once, also while it waits for lines of a frame that stopped
// arriving; numbering goes on after a pause (frames keep coming without the input) and starts
// again after a stop.
TEST_F(StreamTest, LeavingRunIsPromptAndNumberingFollowsTheState) {
    Open(sim::SignalTiming::P1080(60), {{u"VideoCapturePresetLowLatency", 1}});
    ASSERT_TRUE(WaitForCapture());
    const Handle pin = CreatePin(Fourcc::YUY2, 1920, 1080, k30Fps);
    Run(pin, 6);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 1);
    // Low latency: the worker is now in the middle of the next input frame, whose lines stop
    // coming when the source goes away.
    Advance(5 * kMillisecond);
    ASSERT_TRUE(fn().ConnectSource(0, nullptr));
    Advance(kMillisecond);
    int64_t before = plat::clock::Now();
    ASSERT_EQ(client().SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_LT(plat::clock::Now() - before, 5 * kMillisecond);
    ASSERT_EQ(client().SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    const LONGLONG resumed = Take(pin).FrameInfo().PictureNumber;
    EXPECT_GE(resumed, 2);  // the interrupted frame may or may not have been completed
    EXPECT_LE(resumed, 3);
    before = plat::clock::Now();
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_LT(plat::clock::Now() - before, 5 * kMillisecond);
    // The buffers still queued come back unfilled.
    CompletedBuffer returned;
    while (client().WaitBuffer(pin, 0, &returned) == STATUS_SUCCESS)
        EXPECT_NE(returned.status, STATUS_SUCCESS);
    Run(pin, 1);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 1);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

// The device's sleep stops a running pin's delivery; waking brings it back, numbered on.
TEST_F(StreamTest, SleepPausesDeliveryAndWakeResumesIt) {
    OpenWithoutSource();
    const Handle pin = CreatePin(Fourcc::YUY2, 640, 360, k30Fps);
    Run(pin, 4);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 1);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 2);
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    CompletedBuffer none;
    EXPECT_EQ(client().WaitBuffer(pin, 200 * kMillisecond, &none), STATUS_TIMEOUT);
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 3);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 4);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
