// The HDMI (DVI-D) input of every kind of I2C receiver on the boards that carry it: the combined
// analog/HDMI front end (Alder, Birch, Cedar, Fir) and the receiver pair of the wide DVI board
// (Olive), measured from whole simulated sources.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/core/device/device_service_work.h"
#include "driver/input/status/input_status.h"
#include "sim/signal/hdmi_source.h"
#include "tests/driver/input/hdmi/digital_source_fixture.h"

namespace qn::test {
namespace {

using sim::ColourFormat;
using sim::HdmiLink;
using sim::HdmiSource;
using sim::QuantRange;
using sim::SignalColour;
using sim::SignalTiming;

class ReceiverKindsTest : public DigitalSourceTest {
  protected:
    void SelectHdmi() {
        ASSERT_EQ(device().Mailbox().PostCommand(kCommandSelectVideoInput, nullptr, 0, 0x100),
                  STATUS_SUCCESS);
    }
};

HdmiLink Hdmi(uint8_t vic) {
    HdmiLink link;
    link.vic = vic;
    link.audio.sampleRate = 48000;
    return link;
}

TEST_F(ReceiverKindsTest, FrontEndMeasuresItsHdmiInput) {
    for (const char* board : {"cedar", "birch", "fir", "alder"}) {
        SCOPED_TRACE(board);
        Start(board);
        // The stored input may be another (Cedar starts on S-Video, Alder on SDI).
        SelectHdmi();
        auto source =
            Connect(SignalTiming::P720(60), {ColourFormat::Bt709, QuantRange::Limited, 8}, Hdmi(4));
        const InputStatusSet r = Records();
        EXPECT_EQ(+r.video.state, kSignalLocked);
        EXPECT_EQ(+r.video.activeWidth, 1280);
        EXPECT_EQ(+r.video.activeHeight, 720);
        EXPECT_EQ(+r.video.colourFormat, 3);
        EXPECT_EQ(+r.video.inputMode, 3);  // no high-rate mode on the front end
        EXPECT_EQ(ULONG(r.audio.sampleRate), 48000u);
        EXPECT_EQ(+r.specific.hdmi.vic, 4);
        // The front end converts from what the input carries: BT.709, limited range.
        EXPECT_EQ(fn().Receivers()[0]->Get("io", 0x02), 0x35);
        // The source read the EDID the front end presents.
        std::vector<uint8_t> stored(256);
        stored.resize(device().StoredEdid(0, stored.data(), 256));
        EXPECT_EQ(source->EdidRead(), stored);

        // A DVI source: full-range RGB.
        HdmiLink dvi;
        dvi.kind = sim::LinkKind::Dvi;
        Connect(SignalTiming::P1080(60), {ColourFormat::Rgb, QuantRange::Full, 8}, dvi);
        EXPECT_EQ(+Records().video.state, kSignalLocked);
        EXPECT_EQ(+Records().specific.hdmi.hdmiMode, 0);
        EXPECT_EQ(fn().Receivers()[0]->Get("io", 0x02), 0x12);
        Stop();
    }
}

// The pair: each chip measures half of every line; locked together they make one picture.
TEST_F(ReceiverKindsTest, ReceiverPairCombinesItsHalves) {
    Start("olive");
    HdmiLink dvi;
    dvi.kind = sim::LinkKind::Dvi;
    SignalTiming p720at30 = SignalTiming::P720(60);
    p720at30.hFrontPorch = 1760;  // total 3300 at 74.25 MHz: 30 frames a second
    struct Case {
        const char* name;
        SignalTiming timing;
        LONG width, height, totalWidth, yOffset;
    };
    const Case cases[] = {
        {"1080p60", SignalTiming::P1080(60), 1920, 1080, 2200, 41},
        {"2160p30", SignalTiming::P2160(30), 3840, 2160, 4400, 82},
        {"720p30", p720at30, 1280, 720, 3300, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Connect(c.timing, {ColourFormat::Rgb, QuantRange::Full, 8}, dvi);
        const InputStatusSet r = Records();
        EXPECT_EQ(+r.video.state, kSignalLocked);
        EXPECT_EQ(+r.video.activeWidth, c.width);
        EXPECT_EQ(+r.video.activeHeight, c.height);
        EXPECT_EQ(+r.video.totalWidth, c.totalWidth);
        EXPECT_EQ(+r.video.xOffset, LONG(c.timing.HStart()));
        EXPECT_EQ(+r.video.yOffset, c.yOffset);
        EXPECT_EQ(+r.video.inputMode, 3 | 4);
        EXPECT_EQ(+r.video.aspectX, 16);
        EXPECT_EQ(+r.video.aspectY, 9);
        std::vector<uint8_t> stored(256);
        stored.resize(device().StoredEdid(0, stored.data(), 256));
        EXPECT_EQ(source->EdidRead(), stored);
    }
    // The second chip's maps were placed apart from the first's.
    ASSERT_EQ(fn().Receivers().size(), 2u);
    EXPECT_NE(fn().Receivers()[1]->Get("io", 0xFB), fn().Receivers()[0]->Get("io", 0xFB));
}

}  // namespace
}  // namespace qn::test
