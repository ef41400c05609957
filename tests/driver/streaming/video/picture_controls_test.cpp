// The picture controls reach the pixels: a change through the standard property takes effect on
// the frames that follow, through the processing output's colour matrix.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/board/video/pixel_formats.h"
#include "platform/ks/media_video.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

constexpr LONG kWidth = 640;
constexpr LONG kHeight = 360;

struct PictureMeasure {
    double meanLuma;
    int chromaSpread;  // the largest distance of a chroma sample from 128
};

PictureMeasure Measure(const std::vector<uint8_t>& yuy2) {
    double luma = 0;
    int spread = 0;
    // Below the first rows, which carry the frame code.
    const size_t start = size_t{kWidth} * 2 * 8;
    for (size_t i = start; i + 3 < yuy2.size(); i += 4) {
        luma += yuy2[i] + yuy2[i + 2];
        spread = std::max({spread, std::abs(yuy2[i + 1] - 128), std::abs(yuy2[i + 3] - 128)});
    }
    return {luma / double((yuy2.size() - start) / 2), spread};
}

// Brightness raises every luma sample; saturation 0 leaves no colour; both on frames captured
// after the change, with nothing else changed.
TEST_F(StreamTest, PictureControlsChangeTheFramesThatFollow) {
    Open(sim::SignalTiming::P1080(60));
    ASSERT_TRUE(WaitForCapture());
    const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, k30Fps);
    Run(pin, 4);
    const auto Next = [&] {
        CompletedBuffer done = Take(pin);
        const PictureMeasure m = Measure(done.Bytes());
        uint64_t id = 0;
        EXPECT_EQ(client().Requeue(pin, done, &id), STATUS_SUCCESS);
        return m;
    };
    const auto Set = [&](ULONG id, LONG value) {
        KSPROPERTY_VIDEOPROCAMP_S record{};
        record.Property = {PROPSETID_VIDCAP_VIDEOPROCAMP, id, KSPROPERTY_TYPE_SET};
        record.Value = value;
        KSPROPERTY_VIDEOPROCAMP_S data = record;
        ULONG returned = 0;
        ASSERT_EQ(client().Property(filter_, &record, sizeof record, &data, sizeof data, &returned),
                  STATUS_SUCCESS);
    };
    const PictureMeasure before = Next();
    ASSERT_GT(before.chromaSpread, 40) << "the pattern has colour";

    Set(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 100);
    for (int i = 0; i < 4; ++i)  // the buffers queued before the change
        Next();
    const PictureMeasure brighter = Next();
    EXPECT_GT(brighter.meanLuma, before.meanLuma + 15);
    EXPECT_GT(brighter.chromaSpread, 40);

    Set(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 0);
    Set(KSPROPERTY_VIDEOPROCAMP_SATURATION, 0);
    for (int i = 0; i < 4; ++i)
        Next();
    const PictureMeasure grey = Next();
    EXPECT_NEAR(grey.meanLuma, before.meanLuma, 2.0);
    EXPECT_LE(grey.chromaSpread, 2);
}

}  // namespace
}  // namespace qn::test
