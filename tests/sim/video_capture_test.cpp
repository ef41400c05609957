// The capture engine as a driver sees it: events on the signal's timing, frames written into the
// ring at the programmed window, the ring index advancing, interlaced fields woven as programmed,
// and the pattern's frame code readable back from the stored frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "sim/video/frame_code.h"
#include "tests/sim/video_fixture.h"

namespace qn::sim::test {
namespace {

using CE = CaptureEngine;
constexpr uint32_t kEventStatus = ChannelCaptureBlock::kEventStatus;

std::optional<FrameCode> CodeOf(const uint32_t* words, uint32_t width) {
    std::vector<uint16_t> luma(width);
    for (uint32_t x = 0; x < width; ++x)
        luma[x] = static_cast<uint16_t>(StoreComponent(words[x], 1));
    return DecodeFrameCode(luma.data(), width, 1, 512);
}

class VideoCaptureTest : public VideoTest {
  protected:
    uint64_t Time(uint32_t lowRegister) {
        return uint64_t{R(Ch(0, lowRegister + 4))} << 32 | R(Ch(0, lowRegister));
    }
    // Waits on the virtual clock until the channel reports `bits`, then clears them.
    uint32_t WaitFor(uint32_t bits, bool clear = true, int64_t limit = kSecond) {
        for (int64_t waited = 0; waited < limit; waited += 100 * kMicrosecond) {
            const uint32_t status = R(Ch(0, kEventStatus));
            if ((status & bits) == bits) {
                if (clear)
                    W(Ch(0, kEventStatus), bits);
                return status;
            }
            Advance(100 * kMicrosecond);
        }
        ADD_FAILURE() << "no event " << bits;
        return 0;
    }
};

TEST_F(VideoCaptureTest, ProgressiveFramesFollowTheSignalTimingAndCycleThroughTheRing) {
    const SignalTiming timing = SignalTiming::Small(256, 64, 60);
    Capture(timing, {ColourFormat::Bt709, QuantRange::Limited, 8}, 1, 16);
    const double lineTime = double(timing.HTotal()) * kSecond / timing.pixelClockHz;

    std::vector<uint64_t> starts;
    for (unsigned frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        WaitFor(CE::kEventFrameStart, false);
        EXPECT_NE(R(kIrqStatus) & 1u << ChannelCaptureBlock::kInterruptBit, 0u);
        W(Ch(0, kEventStatus), CE::kEventFrameStart);
        const uint32_t start = R(Ch(0, CE::kStartEvent));
        EXPECT_EQ(start, 1u << 31 | (frame % 4) << 16);
        starts.push_back(Time(CE::kStartTimeLow));
        // Line progress every 16 lines: 16, 32, 48, 64 lines written.
        for (uint32_t lines = 16; lines <= 64; lines += 16) {
            WaitFor(CE::kEventLineProgress);
            EXPECT_EQ(R(Ch(0, CE::kProgressEvent)), 1u << 31 | (frame % 4) << 16 | (lines - 1));
        }
        WaitFor(CE::kEventFrameEnd);
        EXPECT_EQ(R(Ch(0, CE::kEndEvent)), 1u << 31 | (frame % 4) << 16);
        const double active = double(Time(CE::kEndTimeLow) - starts.back());
        EXPECT_NEAR(active, 64 * lineTime, 2.0);
    }
    // One frame period apart, no drift.
    const double period = double(kSecond) / 60;
    EXPECT_NEAR(double(starts[5] - starts[0]), 5 * period, 2.0);
    EXPECT_EQ(video().Capture(0).FramesCompleted(), 6u);
    EXPECT_EQ(video().Capture(0).Index(), 2u);

    // The half-size copy of store 1: each pixel the 2 x 2 average of the stored frame.
    const RingLayout& layout = video().Capture(0).Layout();
    ASSERT_TRUE(layout.halfCopy);
    for (const uint32_t row : {0u, 20u, 31u}) {
        const auto* half = reinterpret_cast<const uint32_t*>(video().Memory().Span(
            layout.halfBase + int64_t(layout.halfStoreBytes) + int64_t{row} * 512, 512));
        const uint32_t* a = RingLine(1, 2 * row, 256);
        const uint32_t* b = RingLine(1, 2 * row + 1, 256);
        for (uint32_t x = 0; x < 128; x += 9) {
            for (unsigned k = 0; k < 3; ++k) {
                const double mean =
                    (StoreComponent(a[2 * x], k) + StoreComponent(a[2 * x + 1], k) +
                     StoreComponent(b[2 * x], k) + StoreComponent(b[2 * x + 1], k)) /
                    4.0;
                EXPECT_NEAR(StoreComponent(half[x], k), mean, 1.0) << row << "," << x;
            }
        }
    }

    // Each store holds the newest frame written to it, stamped with its frame-start time.
    const uint32_t expectedFrame[4] = {4, 5, 2, 3};
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::optional<FrameCode> code = CodeOf(RingLine(i, 0, 256), 256);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->counter, expectedFrame[i]);
        EXPECT_EQ(code->time, starts[expectedFrame[i]]);
    }
}

TEST_F(VideoCaptureTest, WithoutPixelWorkFramesKeepTheirEventsButStoreNothing) {
    video().SetPixelWork(false);
    Capture(SignalTiming::Small(256, 64, 60), {ColourFormat::Bt709, QuantRange::Limited, 8}, 1, 16);
    for (unsigned frame = 0; frame < 3; ++frame) {
        WaitFor(CE::kEventFrameStart);
        WaitFor(CE::kEventFrameEnd);
        EXPECT_EQ(R(Ch(0, CE::kEndEvent)), 1u << 31 | frame << 16);
    }
    EXPECT_EQ(video().Capture(0).FramesCompleted(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        const uint32_t* line = RingLine(i, 0, 256);
        EXPECT_FALSE(CodeOf(line, 256).has_value()) << i;
        EXPECT_EQ(std::count(line, line + 256, 0u), 256) << i;
    }
}

TEST_F(VideoCaptureTest, InterlacedFieldsAreWovenIntoOneRingFrameStartingWithTheProgrammedField) {
    const SignalTiming timing = SignalTiming::Small(256, 64, 60, true);  // top field first
    auto source =
        Capture(timing, {ColourFormat::Bt601, QuantRange::Limited, 10}, 1 | CE::kControlTopFirst);
    // Top field: first field of the ring frame; bottom field: the second, flagged both ways.
    WaitFor(CE::kEventFrameStart);
    EXPECT_EQ(R(Ch(0, CE::kStartEvent)), 1u << 31);
    const uint64_t topTime = Time(CE::kStartTimeLow);
    WaitFor(CE::kEventFrameEnd);
    EXPECT_EQ(R(Ch(0, CE::kEndEvent)), 1u << 31);
    EXPECT_EQ(video().Capture(0).FramesCompleted(), 0u);
    WaitFor(CE::kEventFrameStart);
    EXPECT_EQ(R(Ch(0, CE::kStartEvent)), 1u << 31 | 1u << 30 | 1u << 29);
    const uint64_t bottomTime = Time(CE::kStartTimeLow);
    WaitFor(CE::kEventFrameEnd);
    EXPECT_EQ(video().Capture(0).FramesCompleted(), 1u);

    // Row 0 is the top field's first line, row 1 the bottom field's; the ramp starts on an even
    // row of the woven frame.
    const auto top = CodeOf(RingLine(0, 0, 256), 256), bottom = CodeOf(RingLine(0, 1, 256), 256);
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(*top, (FrameCode{0, topTime}));
    EXPECT_EQ(*bottom, (FrameCode{0, bottomTime}));
    const uint32_t ramp = source->RampTop();
    ASSERT_EQ(ramp % 2, 0u);
    EXPECT_EQ(RingLine(0, ramp - 1, 256)[0], RingLine(0, 2, 256)[0]);         // bars
    EXPECT_NE(RingLine(0, ramp, 256)[255], RingLine(0, ramp - 1, 256)[255]);  // ramp

    // Ring frames that begin with the bottom field pair it with the next frame's top field.
    W(Ch(0, CE::kControl), 1 | 2 | 1u << 8);
    W(Ch(0, kEventStatus), ~0u);
    WaitFor(CE::kEventFrameStart);
    EXPECT_EQ(R(Ch(0, CE::kStartEvent)), 1u << 31 | 1u << 30 | 1u << 16);
    WaitFor(CE::kEventFrameStart);
    EXPECT_EQ(R(Ch(0, CE::kStartEvent)), 1u << 31 | 1u << 29 | 1u << 16);
    W(Ch(0, kEventStatus), CE::kEventFrameEnd);  // the first field's
    WaitFor(CE::kEventFrameEnd);
    const auto even = CodeOf(RingLine(1, 0, 256), 256), odd = CodeOf(RingLine(1, 1, 256), 256);
    ASSERT_TRUE(even && odd);
    EXPECT_EQ(even->counter, odd->counter + 1);
}

TEST_F(VideoCaptureTest, WindowAndRingIndexAreTakenFromTheRegisters) {
    const SignalTiming timing = SignalTiming::Small(256, 64, 60);
    const SignalColour colour{ColourFormat::Rgb, QuantRange::Full, 8};
    Capture(timing, colour, 1 | 9u << 8);  // an index beyond the 4-frame ring
    // The window starts four columns before the active picture: blanking is stored black.
    const uint32_t x0 = timing.HStart() - 4;
    W(Ch(0, CE::kColumns), x0 | (x0 + 255) << 16);
    W(Ch(0, CE::kControl), 1 | 9u << 8);
    WaitFor(CE::kEventFrameEnd);
    EXPECT_EQ(R(Ch(0, CE::kEndEvent)), 1u << 31 | 1u << 16);
    EXPECT_EQ(board().trace().ViolationCount(), 0u);
    const uint32_t* row = RingLine(1, 10, 256);
    const Samples black = SamplesOf(0, 0, 0, colour), bar = SamplesOf(0.75, 0.75, 0.75, colour);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(row[x], StoreWord(black.c[0], black.c[1], black.c[2]));
    EXPECT_EQ(row[4], StoreWord(bar.c[0], bar.c[1], bar.c[2]));

    // Stopped, nothing more arrives.
    W(Ch(0, CE::kControl), 0);
    W(Ch(0, kEventStatus), ~0u);
    const uint64_t frames = video().Capture(0).FramesCompleted();
    Advance(100 * kMillisecond);
    EXPECT_EQ(video().Capture(0).FramesCompleted(), frames);
    EXPECT_EQ(R(Ch(0, kEventStatus)) & CE::kEventFrameStart, 0u);
}

}  // namespace
}  // namespace qn::sim::test
