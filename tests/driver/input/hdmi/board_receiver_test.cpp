// The HDMI receiver in the board's logic (Nutmeg, Maple, Rowan) and the DisplayPort input
// (Walnut), driven by whole simulated sources: link bring-up with the PHY, the status records,
// InfoFrames from the packet FIFO, audio, and the loop-through output with its monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/core/device/device_service_work.h"
#include "driver/input/hdmi/hdmi_phy_pll.h"
#include "driver/input/status/input_status.h"
#include "sim/signal/hdmi_source.h"
#include "tests/driver/input/hdmi/digital_source_fixture.h"

namespace qn::test {
namespace {

using sim::ColourFormat;
using sim::HdmiLink;
using sim::HdmiSource;
using sim::PixelEncoding;
using sim::QuantRange;
using sim::SignalColour;
using sim::SignalTiming;

constexpr int64_t kSettle = kSourceSettle;
const SignalColour kYcc709{ColourFormat::Bt709, QuantRange::Limited, 8};

// Fields not set here keep HdmiLink's defaults; tests set audio, hdr or encrypted on the returned
// copy before connecting it.
HdmiLink Link(uint8_t vic, PixelEncoding encoding = PixelEncoding::Rgb, unsigned depth = 8) {
    HdmiLink link;
    link.vic = vic;
    link.encoding = encoding;
    link.depth = depth;
    return link;
}

// 640 x 480 at 60 Hz: 25.175 MHz, below the PHY's 50 MHz low-rate limit.
SignalTiming Vga() {
    // The totals are 800 x 525 = 420000 pixels a frame, so 25175000 Hz gives 59.94 frames a
    // second.
    SignalTiming t;
    t.pixelClockHz = 25175000;
    t.hActive = 640;
    t.hFrontPorch = 16;
    t.hSync = 96;
    t.hBackPorch = 48;
    t.vActive = 480;
    t.vFrontPorch = 10;
    t.vSync = 2;
    t.vBackPorch = 33;
    return t;
}

class BoardReceiverTest : public DigitalSourceTest {
  protected:
    // The pointer is not checked, so the started board must have a loop-through output.
    sim::DdcSink& monitor() { return *fn().LoopThrough(); }
};

struct BoardCase {
    const char* name;
    SignalTiming timing;
    SignalColour colour;
    HdmiLink link;
    LONG width, height;
    UCHAR interlaced;
    LONG colourFormat, quantization;
    UCHAR depth;
};

// One started board runs through all the cases, so from the second on the receiver also has to
// leave the previous format behind and lock to the new one.
TEST_F(BoardReceiverTest, SourcesLockThroughThePhyWithTheirRecords) {
    Start("nutmeg");
    SignalColour rgbFull{ColourFormat::Rgb, QuantRange::Full, 8};
    SignalColour ycc2020{ColourFormat::Bt2020, QuantRange::Limited, 10};
    const BoardCase cases[] = {
        {"1080p60 RGB", SignalTiming::P1080(60), rgbFull, Link(16), 1920, 1080, 0, 1, 1, 8},
        {"1080i60 4:4:4", SignalTiming::I1080(60), kYcc709, Link(5, PixelEncoding::Ycbcr444), 1920,
         1080, 1, 3, 2, 8},
        {"720p 4:2:2", SignalTiming::P720(60), kYcc709, Link(4, PixelEncoding::Ycbcr422, 10), 1280,
         720, 0, 3, 2, 12},
        // 4:2:0 at 10 bits: 371.25 MHz of link rate, scrambled at the 1/40 ratio.
        {"2160p60 4:2:0 BT.2020", SignalTiming::P2160(60), ycc2020,
         Link(97, PixelEncoding::Ycbcr420, 10), 3840, 2160, 0, 4, 2, 10},
        {"640x480 low rate", Vga(), rgbFull, Link(1), 640, 480, 0, 1, 1, 8},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.timing, c.colour, c.link);
        const InputStatusSet r = Records();
        // The unary plus hands gtest a promoted value instead of a reference to the field, and a
        // one-byte field would print as a number.
        ASSERT_EQ(+r.video.state, kSignalLocked);
        EXPECT_EQ(+r.video.activeWidth, c.width);
        EXPECT_EQ(+r.video.activeHeight, c.height);
        EXPECT_EQ(+r.video.interlaced, c.interlaced);
        EXPECT_EQ(+r.video.xOffset, LONG(c.timing.HStart()));
        EXPECT_EQ(+r.video.colourFormat, c.colourFormat);
        EXPECT_EQ(+r.video.quantization, c.quantization);
        EXPECT_EQ(+r.specific.hdmi.colourDepth, c.depth);
        // The cast holds only while the simulator's PixelEncoding values equal the codes in the
        // driver's record.
        EXPECT_EQ(+r.specific.hdmi.pixelEncoding, static_cast<LONG>(c.link.encoding));
        EXPECT_EQ(+r.specific.hdmi.vic, c.link.vic);
        // The record gives the duration of a whole frame, so the period of an interlaced timing,
        // which covers one field, is doubled: 1080i60 expects about 333333 units of 100 ns, not
        // 166667.
        const double truth = c.timing.PeriodUnits() * (c.timing.interlaced ? 2 : 1);
        EXPECT_NEAR(double(ULONG(r.video.frameDuration)), truth, 2.0);
        // What the source sends arrived through the packet FIFO: AVI and SPD.
        EXPECT_EQ(input().GetInfoFrameMask() & 0x5u, 0x5u);
    }
}

TEST_F(BoardReceiverTest, PacketsAreStoredOnceAndNotifiedWhenTheyChange) {
    Start("nutmeg");
    // Drops the bits raised by the start, so that those taken after Connect belong to the source.
    TakeBits();
    HdmiLink link = Link(16);
    link.hdr = true;
    auto source = Connect(SignalTiming::P1080(60), kYcc709, link);
    // The mask has one bit per slot: 0x400 is bit 10, the same index that StatusNotify::InfoFrame
    // and GetInfoFrame take below.
    EXPECT_EQ(input().GetInfoFrameMask(), 0x1u | 0x4u | 0x400u);  // AVI, SPD, dynamic range
    const ULONG64 bits = TakeBits();
    EXPECT_NE(bits & StatusNotify::InfoFrame(0), 0u);
    EXPECT_NE(bits & StatusNotify::InfoFrame(10), 0u);
    UCHAR hdr[kInfoFrameBytes] = {};
    ASSERT_TRUE(input().GetInfoFrame(10, hdr));
    const std::vector<uint8_t> sent = source->InfoFrame(10);
    // The buffer has a fixed size, so only as many bytes as the source sent are compared.
    EXPECT_EQ(std::vector<uint8_t>(hdr, hdr + sent.size()), sent);
    // Nothing new: polls raise no InfoFrame bits.
    Advance(kSettle);
    EXPECT_EQ(TakeBits() & StatusNotify::kAllInfoFrames, 0u);
    UCHAR packet[kInfoFrameBytes];
    EXPECT_FALSE(input().GetInfoFrame(11, packet));
    // The largest ULONG would slip past a bound that is compared as signed or after adding one,
    // which wraps to 0.
    EXPECT_FALSE(input().GetInfoFrame(0xFFFFFFFFu, packet));
}

// The source sends both encryption and HDR metadata, so the zeros come from the receiver. Nine
// slots are bits 0 to 8; the mask 0x600 covers bits 9 and 10, and the dynamic range packet would
// be bit 10.
TEST_F(BoardReceiverTest, TheCompactReceiverHasNoHdcpFlagAndNineSlots) {
    Start("rowan");
    HdmiLink link = Link(16);
    link.encrypted = true;
    link.hdr = true;
    Connect(SignalTiming::P1080(60), kYcc709, link);
    const InputStatusSet r = Records();
    EXPECT_EQ(+r.video.state, kSignalLocked);
    EXPECT_EQ(+r.specific.hdmi.hdcpEncrypted, 0);
    EXPECT_EQ(input().GetInfoFrameMask() & 0x600u, 0u);
}

TEST_F(BoardReceiverTest, EncryptionIsReportedWithoutGate) {
    Start("nutmeg");
    HdmiLink link = Link(16);
    link.encrypted = true;
    Connect(SignalTiming::P1080(60), kYcc709, link);
    const InputStatusSet r = Records();
    // Encryption shows only in its own flag; the signal still counts as locked.
    EXPECT_EQ(+r.video.state, kSignalLocked);
    EXPECT_EQ(+r.specific.hdmi.hdcpEncrypted, 1);
}

TEST_F(BoardReceiverTest, AudioFromTheReceiverBlock) {
    Start("nutmeg");
    HdmiLink link = Link(16);
    link.audio.sampleRate = 44100;
    link.audio.channels = 6;
    link.audio.bits = 24;
    Connect(SignalTiming::P1080(60), kYcc709, link);
    AudioSignalStatus a = Records().audio;
    EXPECT_EQ(ULONG(a.sampleRate), 44100u);
    EXPECT_EQ(+a.bitsPerSample, 24);
    // 7 is binary 111, one bit for each of the three pairs that six channels make.
    EXPECT_EQ(+a.channelPairs, 7);  // from the Audio InfoFrame: six channels
    EXPECT_EQ(+a.channelStatusPresent, 1);
    EXPECT_EQ(+a.formatCode, 4);
    EXPECT_EQ(+a.parameters[1], 0x00);

    link.audio.cts = 0;  // no clock regeneration to go by: the channel status says
    Connect(SignalTiming::P1080(60), kYcc709, link);
    a = Records().audio;
    EXPECT_EQ(ULONG(a.sampleRate), 44100u);
}

TEST_F(BoardReceiverTest, UnplugAndReplugBringTheLinkBack) {
    Start("maple");
    ASSERT_EQ(device().Board().boardClass, 10u);
    // The input is selected before a source is plugged; if the command fails the test stops, since
    // the states below would then say nothing about replugging.
    ASSERT_EQ(device().Mailbox().PostCommand(kCommandSelectVideoInput, nullptr, 0, 0x100),
              STATUS_SUCCESS);
    Connect(SignalTiming::P1080(60), kYcc709, Link(16));
    EXPECT_EQ(+Records().video.state, kSignalLocked);
    // A null source is an unplugged cable. The driver notices only as simulated time passes, so
    // the records are read after Advance.
    ASSERT_TRUE(fn().ConnectHdmi(0, nullptr));
    Advance(kSettle);
    EXPECT_EQ(+Records().video.state, kSignalNone);
    EXPECT_FALSE(fn().BoardReceiver()->PllLocked());
    // The new source has another format, so a width of 1280 cannot be left over from the 1080p
    // link.
    Connect(SignalTiming::P720(60), kYcc709, Link(4));
    const InputStatusSet r = Records();
    EXPECT_EQ(+r.video.state, kSignalLocked);
    EXPECT_EQ(+r.video.activeWidth, 1280);
}

// With a monitor on the loop-through output the port presents the monitor's EDID (made an HDMI
// EDID, as "EDIDMode" asks by default); without one the stored EDID. Each change drops the
// hot-plug line and the source reads the new EDID.
TEST_F(BoardReceiverTest, SourceReadsThePresentedEdid) {
    Start("nutmeg");
    auto source = Connect(SignalTiming::P1080(60), kYcc709, Link(16));
    EXPECT_TRUE(source->HotPlugHigh());
    const std::vector<uint8_t> monitorEdid = sim::DdcSink::DefaultEdid();
    const std::vector<uint8_t>& read = source->EdidRead();
    ASSERT_EQ(read.size(), 256u);
    // Bytes 126 and 127 are left out: the added extension changes the count, and with it the
    // checksum.
    EXPECT_TRUE(std::equal(monitorEdid.begin(), monitorEdid.begin() + 126, read.begin()));
    EXPECT_EQ(read[126], 1);  // the extension the rewrite added, with an HDMI vendor block
    // Offset 132 is the first data block, after the extension's four header bytes. 0x65 is tag 3
    // (vendor-specific) in the top three bits and length 5 below; then comes the HDMI identifier
    // 00-0C-03, lowest byte first.
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + 132, read.begin() + 136),
              (std::vector<uint8_t>{0x65, 0x03, 0x0C, 0x00}));

    const unsigned reads = source->EdidReads();
    {
        // The monitor is part of the simulated board, so it is changed under the model's lock; the
        // braces release the lock before Advance lets time pass.
        std::lock_guard lock(system_->board().model().Lock());
        monitor().SetConnected(false);
    }
    Advance(kSettle);
    EXPECT_TRUE(source->HotPlugHigh());
    // Exactly one more read: the change of monitor must present the EDID once, not repeatedly.
    EXPECT_EQ(source->EdidReads(), reads + 1);
    std::vector<uint8_t> stored(256);
    // StoredEdid returns the length, which trims the vector so that the comparisons below also
    // check the size.
    stored.resize(device().StoredEdid(0, stored.data(), 256));
    ASSERT_GE(stored.size(), 128u);
    EXPECT_EQ(source->EdidRead(), stored);
    EXPECT_EQ(fn().BoardReceiver()->PresentedEdid(), stored);
}

TEST_F(BoardReceiverTest, LoopThroughFollowsItsMonitor) {
    Start("nutmeg");
    // No source is connected yet: the monitor is found and its EDID read without an input signal.
    EXPECT_TRUE(input().IsLoopThroughConnected());
    UCHAR edid[256] = {};
    ULONG length = 0;
    ASSERT_TRUE(input().GetLoopThroughEdid(edid, sizeof edid, &length));
    const std::vector<uint8_t> expected = sim::DdcSink::DefaultEdid();
    EXPECT_EQ(std::vector<uint8_t>(edid, edid + length), expected);

    // A scrambled input: the monitor is told the ratio and scrambling.
    Connect(SignalTiming::P2160(60), kYcc709, Link(97, PixelEncoding::Ycbcr444, 8));
    EXPECT_EQ(+Records().video.state, kSignalLocked);
    EXPECT_TRUE(fn().BoardReceiver()->LoopThroughEnabled());
    // Bit 0 of the sink's TMDS configuration enables scrambling and bit 1 selects the 1/40 clock
    // ratio. 2160p60 in 4:4:4 at 8 bits runs at 594 MHz, above the 340 MHz where both become
    // necessary, so the value is 3.
    EXPECT_EQ(monitor().TmdsConfig(), 3);

    // Empties the bits collected so far, so that the next ones can only come from the monitor
    // leaving.
    TakeBits();
    {
        std::lock_guard lock(system_->board().model().Lock());
        monitor().SetConnected(false);
    }
    Advance(kSettle);
    // Comparing with the whole mask requires both bits, 15 and 16; a test for non-zero would pass
    // with one. The monitor's return must raise both again.
    EXPECT_EQ(TakeBits() & 0x18000u, 0x18000u);
    EXPECT_FALSE(input().IsLoopThroughConnected());
    EXPECT_FALSE(input().GetLoopThroughEdid(edid, sizeof edid, &length));
    // The input is still plugged here; the missing monitor alone switches the output off.
    EXPECT_FALSE(fn().BoardReceiver()->LoopThroughEnabled());

    {
        std::lock_guard lock(system_->board().model().Lock());
        monitor().SetConnected(true);
    }
    Advance(kSettle);
    EXPECT_EQ(TakeBits() & 0x18000u, 0x18000u);
    EXPECT_TRUE(input().GetLoopThroughEdid(edid, sizeof edid, &length));
    EXPECT_EQ(length, 128u);
}

// No source is connected: the input reports lock and its format right after the start. The
// duration 166667 is 1/60 s in units of 100 ns.
TEST_F(BoardReceiverTest, DisplayPortReportsItsFixedFormat) {
    Start("walnut");
    const InputStatusSet r = Records();
    EXPECT_EQ(+r.video.state, kSignalLocked);
    EXPECT_EQ(+r.specific.inputType, 0);
    EXPECT_EQ(+r.video.activeWidth, 1920);
    EXPECT_EQ(+r.video.activeHeight, 1080);
    EXPECT_EQ(ULONG(r.video.frameDuration), 166667u);
    EXPECT_EQ(+r.video.colourFormat, 3);
    EXPECT_EQ(+r.video.inputMode, 1);
}

// The PLL search finds the combination the PHY locks with, and refuses what it cannot reach.
TEST(PhyPllTest, SearchCoversTheClockRange) {
    struct Case {
        ULONGLONG clock;
        bool scrambled;
        bool found;
        bool lowRate;
    };
    // The clock is the one on the cable. When scrambled it is a quarter of the link rate, so 148.5
    // MHz stands for 594 MHz and is found, while 200 MHz stands for 800 MHz and is refused.
    const Case cases[] = {
        {25175000, false, true, true},    {74250000, false, true, false},
        {148500000, false, true, false},  {297000000, false, true, false},
        {148500000, true, true, false},   {18000000, false, false, false},
        {301000000, false, false, false}, {200000000, true, false, false},  // 800 MHz link rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clock << (c.scrambled ? " scrambled" : ""));
        PhyPllSettings s{};
        ASSERT_EQ(SearchPhyPll(c.clock, c.scrambled, &s), c.found);
        // A refused clock leaves no settings to check.
        if (!c.found)
            continue;
        EXPECT_EQ(s.lowRate, c.lowRate);
        // Rounds to whole kHz, so 148351648 would become 148352000; the expected outputs are built
        // on the rounded clock.
        const ULONGLONG e = (c.clock + 500) / 1000 * 1000;
        const ULONGLONG f = c.scrambled ? 4 * e : e;
        // The multiplied clock has to lie from 800 MHz up to, but not including, 1600 MHz; the
        // four dividers all work from it.
        const ULONGLONG output = e * s.m / s.b;
        EXPECT_GE(output, 800000000ull);
        EXPECT_LT(output, 1600000000ull);
        // In divider order: the undivided output, the input clock, and a quarter and a half of the
        // link rate. Scrambled 148.5 MHz gives f = 594 MHz, so the last three are 148.5, 148.5 and
        // 297 MHz.
        const ULONGLONG targets[4] = {output, e, f / 4, f / 2};
        for (int i = 0; i < 4; ++i) {
            // Computed in floating point so that a divider that misses its target shows as an
            // error in Hz; up to 1 kHz is accepted.
            const double got = double(e) * s.m / s.b / s.dividers[i];
            EXPECT_NEAR(got, double(targets[i]), 1000.0) << i;
        }
    }
}

}  // namespace
}  // namespace qn::test
