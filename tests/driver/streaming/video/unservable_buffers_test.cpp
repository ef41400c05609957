// Buffers a running capture pin cannot fill come back at once with no data and are counted as
// dropped, never reported as filled: buffers smaller than the frame, and buffers queued for the
// old size when the format changes to a larger one while the pin runs. A larger buffer is filled
// with the frame and claims only the frame's bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/board/video/pixel_formats.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

using plat::ks::client::BufferKind;

bool AllZero(const CompletedBuffer& done) {
    if (done.buffer == nullptr)
        return true;
    const uint8_t* data = done.buffer->Data();
    return std::all_of(data, data + done.buffer->Size(), [](uint8_t b) { return b == 0; });
}

uint64_t QueueSized(plat::ks::client::Client& client, Handle pin, ULONG size) {
    uint64_t id = 0;
    EXPECT_EQ(client.QueueBuffer(pin, BufferKind::ScatteredPages, size, kHeaderWithFrameInfo, &id),
              STATUS_SUCCESS);
    return id;
}

TEST_F(StreamTest, BuffersTooSmallForTheFrameComeBackEmptyAndCounted) {
    Open();
    const Handle pin = CreatePin(Fourcc::YUY2, 1280, 720, k30Fps);
    const ULONG image = imageSize_;
    ASSERT_EQ(image, 1280u * 720 * 2);
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
        ASSERT_EQ(client().SetState(pin, s), STATUS_SUCCESS);
    ASSERT_TRUE(WaitForCapture());
    const struct {
        const char* what;
        ULONG size;
    } cases[] = {{"one byte", 1}, {"one page", 4096}, {"one byte short", image - 1}};
    for (const auto& c : cases)
        QueueSized(client(), pin, c.size);
    // A buffer larger than the frame: filled, and only the frame's bytes are claimed.
    QueueSized(client(), pin, image + 8192);
    ASSERT_EQ(client().SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CompletedBuffer done = Take(pin);
        EXPECT_EQ(done.status, STATUS_SUCCESS);
        EXPECT_EQ(done.header.DataUsed, 0u);
        EXPECT_EQ(done.header.OptionsFlags, 0u);
        EXPECT_TRUE(AllZero(done));
    }
    const CompletedBuffer large = Take(pin);
    EXPECT_EQ(large.header.DataUsed, image);
    EXPECT_FALSE(AllZero(large));
    EXPECT_TRUE(std::all_of(large.buffer->Data() + image, large.buffer->Data() + image + 8192,
                            [](uint8_t b) { return b == 0; }));
    // The three empty buffers are drops and the picture numbers count them.
    EXPECT_EQ(large.FrameInfo().PictureNumber, 4);
    const auto dropped = DroppedDetail(pin);
    EXPECT_EQ(dropped.current.DropCount, 3);
    EXPECT_EQ(dropped.current.PictureNumber, 4);
    EXPECT_EQ(dropped.detail.emptyBuffers, 3u);
    EXPECT_EQ(dropped.detail.late, 0u);
    EXPECT_EQ(dropped.detail.delivered, 1u);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

// The format grows from 1280x720 to 3840x2160 while the pin runs with 720p buffers queued: those
// come back empty; buffers of the new size get whole new frames.
TEST_F(StreamTest, AFormatChangeWhileRunningNeverOverrunsOldBuffers) {
    Open();
    const Handle pin = CreatePin(Fourcc::YUY2, 1280, 720, k30Fps);
    const ULONG small = imageSize_;
    Run(pin, 1);
    ASSERT_EQ(Take(pin).header.DataUsed, small);

    std::vector<std::vector<uint8_t>> ranges;
    ASSERT_EQ(client().DataRanges(filter_, 0, &ranges), STATUS_SUCCESS);
    const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(ranges[0].data());
    ASSERT_EQ(range.VideoInfoHeader.bmiHeader.biCompression, Fourcc::YUY2);
    const std::vector<uint8_t> large = FormatFrom(range, 3840, 2160, k30Fps);
    Queue(pin, 2);
    ASSERT_EQ(client().SetFormat(pin, large.data(), large.size()), STATUS_SUCCESS);
    const ULONG largeImage = 3840u * 2160 * 2;
    QueueSized(client(), pin, largeImage);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CompletedBuffer done = Take(pin);
        EXPECT_EQ(done.header.DataUsed, 0u);
        EXPECT_TRUE(AllZero(done));
    }
    const CompletedBuffer whole = Take(pin);
    EXPECT_EQ(whole.header.DataUsed, largeImage);
    EXPECT_EQ(DroppedDetail(pin).detail.emptyBuffers, 2u);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
