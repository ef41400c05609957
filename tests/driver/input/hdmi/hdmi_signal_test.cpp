// The HDMI input of a whole system: a source connected to the board model's channel, measured by
// the driver's I2C receiver through the status poll.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/device/device_service_work.h"
#include "driver/input/status/input_status.h"
#include "sim/video/signal_source.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {
namespace {

using sim::ColourFormat;
using sim::QuantRange;
using sim::SignalColour;
using sim::SignalTiming;
using sim::TestPatternSource;

// Long enough for a few status polls (every 50 ms, or 100 ms while locked).
constexpr int64_t kSettle = 300 * kMillisecond;

class HdmiSignalTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(Make("kauri"), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        subscriber_ = device().Notifiers().Subscribe(0, ~0ull, nullptr);
        ASSERT_NE(subscriber_, nullptr);
        // The service thread presents the port once more as it starts.
        Advance(kSettle);
    }
    void TearDown() override {
        if (system_ && subscriber_ != nullptr)
            device().Notifiers().Unsubscribe(0, subscriber_);
        DeviceTest::TearDown();
    }

    void Connect(const SignalTiming& timing, const SignalColour& colour) {
        ASSERT_TRUE(fn().ConnectSource(0, std::make_shared<TestPatternSource>(timing, colour)));
    }
    InputObject& input() { return *device().Input(0); }
    // Lets the service thread poll the input (and serve the chip's interrupt), then reads the
    // video record.
    VideoSignalStatus Poll() {
        Advance(kSettle);
        VideoSignalStatus status{};
        input().GetVideoSignalStatus(&status);
        return status;
    }
    ULONG64 TakeBits() { return device().Notifiers().TakeBits(0, subscriber_); }
    NTSTATUS Command(ULONG code, PVOID argument, ULONG64 length, ULONG64 value) {
        return device().Mailbox().PostCommand(code, argument, length, value);
    }
    sim::ReceiverChip& chip() { return *fn().HdmiReceiverOf(0); }
    bool HotPlugHigh() {
        return (fn().FrontEnd().ControlBits() & sim::FrontEndControl::kHotPlug) != 0;
    }
    std::vector<uint8_t> ChipEdid(size_t length) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < length; ++i)
            bytes.push_back(chip().Get("edid", static_cast<uint8_t>(i)));
        return bytes;
    }
    std::vector<uint8_t> StoredEdid() {
        std::vector<uint8_t> bytes(256);
        bytes.resize(device().StoredEdid(0, bytes.data(), 256));
        return bytes;
    }

    NotificationSubscriber* subscriber_ = nullptr;
};

struct SourceCase {
    const char* name;
    SignalTiming timing;
    SignalColour colour;
    LONG state;
    LONG colourFormat;  // detected colour format and quantization
    LONG quantization;
};

SignalTiming Uhd30() {
    return SignalTiming::P2160(30);
}

const SourceCase kSources[] = {
    {"1080p60",
     SignalTiming::P1080(60),
     {ColourFormat::Bt709, QuantRange::Limited, 8},
     kSignalLocked,
     3,
     2},
    {"720p59.94",
     SignalTiming::P720(60).Fractional(),
     {ColourFormat::Rgb, QuantRange::Full, 8},
     kSignalLocked,
     1,
     1},
    {"1080i60",
     SignalTiming::I1080(60),
     {ColourFormat::Bt709, QuantRange::Limited, 8},
     kSignalLocked,
     3,
     2},
    {"480p",
     SignalTiming::P480(),
     {ColourFormat::Bt601, QuantRange::Limited, 8},
     kSignalLocked,
     2,
     2},
    {"2160p30 deep colour",
     Uhd30(),
     {ColourFormat::Bt709, QuantRange::Full, 10},
     kSignalLocked,
     3,
     1},
    // The board takes at most 4096 x 2880.
    {"wider than the board",
     SignalTiming::Small(4100, 2160, 24),
     {ColourFormat::Rgb, QuantRange::Full, 8},
     kSignalUnsupported,
     0,
     0},
    {"taller than the board",
     SignalTiming::Small(3840, 2890, 24),
     {ColourFormat::Rgb, QuantRange::Full, 8},
     kSignalUnsupported,
     0,
     0},
};

// The driver turns the rounded count of 28.636 MHz / 256 ticks back into a duration: half a
// tick (about 45 units) per field, plus the integer rounding.
ULONG DurationTolerance(const SignalTiming& t) {
    return t.interlaced ? 91 : 46;
}

TEST_F(HdmiSignalTest, NoSourceReportsNothingConnected) {
    const VideoSignalStatus status = Poll();
    EXPECT_EQ(+status.state, kSignalNone);
    VideoInputFormat format{};
    input().GetVideoInputFormat(&format);
    EXPECT_EQ(+format.valid, 0);
}

TEST_F(HdmiSignalTest, MeasuresEachSourceAsTheModelSendsIt) {
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(c.name);
        const SignalTiming& t = c.timing;
        Connect(t, c.colour);
        const VideoSignalStatus s = Poll();
        EXPECT_EQ(+s.state, c.state);
        if (c.state != kSignalLocked)
            continue;
        EXPECT_EQ(+s.activeWidth, LONG(t.hActive));
        EXPECT_EQ(+s.activeHeight, LONG(t.FrameHeight()));
        EXPECT_EQ(+s.totalWidth, LONG(t.HTotal()));
        EXPECT_EQ(+s.totalHeight, LONG(t.VTotal() * (t.interlaced ? 2 : 1)));
        // The capture window starts where the model's raster puts the active picture.
        EXPECT_EQ(+s.xOffset, LONG(t.HStart()));
        EXPECT_EQ(+s.yOffset, LONG(t.VStart() * (t.interlaced ? 2 : 1)));
        EXPECT_EQ(+s.interlaced, t.interlaced ? 1 : 0);
        const double truth = t.PeriodUnits() * (t.interlaced ? 2 : 1);
        const ULONG measured = s.frameDuration;  // packed field
        EXPECT_LE(std::fabs(measured - truth), DurationTolerance(t)) << measured << " " << truth;
        EXPECT_EQ(+s.colourFormat, c.colourFormat);
        EXPECT_EQ(+s.quantization, c.quantization);
        // Above 170 MHz of 8-bit rate the chip runs in its high-rate mode (bit 2).
        EXPECT_EQ(+s.inputMode, t.hActive >= 3840 ? 7 : 3);

        VideoInputFormat f{};
        input().GetVideoInputFormat(&f);
        EXPECT_EQ(+f.valid, 1);
        EXPECT_EQ(+f.xOffset, s.xOffset);
        EXPECT_EQ(+f.yOffset, s.yOffset);
        EXPECT_EQ(+f.activeWidth, s.activeWidth);
        EXPECT_EQ(+f.activeHeight, s.activeHeight);
        EXPECT_EQ(+f.interlaced, s.interlaced);
        EXPECT_EQ(+f.colourFormat, c.colourFormat);
        EXPECT_EQ(+f.quantization, c.quantization);

        InputSpecificStatus specific{};
        input().GetInputSpecificStatus(&specific);
        EXPECT_EQ(+specific.inputType, kInputTypeHdmi);
        EXPECT_EQ(+specific.hdmi.hdmiMode, 1);
        EXPECT_EQ(+specific.hdmi.colourDepth, c.colour.bits);
        EXPECT_EQ(+specific.hdmi.timing.values[3], t.hActive);
        EXPECT_EQ(+specific.hdmi.timing.values[8], t.vActive);
    }
}

TEST_F(HdmiSignalTest, AspectIsTheActiveSizeReduced) {
    Connect(SignalTiming::P1080(60), {});
    const VideoSignalStatus s = Poll();
    EXPECT_EQ(+s.aspectX, 16);
    EXPECT_EQ(+s.aspectY, 9);
}

TEST_F(HdmiSignalTest, ConnectAndDisconnectAreNotified) {
    Poll();
    TakeBits();
    Connect(SignalTiming::P1080(60), {});
    EXPECT_EQ(+Poll().state, kSignalLocked);
    const ULONG64 change = StatusNotify::kVideoSignalStatus | StatusNotify::kVideoInputFormat;
    EXPECT_EQ(TakeBits() & change, change);

    // Nothing changed: nothing raised.
    Poll();
    EXPECT_EQ(TakeBits() & change, 0u);

    ASSERT_TRUE(fn().ConnectSource(0, nullptr));
    EXPECT_EQ(+Poll().state, kSignalNone);
    EXPECT_EQ(TakeBits() & change, change);
    VideoInputFormat f{};
    input().GetVideoInputFormat(&f);
    EXPECT_EQ(+f.valid, 0);
}

TEST_F(HdmiSignalTest, ASourceWithoutClockIsNothingConnected) {
    SignalTiming t = SignalTiming::P1080(60);
    t.pixelClockHz = 0;
    Connect(t, {});
    EXPECT_EQ(+Poll().state, kSignalNone);
}

}  // namespace
}  // namespace qn::test

namespace qn::test {
namespace {

// One step of presenting the port: 50 ms, and the bus time of what the step writes.
constexpr int64_t kStep = 80 * kMillisecond;

TEST_F(HdmiSignalTest, StartPresentsTheStoredEdidWithHdcpOff) {
    const std::vector<uint8_t> edid = StoredEdid();
    ASSERT_GE(edid.size(), 128u);
    EXPECT_EQ(ChipEdid(edid.size()), edid);
    EXPECT_EQ(chip().Get("repeater", 0x74), 0x01);  // EDID on
    EXPECT_EQ(chip().Get("hdmi", 0x83), 0xFE);      // termination on
    EXPECT_EQ(chip().Get("hdmi", 0x00), 0x88);      // "EnableHDCP" is off by default
    EXPECT_TRUE(HotPlugHigh());
}

TEST_F(HdmiSignalTest, DviSourceIsFullRangeRgbWhateverItSends) {
    ASSERT_TRUE(fn().ConnectSource(
        0, std::make_shared<TestPatternSource>(SignalTiming::P1080(60), SignalColour{}), false));
    const VideoSignalStatus s = Poll();
    EXPECT_EQ(+s.state, kSignalLocked);
    EXPECT_EQ(+s.colourFormat, 1);
    EXPECT_EQ(+s.quantization, 1);
    InputSpecificStatus specific{};
    input().GetInputSpecificStatus(&specific);
    EXPECT_EQ(+specific.hdmi.hdmiMode, 0);
    EXPECT_EQ(+specific.hdmi.itContent, 1);  // no AVI InfoFrame
}

// Encrypted content is refused until HDCP is enabled; enabling it presents the port again: the
// hot-plug line drops (the source stops), the chip gets the setting 50 ms later and the line
// rises 50 ms after that. (Writing the EDID over the bus takes some 25 ms of its own.)
TEST_F(HdmiSignalTest, EncryptedSourceLocksOnceHdcpIsEnabled) {
    ASSERT_TRUE(fn().ConnectSource(
        0, std::make_shared<TestPatternSource>(SignalTiming::P1080(60), SignalColour{}), true,
        true));
    EXPECT_EQ(+Poll().state, kSignalUnsupported);
    InputSpecificStatus specific{};
    input().GetInputSpecificStatus(&specific);
    EXPECT_EQ(+specific.hdmi.hdmiMode, 1);
    EXPECT_EQ(+specific.hdmi.hdcpEncrypted, 1);

    ASSERT_EQ(Command(kCommandSetHdcpEnable, nullptr, 0, 1), STATUS_SUCCESS);
    EXPECT_FALSE(HotPlugHigh());
    Advance(kStep);
    EXPECT_EQ(chip().Get("hdmi", 0x00), 0x08);
    EXPECT_FALSE(HotPlugHigh());
    Advance(kStep);
    EXPECT_TRUE(HotPlugHigh());
    EXPECT_EQ(+Poll().state, kSignalLocked);
}

TEST_F(HdmiSignalTest, NewEdidReachesTheChip) {
    std::vector<uint8_t> edid = StoredEdid();
    ASSERT_GE(edid.size(), 128u);
    edid[0x10] ^= 0x5A;  // another product code
    unsigned sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum += edid[i];
    edid[127] = static_cast<uint8_t>(256 - sum % 256);
    ASSERT_EQ(Command(kCommandSetEdid, edid.data(), edid.size(), 0), STATUS_SUCCESS);
    EXPECT_FALSE(HotPlugHigh());
    Advance(kStep);
    EXPECT_EQ(ChipEdid(edid.size()), edid);
    EXPECT_FALSE(HotPlugHigh());
    Advance(kStep);
    EXPECT_TRUE(HotPlugHigh());
}

TEST_F(HdmiSignalTest, OtherChipRevisionLocksToo) {
    device().Notifiers().Unsubscribe(0, subscriber_);
    subscriber_ = nullptr;
    system::SystemOptions options;
    options.board.receiverVariant = 0xC4;
    ASSERT_NE(Make("kauri", options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    Connect(SignalTiming::P1080(60), {});
    EXPECT_EQ(+Poll().state, kSignalLocked);
}

}  // namespace
}  // namespace qn::test

namespace qn::test {
namespace {

// An InfoFrame packet as the receiver stores it: type, version, length, checksum, payload.
std::vector<uint8_t> Packet(uint8_t type, std::vector<uint8_t> payload) {
    std::vector<uint8_t> p = {type, 2, static_cast<uint8_t>(payload.size()), 0};
    p.insert(p.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (uint8_t b : p)
        sum += b;
    p[3] = static_cast<uint8_t>(256 - sum % 256);
    return p;
}

// AVI payload: pixel encoding (Y1Y0), picture aspect (M1M0), RGB quantization (Q1Q0), VIC.
std::vector<uint8_t> Avi(uint8_t encoding, uint8_t aspect, uint8_t quantization, uint8_t vic) {
    std::vector<uint8_t> payload(13, 0);
    payload[0] = static_cast<uint8_t>(encoding << 5);
    payload[1] = static_cast<uint8_t>(aspect << 4 | 0x08);
    payload[2] = static_cast<uint8_t>(quantization << 2);
    payload[3] = vic;
    return Packet(0x82, payload);
}

struct AviCase {
    const char* name;
    SignalTiming timing;
    std::vector<uint8_t> avi;
    LONG aspectX, aspectY;
    LONG quantization;
    UCHAR colourDepth;
};

TEST_F(HdmiSignalTest, AviInfoFrameSetsAspectVicAndRange) {
    const AviCase cases[] = {
        {"4:3 flagged on 1080p", SignalTiming::P1080(60), Avi(0, 1, 0, 16), 4, 3, 2, 8},
        {"aspect from the VIC", SignalTiming::P480(), Avi(0, 0, 0, 2), 4, 3, 2, 8},
        {"no VIC: the active size, full range", SignalTiming::P480(), Avi(0, 0, 0, 0), 3, 2, 1, 8},
        {"explicit full range", SignalTiming::P1080(60), Avi(0, 2, 2, 16), 16, 9, 1, 8},
        {"4:2:2 reports 12 bits", SignalTiming::P1080(60), Avi(1, 2, 0, 16), 16, 9, 1, 12},
    };
    for (const AviCase& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.timing, {ColourFormat::Rgb, QuantRange::Full, 8});
        TakeBits();
        ASSERT_TRUE(fn().SendPacket(0, 0, c.avi));
        const VideoSignalStatus s = Poll();
        EXPECT_NE(TakeBits() & StatusNotify::InfoFrame(0), 0u);
        UCHAR stored[kInfoFrameBytes] = {};
        ASSERT_TRUE(input().GetInfoFrame(0, stored));
        EXPECT_EQ(std::vector<uint8_t>(stored, stored + c.avi.size()), c.avi);
        EXPECT_EQ(+s.state, kSignalLocked);
        EXPECT_EQ(+s.aspectX, c.aspectX);
        EXPECT_EQ(+s.aspectY, c.aspectY);
        // The source sends full-range RGB; only the InfoFrame's range rules apply.
        EXPECT_EQ(+s.quantization, c.quantization);
        InputSpecificStatus specific{};
        input().GetInputSpecificStatus(&specific);
        EXPECT_EQ(+specific.hdmi.vic, c.avi[7]);
        EXPECT_EQ(+specific.hdmi.itContent, 0);
        EXPECT_EQ(+specific.hdmi.colourDepth, c.colourDepth);
    }
}

TEST_F(HdmiSignalTest, OverlongPacketIsDroppedAndStopsCountingAsValid) {
    Connect(SignalTiming::P1080(60), {});
    ASSERT_TRUE(fn().SendPacket(0, 1, Packet(0x84, std::vector<uint8_t>(10, 1))));
    Advance(kSettle);
    EXPECT_EQ(input().GetInfoFrameMask(), 0x2u);

    // Length 28 in the Audio slot, whose packets hold at most 13 bytes.
    std::vector<uint8_t> overlong = Packet(0x84, std::vector<uint8_t>(10, 2));
    overlong[2] = 28;
    ASSERT_TRUE(fn().SendPacket(0, 1, overlong));
    Advance(kSettle);
    EXPECT_EQ(input().GetInfoFrameMask(), 0u);
    UCHAR stored[kInfoFrameBytes] = {};
    EXPECT_FALSE(input().GetInfoFrame(1, stored));

    // When the source goes, so do its packets.
    ASSERT_TRUE(fn().SendPacket(0, 0, Avi(0, 2, 0, 16)));
    Advance(kSettle);
    EXPECT_EQ(input().GetInfoFrameMask(), 0x1u);
    ASSERT_TRUE(fn().ConnectSource(0, nullptr));
    Advance(kSettle);
    EXPECT_EQ(input().GetInfoFrameMask(), 0u);
}

}  // namespace
}  // namespace qn::test
