// Capturing from the digital input of every kind of receiver, end to end through the client:
// frames with their frame codes arrive; a capture survives unplugging, replugging and a format
// change of its source, with the new size reaching the status records and the data ranges.
#include <gtest/gtest.h>

#include <memory>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "driver/core/device/device_service_work.h"
#include "sim/signal/hdmi_source.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

using plat::clock::kMillisecond;
using sim::HdmiLink;
using sim::HdmiSource;
using sim::SignalColour;
using sim::SignalTiming;

constexpr LONG kWidth = 640;
constexpr LONG kHeight = 360;

class DigitalCaptureTest : public StreamTest {
  protected:
    void Plug(const SignalTiming& timing, const HdmiLink& link = {}) {
        source_ = std::make_shared<HdmiSource>(
            timing, SignalColour{sim::ColourFormat::Bt709, sim::QuantRange::Limited, 8}, link);
        ASSERT_TRUE(fn().ConnectHdmi(0, source_));
    }
    // The frame code of the next buffer, with the buffers in flight dropped first.
    std::optional<sim::FrameCode> NextCode(Handle pin) {
        CompletedBuffer stale;
        while (client().WaitBuffer(pin, 0, &stale) == STATUS_SUCCESS) {
        }
        Queue(pin, 1);
        return CodeOfYuy2(Take(pin).Bytes(), kWidth);
    }
    LONG InputWidth() {
        VideoSignalStatus s{};
        device().Input(0)->GetVideoSignalStatus(&s);
        return s.state == kSignalLocked ? LONG(s.activeWidth) : 0;
    }
    std::shared_ptr<HdmiSource> source_;
};

TEST_F(DigitalCaptureTest, EveryReceiverKindCaptures) {
    struct Case {
        const char* board;
        const char* kind;
    };
    const Case cases[] = {
        {"kauri", "I2C receiver"},
        {"juniper", "I2C receiver, small board"},
        {"poplar", "I2C receiver beside SDI"},
        {"cedar", "analog/HDMI front end"},
        {"olive", "receiver pair"},
        {"nutmeg", "board-register receiver"},
        {"maple", "board-register receiver beside SDI"},
        {"rowan", "compact board-register receiver"},
        {"walnut", "DisplayPort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.board << ": " << c.kind);
        OpenBoard(c.board);
        ASSERT_EQ(device().Mailbox().PostCommand(kCommandSelectVideoInput, nullptr, 0, 0x100),
                  STATUS_SUCCESS);
        Plug(SignalTiming::P1080(60));
        ASSERT_TRUE(WaitForCapture());
        const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, k30Fps);
        Run(pin, 2);
        const auto first = CodeOfYuy2(Take(pin).Bytes(), kWidth);
        ASSERT_TRUE(first.has_value());
        Queue(pin, 1);
        const auto second = CodeOfYuy2(Take(pin).Bytes(), kWidth);
        ASSERT_TRUE(second.has_value());
        EXPECT_GT(second->counter, first->counter);
        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(filter_), STATUS_SUCCESS);
        Teardown();
        system_.reset();
    }
}

// A running capture: the source goes away (status pictures), comes back, and changes format; the
// frames of the new format arrive and the new size reaches the records and the ranges.
TEST_F(DigitalCaptureTest, CaptureSurvivesUnplugReplugAndAFormatChange) {
    for (const char* board : {"kauri", "nutmeg"}) {
        SCOPED_TRACE(board);
        OpenBoard(board);
        Plug(SignalTiming::P1080(60));
        ASSERT_TRUE(WaitForCapture());
        const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, k30Fps);
        Run(pin, 2);
        ASSERT_TRUE(CodeOfYuy2(Take(pin).Bytes(), kWidth).has_value());

        ASSERT_TRUE(fn().ConnectHdmi(0, nullptr));
        Advance(300 * kMillisecond);
        EXPECT_EQ(InputWidth(), 0);
        // Without a signal the pin keeps delivering (the status picture, without frame code).
        EXPECT_FALSE(NextCode(pin).has_value());

        Plug(SignalTiming::P1080(60));
        ASSERT_TRUE(WaitForCapture());
        EXPECT_TRUE(NextCode(pin).has_value());

        const ULONG64 switched = HardwareClock();
        Plug(SignalTiming::P720(60));
        for (int i = 0; i < 300 && device().CaptureEngine(0)->Geometry().width != 1280; ++i)
            Advance(10 * kMillisecond);
        EXPECT_EQ(InputWidth(), 1280);
        EXPECT_EQ(device().CaptureEngine(0)->Geometry().width, 1280u);
        Advance(40 * kMillisecond);
        const auto code = NextCode(pin);
        ASSERT_TRUE(code.has_value());
        EXPECT_GT(code->time, switched);
        // The first-size ranges follow the new picture.
        std::vector<std::vector<uint8_t>> ranges;
        ASSERT_EQ(client().DataRanges(filter_, 0, &ranges), STATUS_SUCCESS);
        ASSERT_FALSE(ranges.empty());
        const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(ranges[0].data());
        EXPECT_EQ(range.VideoInfoHeader.bmiHeader.biWidth, 1280);
        EXPECT_EQ(range.VideoInfoHeader.bmiHeader.biHeight, 720);

        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(filter_), STATUS_SUCCESS);
        Teardown();
        system_.reset();
    }
}

}  // namespace
}  // namespace qn::test
