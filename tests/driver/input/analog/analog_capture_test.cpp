// VGA and component sources captured end to end on every board that has them: the driver finds
// the timing, the board samples the picture where the driver put its window, and an application
// gets the pattern's frames with their codes and bars in place. (Interlaced sources are checked
// up to their status records in analog_signal_test.cpp: the stream path does not deliver
// interlaced frames yet, from any input.)
#include <gtest/gtest.h>

#include <string>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "sim/chips/analog_source.h"
#include "tests/driver/input/analog/case_names.h"
#include "tests/driver/input/colour_bars_check.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

constexpr int kBoardIndex = 1;

struct CaptureCase {
    const char* board;
    const char16_t* model;
    InputSourceCode input;
    const char* source;
    LONGLONG interval;
};

class AnalogCaptureTest : public StreamTest, public ::testing::WithParamInterface<CaptureCase> {
  protected:
    void OpenAnalog(const CaptureCase& c) {
        WriteChannelSetting(c.model, kBoardIndex, u"InputSourceScan", 0);
        WriteChannelSetting(c.model, kBoardIndex, u"VideoInputSource", c.input);
        qn::system::SystemOptions options;
        options.board.boardIndex = kBoardIndex;
        ASSERT_NE(Make(c.board, options), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        std::string error;
        ASSERT_TRUE(sim::ParseAnalogSource(c.source, &signal_, &error)) << error;
        ASSERT_TRUE(fn().ConnectAnalogSource(0, &signal_));
        const auto* entry = FindInterface(KSCATEGORY_VIDEO, u"Video");
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(client().OpenFilter(entry->link, &filter_), STATUS_SUCCESS);
    }

    sim::AnalogSignal signal_;
};

TEST_P(AnalogCaptureTest, FramesCarryTheirCodesAndBars) {
    const CaptureCase& c = GetParam();
    OpenAnalog(c);
    ASSERT_TRUE(WaitForCapture());
    const LONG width = signal_.timing.hActive;
    const LONG height = static_cast<LONG>(signal_.timing.FrameHeight());
    VideoSignalStatus video{};
    device().Input(0)->GetVideoSignalStatus(&video);
    // The window covers the picture as the front end samples it (narrower than the source's
    // when the line is sampled with fewer pixels); the output scales it to the source's size.
    const uint32_t sampled = fn().AnalogFrontEnd()->SampledHTotal();
    ASSERT_EQ(LONG{video.xOffset}, LONG(signal_.SampledLeft(sampled)));
    ASSERT_EQ(LONG{video.activeWidth},
              LONG(signal_.SampledRight(sampled) - signal_.SampledLeft(sampled) + 1));
    ASSERT_EQ(LONG{video.activeHeight}, height);

    const Handle pin = CreatePin(Fourcc::YUY2, width, height, c.interval);
    Run(pin, 4);
    std::optional<uint32_t> previous;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CompletedBuffer done = Take(pin);
        const std::vector<uint8_t> bytes = done.Bytes();
        const auto code = CodeOfYuy2(bytes, static_cast<size_t>(width));
        ASSERT_TRUE(code.has_value());
        if (previous) {
            EXPECT_GT(code->counter, *previous);
        }
        previous = code->counter;

        ExpectColourBars(bytes, size_t(width), size_t(height));
        Queue(pin, 1);
    }
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(filter_), STATUS_SUCCESS);
    filter_ = 0;
    Teardown();
}

INSTANTIATE_TEST_SUITE_P(
    Boards, AnalogCaptureTest,
    ::testing::Values(
        CaptureCase{"alder", u"Lumenvector Alder", kVideoVga, "vga:1280x1024p60", k60Fps},
        CaptureCase{"alder", u"Lumenvector Alder", kVideoComponent, "component:1280x720p60",
                    k60Fps},
        CaptureCase{"birch", u"Lumenvector Birch", kVideoVga, "vga:1920x1080p60,cvt-rb", k60Fps},
        CaptureCase{"cedar", u"Lumenvector Cedar", kVideoComponent, "component:720x480p60", 166833},
        CaptureCase{"fir", u"Lumenvector Fir", kVideoVga, "vga:1920x1200p60,cvt-rb", k60Fps},
        // 193.25 MHz: 1634 of 2206 samples a line.
        CaptureCase{"fir", u"Lumenvector Fir", kVideoVga, "vga:1920x1200p60", k60Fps}),
    BoardAndSourceName);

}  // namespace
}  // namespace qn::test
