// The older SDI receiver in a whole system: the deserializer chip on the 16-bit serial bus, the
// payload it holds for 500 ms, and durations from the totals when no payload comes.
#include <gtest/gtest.h>

#include "tests/driver/input/sdi/sdi_fixture.h"

namespace qn::test {
namespace {

// Dogwood of the first revision is class 5: the deserializer chip.
class DeserializerTest : public SdiTest {
  protected:
    void SetUp() override {
        SdiTest::SetUp();
        Start("dogwood", 0x10000);
    }
};

TEST_F(DeserializerTest, SourcesWithAndWithoutPayload) {
    EXPECT_EQ(+Poll().video.state, kSignalNone);
    const struct {
        const char* source;
        bool payload;
        LONG sdiType, width, height, yOffset;
        UCHAR interlaced;
        ULONG duration;
        LONG aspectX, colour;
    } cases[] = {
        {"1920x1080i59.94,hd", true, 1, 1920, 1080, 0, 1, 333667, 16, 3},
        {"1280x720p59.94,hd", true, 1, 1280, 720, 0, 0, 166833, 16, 3},
        {"1920x1080p59.94,3g-a", true, 2, 1920, 1080, 0, 0, 166833, 16, 3},
        {"720x486i59.94", true, 0, 720, 480, 4, 1, 333667, 4, 2},
        // From the totals at the line rate: SD counts 1716 samples a line, not the 858 pixels.
        {"720x486i59.94", false, 0, 720, 480, 4, 1, 333667, 4, 2},
        {"1920x1080i59.94,hd", false, 1, 1920, 1080, 0, 1, 333667, 16, 3},
        {"1920x1080p59.94,3g-b", false, 3, 1920, 1080, 0, 0, 166833, 16, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.payload ? " with payload" : " without"));
        sim::SdiSignal s = Parse(c.source);
        s.sendsPayload = c.payload;
        s.audio.groups = 1;
        Connect(s);
        Advance(600 * kMillisecond);  // past the hold of an earlier payload
        const InputStatusSet r = Poll();
        ASSERT_EQ(+r.video.state, kSignalLocked);
        EXPECT_EQ(+r.specific.sdi.sdiType, c.sdiType);
        EXPECT_EQ(+r.specific.sdi.payloadPresent, c.payload ? 1 : 0);
        EXPECT_EQ(+r.video.activeWidth, c.width);
        EXPECT_EQ(+r.video.activeHeight, c.height);
        EXPECT_EQ(+r.video.yOffset, c.yOffset);
        EXPECT_EQ(+r.video.interlaced, c.interlaced);
        EXPECT_EQ(ULONG{r.video.frameDuration}, c.duration);
        EXPECT_EQ(+r.video.aspectX, c.aspectX);
        EXPECT_EQ(+r.video.colourFormat, c.colour);
        EXPECT_EQ(+r.audio.channelPairs, 3);
        EXPECT_EQ(+r.audio.sampleRate, 48000u);
    }
    // Narrower than 640 pixels: Unsupported.
    Connect(Parse("512x480p60,hd"));
    EXPECT_EQ(+Poll().video.state, kSignalUnsupported);
}

TEST_F(DeserializerTest, APayloadThatStopsIsReportedForHalfASecond) {
    sim::SdiSignal s = Parse("1920x1080p25,hd,psf");
    Connect(s);
    InputStatusSet r = Poll();
    ASSERT_EQ(+r.specific.sdi.payloadPresent, 1);
    EXPECT_EQ(+r.specific.sdi.scanning, 1);  // the payload says segmented frame
    const UCHAR byte2 = r.specific.sdi.payload[1];

    s.sendsPayload = false;
    Connect(s);
    r = Poll();  // 300 to 400 ms after the last payload was read
    EXPECT_EQ(+r.specific.sdi.payloadPresent, 1);
    EXPECT_EQ(r.specific.sdi.payload[1], byte2);
    EXPECT_EQ(+r.specific.sdi.scanning, 1);
    r = Poll();  // 600 to 700 ms
    EXPECT_EQ(+r.specific.sdi.payloadPresent, 0);
    EXPECT_EQ(+r.specific.sdi.scanning, 3);  // the chip's progressive picture

    // A payload arriving again is reported at once.
    s.sendsPayload = true;
    Connect(s);
    EXPECT_EQ(+Poll().specific.sdi.payloadPresent, 1);
}

}  // namespace
}  // namespace qn::test
