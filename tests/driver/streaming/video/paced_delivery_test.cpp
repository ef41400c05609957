// Frame-rate paced delivery into a running capture pin: buffers complete at the rate of the
// pin's format, numbered in order; buffers the application did not queue in time are skipped
// without counting as dropped; a worker held up counts the frames it missed as dropped and its
// picture numbers jump by them.
#include <gtest/gtest.h>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

using plat::clock::kMillisecond;

// Every pixel pair of a YUY2 picture is black in limited range.
bool AllBlackYuy2(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        if (bytes[i] != 16 || bytes[i + 1] != 128 || bytes[i + 2] != 16 || bytes[i + 3] != 128)
            return false;
    }
    return !bytes.empty();
}

TEST_F(StreamTest, BuffersCompleteAtTheFormatRateNumberedInOrder) {
    OpenWithoutSource();
    const Handle pin = CreatePin(Fourcc::YUY2, 640, 360, k30Fps);
    const int64_t start = plat::clock::Now();
    Run(pin, 6);
    int64_t previous = start;
    for (LONGLONG n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const CompletedBuffer done = Take(pin);
        const int64_t now = plat::clock::Now();
        ASSERT_EQ(done.status, STATUS_SUCCESS);
        EXPECT_EQ(done.header.DataUsed, imageSize_);
        ASSERT_TRUE(done.HasFrameInfo());
        EXPECT_EQ(done.FrameInfo().PictureNumber, n);
        EXPECT_EQ(done.FrameInfo().DropCount, 0);
        EXPECT_EQ(done.FrameInfo().ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
        // One buffer per frame duration of the format, the first one duration after the start.
        EXPECT_NEAR(static_cast<double>(now - previous), static_cast<double>(k30Fps),
                    2.0 * kMillisecond);
        previous = now;
        // Nothing is connected: the no-signal picture, not black.
        EXPECT_FALSE(AllBlackYuy2(done.Bytes()));
    }
    const KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped = Dropped(pin);
    EXPECT_EQ(dropped.PictureNumber, 6);
    EXPECT_EQ(dropped.DropCount, 0);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
}

TEST_F(StreamTest, FramesWithoutABufferAreNeitherDeliveredNorDropped) {
    Open();
    const Handle pin = CreatePin(Fourcc::YUY2, 640, 360, k30Fps);
    Run(pin, 2);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 1);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 2);
    Advance(10 * k30Fps);  // ten frames fall due with nothing queued
    Queue(pin, 2);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 3);
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 4);
    EXPECT_EQ(Dropped(pin).DropCount, 0);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

// The transfer paths are busy (another transfer holds them) for ten frame periods: the frame the
// worker was producing comes late, the periods it missed count as dropped, and the picture
// numbers after it include them.
TEST_F(StreamTest, AHeldUpWorkerCountsTheFramesItMissed) {
    Open();
    const Handle pin = CreatePin(Fourcc::YUY2, 640, 360, k30Fps);
    Run(pin, 3);
    const CompletedBuffer first = Take(pin);
    EXPECT_EQ(first.FrameInfo().PictureNumber, 1);

    TransferPathHost& paths = device().TransferPaths();
    std::vector<ULONG> held;
    for (ULONG i = 0; i < device().TransferPathCount(); ++i)
        held.push_back(paths.AcquirePath());
    Advance(10 * k30Fps);
    for (ULONG path : held)
        paths.ReleasePath(path);

    // The frame the worker was producing still arrives, with the next number.
    EXPECT_EQ(Take(pin).FrameInfo().PictureNumber, 2);
    // The next one counts the periods missed meanwhile: the worker waited between nine and ten
    // periods for a path.
    const CompletedBuffer next = Take(pin);
    const KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped = Dropped(pin);
    EXPECT_GE(dropped.DropCount, 8);
    EXPECT_LE(dropped.DropCount, 10);
    EXPECT_EQ(next.FrameInfo().PictureNumber, 3 + dropped.DropCount);
    EXPECT_EQ(dropped.PictureNumber, next.FrameInfo().PictureNumber);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
