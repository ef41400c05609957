// What a running pin counts as lost, on the virtual clock: frames due while no buffer is queued,
// periods a held-up worker missed, input frames the ring overwrote while the stream wanted every
// one, and repeats of the input frame before; and the counts read while the worker writes them
// always belong together.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

using sim::SignalTiming;

// Holds every transfer path of the device for a while, as a busy device would.
void HoldPaths(CaptureDevice& device, LONGLONG duration, void (*advance)(LONGLONG)) {
    TransferPathHost& paths = device.TransferPaths();
    std::vector<ULONG> held;
    for (ULONG i = 0; i < device.TransferPathCount(); ++i)
        held.push_back(paths.AcquirePath());
    advance(duration);
    for (ULONG path : held)
        paths.ReleasePath(path);
}

TEST_F(StreamTest, LossesAreCountedByCause) {
    struct Case {
        const char* what;
        unsigned inputRate;
        LONGLONG interval;
        bool lowLatency;
        bool holdPaths;  // the worker is held up for ten pin periods after the first buffer
        bool starve;     // nothing is queued for ten pin periods after the first buffer
        ULONG64 minLate, maxLate;
        ULONG64 minSkipped, maxSkipped;
        ULONG64 minOverwritten, maxOverwritten;
        ULONG64 minRepeated, maxRepeated;
    };
    const Case cases[] = {
        {"60 on 60, nothing lost", 60, k60Fps, false, false, false, 0, 0, 0, 0, 0, 1, 0, 1},
        {"no buffer queued", 60, k30Fps, false, false, true, 0, 0, 9, 11, 0, 0, 0, 0},
        {"held up, pin as fast as the input", 60, k60Fps, false, true, false, 8, 10, 0, 0, 8, 11, 0,
         1},
        {"held up, pin slower than the input", 60, k30Fps, false, true, false, 8, 10, 0, 0, 0, 0, 0,
         0},
        {"held up in low latency", 60, k30Fps, true, true, false, 0, 0, 0, 0, 8, 11, 0, 0},
        {"30 on 50: skips by design", 50, k30Fps, false, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"60 on 50: repeats", 50, k60Fps, false, false, false, 0, 0, 0, 0, 0, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(SignalTiming::P1080(c.inputRate),
             {{u"VideoCapturePresetLowLatency", c.lowLatency ? 1u : 0u}});
        WithoutPixels();
        ASSERT_TRUE(WaitForCapture());
        const Handle pin = CreatePin(Fourcc::YUY2, 640, 360, c.interval);
        Run(pin, c.starve ? 1 : 4);
        CompletedBuffer done = Take(pin);
        if (c.holdPaths) {
            // A pin period, or in low latency an input period, is what the worker misses.
            const LONGLONG period = c.lowLatency ? k60Fps : c.interval;
            HoldPaths(device(), 10 * period, [](LONGLONG d) { Advance(d); });
        }
        if (c.starve)
            Advance(10 * c.interval);
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(client().Requeue(pin, done, nullptr), STATUS_SUCCESS);
            done = Take(pin);
            ASSERT_EQ(done.header.DataUsed, imageSize_);
        }
        const auto lost = DroppedDetail(pin);
        EXPECT_GE(lost.detail.late, c.minLate);
        EXPECT_LE(lost.detail.late, c.maxLate);
        EXPECT_EQ(lost.detail.emptyBuffers, 0u);
        EXPECT_EQ(static_cast<ULONG64>(lost.current.DropCount), lost.detail.late);
        EXPECT_GE(lost.detail.skippedNoBuffer, c.minSkipped);
        EXPECT_LE(lost.detail.skippedNoBuffer, c.maxSkipped);
        EXPECT_GE(lost.detail.ringOverwritten, c.minOverwritten);
        EXPECT_LE(lost.detail.ringOverwritten, c.maxOverwritten);
        EXPECT_GE(lost.detail.repeated, c.minRepeated);
        EXPECT_LE(lost.detail.repeated, c.maxRepeated);
        // The last buffer's frame information agrees with the property.
        EXPECT_EQ(done.FrameInfo().PictureNumber, lost.current.PictureNumber);
        EXPECT_EQ(done.FrameInfo().DropCount, lost.current.DropCount);
        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        Teardown();
    }
}

// A second thread reads the counts as fast as it can while the worker delivers and drops
// frames: every reading is of one moment (the picture number is the frames delivered plus those
// dropped, and the drop count is the late periods plus the empty buffers) and none goes back.
TEST_F(StreamTest, CountsReadWhileTheWorkerWritesThemAgree) {
    Open();
    WithoutPixels();
    ASSERT_TRUE(WaitForCapture());
    const Handle pin = CreatePin(Fourcc::YUY2, 640, 360, k60Fps);
    Run(pin, 2);
    std::atomic<bool> done{false};
    std::atomic<int> readings{0};
    std::atomic<int> disagreements{0};
    std::thread reader([&] {
        LONGLONG previous = 0;
        while (!done.load()) {
            const auto lost = DroppedDetail(pin);
            const bool consistent =
                static_cast<ULONG64>(lost.current.PictureNumber) ==
                    lost.detail.delivered + lost.detail.dropped &&
                static_cast<ULONG64>(lost.current.DropCount) == lost.detail.dropped &&
                lost.detail.dropped == lost.detail.late + lost.detail.emptyBuffers &&
                lost.current.PictureNumber >= previous;
            if (!consistent)
                ++disagreements;
            previous = lost.current.PictureNumber;
            ++readings;
        }
    });
    for (int i = 0; i < 30; ++i) {
        CompletedBuffer buffer = Take(pin);
        // Every third buffer comes back too small, and now and then the worker is held up.
        if (i % 3 == 0) {
            uint64_t id = 0;
            ASSERT_EQ(client().QueueBuffer(pin, plat::ks::client::BufferKind::ScatteredPages, 64,
                                           kHeaderWithFrameInfo, &id),
                      STATUS_SUCCESS);
        }
        if (i % 10 == 5)
            HoldPaths(device(), 3 * k60Fps, [](LONGLONG d) { Advance(d); });
        if (buffer.header.DataUsed != 0) {
            ASSERT_EQ(client().Requeue(pin, buffer, nullptr), STATUS_SUCCESS);
        } else {
            Queue(pin, 1);
        }
    }
    done = true;
    reader.join();
    EXPECT_GT(readings.load(), 0);
    EXPECT_EQ(disagreements.load(), 0);
    const auto lost = DroppedDetail(pin);
    EXPECT_GT(lost.detail.emptyBuffers, 0u);
    EXPECT_GT(lost.detail.late, 0u);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
