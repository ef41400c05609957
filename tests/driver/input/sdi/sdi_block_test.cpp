// The board's own SDI receiver block in a whole system: SDI sources of each rate class measured
// into the status records, the link mode programmed, embedded audio groups and rates.
#include <gtest/gtest.h>

#include "tests/driver/input/sdi/sdi_fixture.h"

namespace qn::test {
namespace {

// Dogwood after revision 1 is class 8: the SDI receiver block.
constexpr const char* kBoard = "dogwood";

struct BlockCase {
    const char* source;
    LONG state;
    LONG sdiType, scanning, sampling;
    LONG width, height, yOffset;
    UCHAR interlaced, segmented;
    ULONG duration;
    LONG aspectX, colour;
    ULONG linkMode;
};

const BlockCase kCases[] = {
    {"1920x1080p59.94,3g-a", kSignalLocked, 2, 3, 0, 1920, 1080, 0, 0, 0, 166833, 16, 3, 2},
    {"1920x1080i59.94,hd", kSignalLocked, 1, 0, 0, 1920, 1080, 0, 1, 0, 333667, 16, 3, 1},
    {"1280x720p50,hd", kSignalLocked, 1, 3, 0, 1280, 720, 0, 0, 0, 200000, 16, 3, 1},
    {"1920x1080p25,hd,psf", kSignalLocked, 1, 1, 0, 1920, 1080, 0, 1, 1, 400000, 16, 3, 1},
    // 487 active lines of the 525-line raster: 480 with the picture four lines down.
    {"720x486i59.94", kSignalLocked, 0, 0, 0, 720, 480, 4, 1, 0, 333667, 4, 2, 0},
    {"720x576i50", kSignalLocked, 0, 0, 0, 720, 576, 0, 1, 0, 400000, 4, 2, 0},
    // 4:4:4 RGB on the 4:2:2 interface: half-width samples, RGB, link mode 4 (+1 at 12 bits).
    {"1920x1080p60,3g-a,rgb", kSignalLocked, 2, 3, 2, 1920, 1080, 0, 0, 0, 166667, 16, 1, 4},
    {"1920x1080p60,3g-a,rgb,12bit", kSignalLocked, 2, 3, 2, 1920, 1080, 0, 0, 0, 166667, 16, 1, 5},
    {"1920x1080p30,3g-b", kSignalLocked, 3, 3, 0, 1920, 1080, 0, 0, 0, 333333, 16, 3, 6},
    // 6G carries four times the HD picture: more than this board takes.
    {"3840x2160p30,6g", kSignalUnsupported, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    // A size outside the block's standards.
    {"1440x1080p30,hd", kSignalUnsupported, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

class SdiBlockTest : public SdiTest {
  protected:
    void SetUp() override {
        SdiTest::SetUp();
        Start(kBoard);
    }
};

TEST_F(SdiBlockTest, NoCableReportsNothing) {
    const InputStatusSet r = Poll();
    EXPECT_EQ(+r.video.state, kSignalNone);
    EXPECT_EQ(+r.specific.inputType, kInputTypeSdi);
    EXPECT_EQ(+r.audio.channelPairs, 0);
}

TEST_F(SdiBlockTest, EachSourceIsMeasuredAndItsLinkModeProgrammed) {
    for (const BlockCase& c : kCases) {
        SCOPED_TRACE(c.source);
        const sim::SdiSignal signal = Parse(c.source);
        Connect(signal);
        const InputStatusSet r = Poll();
        ASSERT_EQ(+r.video.state, c.state);
        if (c.state != kSignalLocked)
            continue;
        EXPECT_EQ(+r.specific.valid, 1);
        EXPECT_EQ(+r.specific.sdi.sdiType, c.sdiType);
        EXPECT_EQ(+r.specific.sdi.scanning, c.scanning);
        EXPECT_EQ(+r.specific.sdi.sampling, c.sampling);
        EXPECT_EQ(+r.specific.sdi.payloadPresent, 1);
        const auto payload = signal.PayloadOf(0);
        EXPECT_EQ(r.specific.sdi.payload[0], payload[0]);
        EXPECT_EQ(r.specific.sdi.payload[3], payload[3]);
        EXPECT_EQ(+r.video.activeWidth, c.width);
        EXPECT_EQ(+r.video.activeHeight, c.height);
        EXPECT_EQ(+r.video.xOffset, 0);
        EXPECT_EQ(+r.video.yOffset, c.yOffset);
        EXPECT_EQ(+r.video.interlaced, c.interlaced);
        EXPECT_EQ(+r.video.segmented, c.segmented);
        EXPECT_EQ(ULONG{r.video.frameDuration}, c.duration);
        EXPECT_EQ(+r.video.aspectX, c.aspectX);
        EXPECT_EQ(+r.video.colourFormat, c.colour);
        EXPECT_EQ(+r.video.quantization, 2);
        EXPECT_EQ(+r.video.inputMode, 1);
        EXPECT_EQ(fn().SdiReceiver()->LinkMode(), c.linkMode);
        VideoInputFormat f{};
        input().GetVideoInputFormat(&f);
        EXPECT_EQ(+f.valid, 1);
        EXPECT_EQ(+f.activeHeight, c.height);
    }
}

TEST_F(SdiBlockTest, PayloadAspectAndDualLinkChannelOverrideTheDefaults) {
    // A 525-line source whose payload says 16:9.
    sim::SdiSignal sd = Parse("720x486i59.94");
    sd.payload = std::array<uint8_t, 4>{0x81, 0x06, 0x80, 0x01};
    Connect(sd);
    InputStatusSet r = Poll();
    EXPECT_EQ(+r.video.aspectX, 16);
    EXPECT_EQ(+r.video.aspectY, 9);
    // HD dual link (code 7), second link: SDI type 6, interlaced when 4:2:2 at 10 bits.
    sim::SdiSignal hd = Parse("1920x1080p30,hd");
    hd.payload = std::array<uint8_t, 4>{0x87, 0xC7, 0x80, 0x41};
    Connect(hd);
    r = Poll();
    EXPECT_EQ(+r.specific.sdi.sdiType, 6);
    EXPECT_EQ(+r.specific.sdi.scanning, 0);
    EXPECT_EQ(+r.video.interlaced, 1);
    // A picture-rate code above 11 leaves the input Unsupported.
    Connect(Parse("1920x1080p120,3g-a"));
    EXPECT_EQ(+Poll().video.state, kSignalUnsupported);
}

TEST_F(SdiBlockTest, EmbeddedAudioGroupsGiveChannelPairsAndTheRate) {
    const struct {
        uint8_t groups;
        bool channelStatus;
        const char* source;
        USHORT pairs;
        uint32_t selection;
    } cases[] = {
        {0x1, true, "1920x1080p59.94,3g-a", 3, 0x0},
        {0x5, true, "1920x1080i59.94,hd", 15, 0x8},
        {0x2, false, "720x576i50", 3, 0x5},
        // Level B 4:2:2 at 10 bits counts two streams' samples: the driver halves the count.
        {0x1, false, "1920x1080p30,3g-b", 3, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        sim::SdiSignal s = Parse(c.source);
        s.audio.groups = c.groups;
        s.audio.channelStatus = c.channelStatus;
        Connect(s);
        const InputStatusSet r = Poll();
        EXPECT_EQ(+r.audio.channelPairs, c.pairs);
        EXPECT_EQ(+r.audio.sampleRate, 48000u);
        EXPECT_EQ(+r.audio.bitsPerSample, 24);
        EXPECT_EQ(+r.audio.linearPcm, 1);
        EXPECT_EQ(+r.audio.channelStatusPresent, c.channelStatus ? 1 : 0);
        EXPECT_EQ(r.audio.channelStatus[0], c.channelStatus ? 0x81 : 0);
        EXPECT_EQ(+r.audio.localClock, 0);
        EXPECT_EQ(+r.audio.sourceSelector, 1);
        EXPECT_EQ(+r.audio.formatCode, 4);
        EXPECT_EQ(r.audio.parameters[2], 0x1F);
        EXPECT_EQ(fn().SdiReceiver()->Read(sim::SdiReceiverBlock::kAudioSelect), c.selection);
    }
    // Without groups the record is the idle one.
    Connect(Parse("1920x1080p59.94,3g-a"));
    EXPECT_EQ(+Poll().audio.channelPairs, 0);
}

}  // namespace
}  // namespace qn::test
