// The HDMI (DVI-D) input of every kind of I2C receiver on the boards that carry it: the combined
// analog/HDMI front end (Alder, Birch, Cedar, Fir) and the receiver pair of the wide DVI board
// (Olive), measured from whole simulated sources.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/core/device/device_service_work.h"
#include "driver/input/status/input_status.h"
#include "sim/signal/hdmi_source.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {
namespace {

using sim::ColourFormat;
using sim::HdmiLink;
using sim::HdmiSource;
using sim::QuantRange;
using sim::SignalColour;
using sim::SignalTiming;

constexpr int64_t kSettle = 300 * kMillisecond;

class ReceiverKindsTest : public DeviceTest {
  protected:
    void Start(const char* board) {
        ASSERT_NE(Make(board), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        Advance(kSettle);
    }
    void SelectHdmi() {
        ASSERT_EQ(device().Mailbox().PostCommand(kCommandSelectVideoInput, nullptr, 0, 0x100),
                  STATUS_SUCCESS);
    }
    std::shared_ptr<HdmiSource> Connect(const SignalTiming& t, const SignalColour& colour,
                                        const HdmiLink& link) {
        auto source = std::make_shared<HdmiSource>(t, colour, link);
        EXPECT_TRUE(fn().ConnectHdmi(0, source));
        Advance(kSettle);
        return source;
    }
    InputStatusSet Records() {
        InputStatusSet r{};
        device().Input(0)->GetInputSpecificStatus(&r.specific);
        device().Input(0)->GetVideoSignalStatus(&r.video);
        device().Input(0)->GetAudioSignalStatus(&r.audio);
        return r;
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
        Teardown();
        system_.reset();
    }
}

}  // namespace
}  // namespace qn::test
