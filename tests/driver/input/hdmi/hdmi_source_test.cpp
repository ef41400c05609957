// Whole simulated HDMI sources (link, InfoFrames, audio, 3D) against the records the I2C receiver
// reports, on a Kauri board; the presentation sequence as the source sees it.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "driver/core/device/capture_device.h"
#include "driver/core/device/device_service_work.h"
#include "driver/input/status/input_status.h"
#include "sim/signal/hdmi_source.h"
#include "tests/driver/input/hdmi/digital_source_fixture.h"

namespace qn::test {
namespace {

using sim::ColourFormat;
using sim::HdmiLink;
using sim::HdmiSource;
using sim::Layout3d;
using sim::LinkKind;
using sim::PixelEncoding;
using sim::QuantRange;
using sim::SignalColour;
using sim::SignalTiming;

// Connect already waits this long. Tests that change something another way, by SendPacket,
// ConnectHdmi or a mailbox command, must advance by it themselves before they read Records().
constexpr int64_t kSettle = kSourceSettle;

// Every test gets a freshly started Kauri board, but the rows of a table inside one test share it,
// so each row starts from the state the row before left. Start is the last step of SetUp: if one
// of its assertions fails, googletest skips the test body, so the tests can use device() and
// chip() without checking again.
class HdmiSourceTest : public DigitalSourceTest {
  protected:
    void SetUp() override {
        DigitalSourceTest::SetUp();
        Start("kauri");
    }
    sim::ReceiverChip& chip() { return *fn().HdmiReceiverOf(0); }
};

// Only the VIC and the 3D layout are set here; encoding, depth, audio and encryption keep the
// defaults of HdmiLink unless a helper below changes them.
HdmiLink Link(uint8_t vic, Layout3d layout = Layout3d::None) {
    HdmiLink link;
    link.vic = vic;
    link.layout = layout;
    return link;
}

// The totals are 2080 x 1235, so 154 MHz gives about 59.95 frames a second. The active size
// 1920:1200 reduces to the 8:5 that the table expects.
SignalTiming Dvi1920x1200() {
    SignalTiming t;  // reduced blanking
    t.pixelClockHz = 154000000;
    t.hActive = 1920;
    t.hFrontPorch = 48;
    t.hSync = 32;
    t.hBackPorch = 80;
    t.vActive = 1200;
    t.vFrontPorch = 3;
    t.vSync = 6;
    t.vBackPorch = 26;
    return t;
}

// The rows fill this by position and many neighbours are plain numbers, so a field inserted in the
// middle can shift the values without a compile error. For a row that is not kSignalLocked, only
// the state, hdmiMode and the encryption flag are compared.
struct SourceCase {
    const char* name;
    SignalTiming timing;
    SignalColour colour;
    HdmiLink link;
    LONG state;
    LONG width, height;
    UCHAR interlaced;
    LONG aspectX, aspectY;
    LONG layout3d;
    UCHAR inputMode;
    UCHAR hdmiMode;
    UCHAR depth;
};

// VIC 95 belongs to the P2160(30) timing of the rows using this helper; the two must change
// together.
HdmiLink Uhd(PixelEncoding encoding, unsigned depth) {
    HdmiLink link = Link(95);
    link.encoding = encoding;
    link.depth = depth;
    return link;
}
// The VIC goes with 1080p60. The same link is expected to be unsupported while HDCP is off and
// locked once it is enabled.
HdmiLink Encrypted() {
    HdmiLink link = Link(16);
    link.encrypted = true;
    return link;
}
// DVI has no InfoFrames to carry a VIC, so the field stays at its default, and the loop expects
// that same value in the record.
HdmiLink Dvi() {
    HdmiLink link;
    link.kind = LinkKind::Dvi;
    return link;
}

const SignalColour kYcc709{ColourFormat::Bt709, QuantRange::Limited, 8};

TEST_F(HdmiSourceTest, SourcesGiveTheirStatusRecords) {
    // The 3D rows start from a 16:9 picture: side by side doubles the width to 32:9, top and
    // bottom halves it to 8:9. Frame packing counts 2 x 720 = 1440 active lines, without the
    // blanking between the views. The input mode is 3 normally, 3 + 4 = 7 at high rate, and 7 + 8
    // = 15 with 4:2:2 as well. Plain rows after the 3D ones also show that the layout does not
    // linger.
    const SourceCase cases[] = {
        {"720p", SignalTiming::P720(60), kYcc709, Link(4), kSignalLocked, 1280, 720, 0, 16, 9, 0, 3,
         1, 8},
        {"1080i", SignalTiming::I1080(60), kYcc709, Link(5), kSignalLocked, 1920, 1080, 1, 16, 9, 0,
         3, 1, 8},
        // Frame packing: both views of 720 lines; the aspect of one view, halved.
        {"720p frame packing", SignalTiming::P720(60), kYcc709, Link(4, Layout3d::FramePacking),
         kSignalLocked, 1280, 1440, 0, 8, 9, 1, 3, 1, 8},
        {"1080p side by side", SignalTiming::P1080(60), kYcc709, Link(16, Layout3d::SideBySide),
         kSignalLocked, 1920, 1080, 0, 32, 9, 4, 3, 1, 8},
        {"1080p top and bottom", SignalTiming::P1080(60), kYcc709, Link(16, Layout3d::TopAndBottom),
         kSignalLocked, 1920, 1080, 0, 8, 9, 2, 3, 1, 8},
        // Above 170 MHz of 8-bit rate the chip runs in its high-rate mode (input mode bit 2,
        // with bit 3 for 4:2:2, which reports 12 bits).
        {"2160p30 RGB",
         SignalTiming::P2160(30),
         {ColourFormat::Rgb, QuantRange::Full, 8},
         Uhd(PixelEncoding::Rgb, 8),
         kSignalLocked,
         3840,
         2160,
         0,
         16,
         9,
         0,
         7,
         1,
         8},
        {"2160p30 4:2:2", SignalTiming::P2160(30), kYcc709, Uhd(PixelEncoding::Ycbcr422, 12),
         kSignalLocked, 3840, 2160, 0, 16, 9, 0, 15, 1, 12},
        {"DVI 1920x1200", Dvi1920x1200(), kYcc709, Dvi(), kSignalLocked, 1920, 1200, 0, 8, 5, 0, 3,
         0, 8},
        {"encrypted, HDCP off", SignalTiming::P1080(60), kYcc709, Encrypted(), kSignalUnsupported,
         1920, 0, 0, 0, 0, 0, 3, 1, 0},
        {"wider than the board", SignalTiming::Small(4100, 2160, 24), kYcc709, Link(0),
         kSignalUnsupported, 4100, 2160, 0, 0, 0, 0, 3, 1, 8},
    };
    // Each source replaces the previous one with no unplugging between, so the order of the rows
    // is part of what is tested.
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.timing, c.colour, c.link);
        const InputStatusSet r = Records();
        EXPECT_EQ(+r.video.state, c.state);
        EXPECT_EQ(+r.specific.hdmi.hdmiMode, c.hdmiMode);
        EXPECT_EQ(+r.specific.hdmi.hdcpEncrypted, c.link.encrypted ? 1 : 0);
        // An unsupported signal keeps the geometry of the record it replaced.
        if (c.state != kSignalLocked)
            continue;
        EXPECT_EQ(+r.video.activeWidth, c.width);
        EXPECT_EQ(+r.video.activeHeight, c.height);
        EXPECT_EQ(+r.video.interlaced, c.interlaced);
        EXPECT_EQ(+r.video.aspectX, c.aspectX);
        EXPECT_EQ(+r.video.aspectY, c.aspectY);
        EXPECT_EQ(+r.video.frameLayout3d, c.layout3d);
        EXPECT_EQ(+r.video.inputMode, c.inputMode);
        EXPECT_EQ(+r.specific.hdmi.colourDepth, c.depth);
        EXPECT_EQ(+r.specific.hdmi.vic, c.link.vic);
        EXPECT_EQ(+r.specific.hdmi.has3d, c.link.layout != Layout3d::None ? 1 : 0);
        // Two numberings meet here: frameLayout3d holds the code given in the row, while
        // structure3d must equal the numeric value of the simulator's enum.
        if (c.link.layout != Layout3d::None) {
            EXPECT_EQ(+r.specific.hdmi.structure3d, static_cast<int>(c.link.layout));
        }
        // The frame period holds, in high-rate mode recomputed from the clock.
        const double truth = c.timing.PeriodUnits() * (c.timing.interlaced ? 2 : 1);
        // The measurement is quantized to about 45 units either way per field. An interlaced frame
        // is two fields and may be off by about 90, so 100 covers every row.
        EXPECT_NEAR(double(ULONG(r.video.frameDuration)), truth, 100.0);
    }
}

TEST_F(HdmiSourceTest, FramePackingSplitsAtTheSecondView) {
    Connect(SignalTiming::P720(60), kYcc709, Link(4, Layout3d::FramePacking));
    const VideoSignalStatus s = Records().video;
    ASSERT_EQ(+s.frameLayout3d, 1);
    EXPECT_EQ(+s.packingLinesPresent, 1);
    // 720p: sync 5, back porch 20, front porch 5; the second view starts after the first and a
    // vertical blanking.
    EXPECT_EQ(ULONG(s.packingLines), 2u * 20 + 720 + 5 + 2 * 5);
    // The first view starts after sync and back porch, 5 + 20 = 25. The second starts at 40 + 720
    // + 5 + 10 = 775, which is 750 lines later, one whole 720p frame.
    EXPECT_EQ(+s.yOffset, 25);
}

// The timing stays the same throughout, so only the new packet can cause the change. The aspect
// must be worked out again too: its X goes from the halved 8 back to 16.
TEST_F(HdmiSourceTest, VendorPacketWithout3dClearsTheStoredLayout) {
    auto source = Connect(SignalTiming::P1080(60), kYcc709, Link(16, Layout3d::TopAndBottom));
    ASSERT_EQ(+Records().video.frameLayout3d, 2);
    // The same source now sends an HDMI vendor-specific packet with no 3D format.
    ASSERT_TRUE(fn().SendPacket(0, 4, sim::Packet(0x81, 1, {0x03, 0x0C, 0x00, 0x00, 0x00})));
    Advance(kSettle);
    const InputStatusSet r = Records();
    EXPECT_EQ(+r.video.frameLayout3d, 0);
    EXPECT_EQ(+r.specific.hdmi.has3d, 0);
    EXPECT_EQ(+r.video.aspectX, 16);
}

TEST_F(HdmiSourceTest, EncryptedSourceIsCapturedOnceHdcpIsEnabled) {
    auto source = Connect(SignalTiming::P1080(60), kYcc709, Encrypted());
    EXPECT_FALSE(source->HdcpOffered());
    // Plugging in may already have read the EDID, so the count is taken before the command and
    // exactly one more read is expected.
    const unsigned reads = source->EdidReads();
    ASSERT_EQ(device().Mailbox().PostCommand(kCommandSetHdcpEnable, nullptr, 0, 1), STATUS_SUCCESS);
    // The presentation: hot-plug low for 50 ms, the EDID and HDCP setting written, 50 ms, high.
    EXPECT_FALSE(source->HotPlugHigh());
    // Just short of the 50 ms low phase, so the line must still be down. The longer wait that
    // follows covers the rest of the presentation and the polls that find the signal again.
    Advance(45 * kMillisecond);
    EXPECT_FALSE(source->HotPlugHigh());
    Advance(kSettle);
    EXPECT_TRUE(source->HotPlugHigh());
    EXPECT_EQ(source->EdidReads(), reads + 1);
    EXPECT_TRUE(source->HdcpOffered());
    std::vector<uint8_t> stored(256);
    // StoredEdid returns the length; trimming the buffer to it makes the comparison below check
    // the size as well as the bytes.
    stored.resize(device().StoredEdid(0, stored.data(), 256));
    EXPECT_EQ(source->EdidRead(), stored);
    EXPECT_EQ(+Records().video.state, kSignalLocked);
}

// The pairs field is a mask with one bit per channel pair: stereo gives 1, eight channels give
// binary 1111, which is 15.
struct AudioCase {
    const char* name;
    sim::LinkAudio audio;
    bool audioInfoFrame;  // the source sends the Audio InfoFrame (else the test clears it)
    ULONG rate;
    USHORT pairs;
    UCHAR bits;
    UCHAR linearPcm;
};

sim::LinkAudio Audio(unsigned rate, unsigned channels = 2, unsigned bits = 16) {
    sim::LinkAudio a;
    a.sampleRate = rate;
    a.channels = channels;
    a.bits = bits;
    return a;
}
// 44.1 kHz through clock regeneration off by `offsetHz`, channel status saying `statusRate`.
sim::LinkAudio Offset(int offsetHz, unsigned statusRate) {
    sim::LinkAudio a = Audio(statusRate);
    a.n = 6272;
    // The receiver's rate is pixel clock x N / (128 x CTS), solved here for CTS. With no offset
    // this gives 165000; an offset of 400 gives 163516, which reads back as about 44500 Hz. The
    // clock must be that of the 1080p60 timing the test plugs in, and the product needs 64 bits.
    a.cts = static_cast<uint32_t>(148500000ull * 6272 / (128ull * (44100 + offsetHz)));
    return a;
}
// A CTS of 0 leaves no rate to compute from the clock, so the rate has to come from the channel
// status.
sim::LinkAudio WithCts(uint32_t cts, unsigned statusRate) {
    sim::LinkAudio a = Audio(statusRate);
    a.cts = cts;
    return a;
}
sim::LinkAudio Coded(unsigned rate, uint8_t code) {
    sim::LinkAudio a = Audio(rate, 8, 24);
    a.infoFrameRateCode = code;
    return a;
}
// The link's 24 bits differ on purpose from the 16 expected, which shows that the record falls
// back to a default and does not pick up the sample size from elsewhere.
sim::LinkAudio NoStatus(unsigned rate) {
    sim::LinkAudio a = Audio(rate);
    a.channelStatus = false;
    a.bits = 24;
    return a;
}
sim::LinkAudio Compressed() {
    sim::LinkAudio a = Audio(48000);
    a.linearPcm = false;
    return a;
}

TEST_F(HdmiSourceTest, AudioRateFromClockRegenerationAndChannelStatus) {
    // Where two origins of the rate compete, the row gives them different values so the result
    // tells which one won: 44.5 kHz by the clock against a status of 32000 must give 44100, while
    // 44.8 kHz must give 32000.
    const AudioCase cases[] = {
        {"48 kHz stereo", Audio(48000), true, 48000, 1, 16, 1},
        {"96 kHz, 8 channels of 24 bits", Audio(96000, 8, 24), true, 96000, 15, 24, 1},
        {"within 441 Hz of 44.1 kHz snaps", Offset(400, 32000), true, 44100, 1, 16, 1},
        {"beyond every table rate: the channel status", Offset(700, 32000), true, 32000, 1, 16, 1},
        {"CTS of 0: the channel status", WithCts(0, 48000), true, 48000, 1, 16, 1},
        {"Audio InfoFrame rate code overrides", Coded(48000, 5), true, 96000, 15, 24, 1},
        {"no channel status: 16-bit PCM at the clock's rate", NoStatus(44100), true, 44100, 1, 16,
         1},
        {"compressed", Compressed(), true, 48000, 1, 16, 0},
        {"no Audio InfoFrame: pair 1", Audio(48000, 8), false, 48000, 1, 16, 1},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        HdmiLink link = Link(16);
        link.audio = c.audio;
        // The source is built here and not by Connect because its InfoFrame has to be overridden
        // before it is plugged in.
        auto source = std::make_shared<HdmiSource>(SignalTiming::P1080(60), kYcc709, link);
        if (!c.audioInfoFrame)
            source->OverrideInfoFrame(1, {});
        ASSERT_TRUE(fn().ConnectHdmi(0, source));
        Advance(kSettle);
        const AudioSignalStatus a = Records().audio;
        EXPECT_EQ(ULONG(a.sampleRate), c.rate);
        EXPECT_EQ(+a.channelPairs, c.pairs);
        EXPECT_EQ(+a.bitsPerSample, c.bits);
        EXPECT_EQ(+a.linearPcm, c.linearPcm);
        EXPECT_EQ(+a.channelStatusPresent, c.audio.channelStatus ? 1 : 0);
        EXPECT_EQ(+a.localClock, 0);
        EXPECT_EQ(+a.parameters[2], 0x17);
        // Unplugging after each row clears the audio record, so the next row cannot pass on values
        // left from this one.
        ASSERT_TRUE(fn().ConnectHdmi(0, nullptr));
        Advance(kSettle);
        EXPECT_EQ(+Records().audio.channelPairs, 0);
    }
}

// A vendor-specific packet of a known identifier hands four of its bytes to the frame being
// captured; the capture engine announces them.
TEST_F(HdmiSourceTest, VendorPacketBytesReachTheFrameBeingCaptured) {
    Connect(SignalTiming::P1080(60), kYcc709, Link(16));
    // A second subscriber limited to this one bit allows an exact comparison below, whatever other
    // bits the packet raises. The fixture removes only its own subscriber, so this one is removed
    // by hand.
    NotificationSubscriber* subscriber = device().Notifiers().Subscribe(0, 0x800, nullptr);
    ASSERT_NE(subscriber, nullptr);
    ASSERT_TRUE(fn().SendPacket(
        0, 4, sim::Packet(0x81, 1, {0x85, 0x00, 0x00, 0x10, 0x11, 0xA1, 0xA2, 0xA3, 0xA4, 0x20})));
    Advance(kSettle);
    EXPECT_EQ(device().Notifiers().TakeBits(0, subscriber), 0x800u);
    device().Notifiers().Unsubscribe(0, subscriber);
    CaptureChannel* engine = device().CaptureEngine(0);
    ASSERT_NE(engine, nullptr);
    bool found = false;
    // Which ring frame was being filled when the packet arrived is not known, so the indices are
    // searched, passing over frames that cannot be read or carry no metadata. The expected bytes
    // are the sixth to ninth of the payload, A1 to A4.
    for (ULONG i = 0; i < 8; ++i) {
        RingFrame frame;
        if (!NT_SUCCESS(engine->ReadRingFrame(i, &frame)) || !frame.metadataPresent)
            continue;
        found = frame.metadata[0] == 0xA1 && frame.metadata[3] == 0xA4;
    }
    EXPECT_TRUE(found);
}

TEST_F(HdmiSourceTest, AChipThatDoesNotAnswerReportsNothing) {
    Connect(SignalTiming::P1080(60), kYcc709, Link(16));
    ASSERT_EQ(+Records().video.state, kSignalLocked);
    {
        // The chip belongs to the board model, so it is changed under the model's lock; the braces
        // release it before time advances. The source stays plugged in, so the lost signal can
        // only come from the silent chip.
        std::lock_guard lock(system_->board().model().Lock());
        chip().SetReset(true);
    }
    Advance(kSettle);
    EXPECT_EQ(+Records().video.state, kSignalNone);
}

}  // namespace
}  // namespace qn::test
