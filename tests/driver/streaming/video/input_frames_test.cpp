// Frames of a locked input: which input frames a paced pin gets, one frame per input frame in
// low-latency mode, interlaced frames at full size and below, and capture following a change of
// the input's format while a pin runs.
#include <gtest/gtest.h>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

using plat::clock::kMillisecond;
using sim::SignalTiming;

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;

// A 30 frames-a-second pin on a 60 Hz input gets every second input frame; a 60 Hz pin gets
// every one.
TEST_F(StreamTest, PacedPinTakesTheNewestCompleteInputFrame) {
    Open(SignalTiming::P1080(60));
    ASSERT_TRUE(WaitForCapture());
    for (const auto& [interval, step] : {std::pair{k30Fps, 2u}, std::pair{k60Fps, 1u}}) {
        SCOPED_TRACE(interval);
        const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, interval);
        Run(pin, 8);
        std::vector<uint32_t> counters;
        for (int i = 0; i < 8; ++i) {
            const CompletedBuffer done = Take(pin);
            const auto code = CodeOfYuy2(done.Bytes(), kWidth);
            ASSERT_TRUE(code.has_value()) << i;
            counters.push_back(code->counter);
        }
        // The pin's and the input's periods differ by 100 ns at most: apart from one
        // boundary, every step is the same.
        int off = 0;
        for (size_t i = 1; i < counters.size(); ++i) {
            const uint32_t d = counters[i] - counters[i - 1];
            if (d != step)
                ++off;
            EXPECT_LE(d, step + 1) << i;
        }
        EXPECT_LE(off, 2);
        EXPECT_NEAR(static_cast<double>(counters.back() - counters.front()), 7.0 * step, 1.0);
        EXPECT_EQ(Dropped(pin).DropCount, 0);
        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    }
}

// An interlaced input. Woven at full size (deinterlace mode 0) the top field's code is on line 0
// and the bottom field's on line 1: the same frame number, the bottom field the later one. Blended
// (mode 1, the default) the picture keeps the top field's code on line 0. At a third of the size
// the pin reads one field and scales it.
TEST_F(StreamTest, InterlacedFramesArriveAtFullSizeAndBelow) {
    struct Case {
        ULONG deinterlaceMode;
        LONG width, height;
        bool bottomCodeOnLine1;
    };
    for (const Case c : {Case{0, kWidth, kHeight, true}, Case{1, kWidth, kHeight, false},
                         Case{0, 640, 360, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.deinterlaceMode << ", " << c.width);
        Open(SignalTiming::I1080(60), {{u"VideoCapturePresetDeinterlaceMode", c.deinterlaceMode}});
        ASSERT_TRUE(WaitForCapture());
        const Handle pin = CreatePin(Fourcc::YUY2, c.width, c.height, k30Fps);
        Run(pin, 3);
        std::optional<uint32_t> previous;
        for (int i = 0; i < 3; ++i) {
            const std::vector<uint8_t> bytes = Take(pin).Bytes();
            ASSERT_EQ(bytes.size(), size_t(c.width) * size_t(c.height) * 2) << i;
            const auto top = CodeOfYuy2(bytes, size_t(c.width));
            ASSERT_TRUE(top.has_value()) << i;
            if (previous.has_value()) {
                EXPECT_GT(top->counter, *previous) << i;
            }
            previous = top->counter;
            if (c.bottomCodeOnLine1) {
                const std::vector<uint8_t> line1(bytes.begin() + 2 * c.width,
                                                 bytes.begin() + 4 * c.width);
                const auto bottom = CodeOfYuy2(line1, size_t(c.width));
                ASSERT_TRUE(bottom.has_value()) << i;
                EXPECT_EQ(bottom->counter, top->counter);
                EXPECT_GT(bottom->time, top->time);
            }
        }
        EXPECT_EQ(Dropped(pin).DropCount, 0);
        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(filter_), STATUS_SUCCESS);
        Teardown();
        system_.reset();
    }
}

// Low latency with a locked input: one buffer per input frame, whatever the pin's rate, each
// completed soon after its frame ended rather than at the pin's next due time.
TEST_F(StreamTest, LowLatencyFollowsTheInputFrameByFrame) {
    Open(SignalTiming::P1080(60), {{u"VideoCapturePresetLowLatency", 1}});
    ASSERT_TRUE(WaitForCapture());
    const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, k30Fps);
    Run(pin, 10);
    std::optional<uint32_t> previous;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const CompletedBuffer done = Take(pin);
        const ULONG64 completed = HardwareClock();
        const auto code = CodeOfYuy2(done.Bytes(), kWidth);
        ASSERT_TRUE(code.has_value());
        if (previous) {
            EXPECT_EQ(code->counter, *previous + 1);
        }
        previous = code->counter;
        // The frame started at code->time and takes 16.7 ms to arrive: the buffer comes back
        // within a few milliseconds of its end.
        EXPECT_GE(completed, code->time + 16 * 10000);
        EXPECT_LE(completed, code->time + 22 * 10000);
    }
    EXPECT_EQ(Dropped(pin).DropCount, 0);
    // Waiting for lines marked the channel active; the marks go 1000 ms after the last wait.
    const ULONG controlRegister = CaptureChannelBase(0) + 4;
    EXPECT_EQ(device().ChannelControlWord(0) & 0x50, 0x50u);
    EXPECT_EQ(device().ReadRegister(controlRegister) & 0x50, 0x50u);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    Advance(900 * kMillisecond);
    EXPECT_EQ(device().ChannelControlWord(0) & 0x50, 0x50u);
    Advance(200 * kMillisecond);
    EXPECT_EQ(device().ChannelControlWord(0), 0x3AFu);
    EXPECT_EQ(device().ReadRegister(controlRegister), 0x3AFu);
}

// A new input format while a pin runs: the service thread stops capture, reprograms it for the
// new picture and frames of the new input arrive, scaled to the pin's size.
TEST_F(StreamTest, CaptureFollowsANewInputFormat) {
    Open(SignalTiming::P1080(60));
    ASSERT_TRUE(WaitForCapture());
    const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, k30Fps);
    Run(pin, 2);
    EXPECT_TRUE(CodeOfYuy2(Take(pin).Bytes(), kWidth).has_value());
    EXPECT_EQ(device().CaptureEngine(0)->Geometry().width, 1920u);

    const ULONG64 switched = HardwareClock();
    ASSERT_TRUE(fn().ConnectSource(
        0, std::make_shared<sim::TestPatternSource>(SignalTiming::P720(60), sim::SignalColour{})));
    for (int i = 0; i < 300 && device().CaptureEngine(0)->Geometry().width != 1280; ++i)
        Advance(10 * kMillisecond);
    const CaptureGeometry g = device().CaptureEngine(0)->Geometry();
    EXPECT_EQ(g.width, 1280u);
    EXPECT_EQ(g.height, 720u);
    // Give the new capture a frame, then take the buffers in flight and two more.
    Advance(40 * kMillisecond);
    CompletedBuffer stale;
    while (client().WaitBuffer(pin, 0, &stale) == STATUS_SUCCESS) {
    }
    Queue(pin, 2);
    for (int i = 0; i < 2; ++i) {
        const auto code = CodeOfYuy2(Take(pin).Bytes(), kWidth);
        ASSERT_TRUE(code.has_value()) << i;
        EXPECT_GT(code->time, switched) << i;
    }
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
