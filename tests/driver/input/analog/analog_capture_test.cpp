// VGA and component sources captured end to end on every board that has them: the driver finds
// the timing, the board samples the picture where the driver put its window, and an application
// gets the pattern's frames with their codes and bars in place, progressive and interlaced.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/device/capture_device.h"
#include "sim/chips/analog_source.h"
#include "tests/driver/core/filters/filter_fixture.h"
#include "tests/driver/input/analog/case_names.h"
#include "tests/driver/input/input_capture_fixture.h"

namespace qn::test {
namespace {

struct CaptureCase {
    const char* board;
    const char16_t* model;
    InputSourceCode input;
    const char* source;
    LONGLONG interval;
};

class AnalogCaptureTest : public InputCaptureTest,
                          public ::testing::WithParamInterface<CaptureCase> {
  protected:
    void OpenAnalog(const CaptureCase& c) {
        StartWithInput(c.board, c.model, c.input);
        std::string error;
        ASSERT_TRUE(sim::ParseAnalogSource(c.source, &signal_, &error)) << error;
        ASSERT_TRUE(fn().ConnectAnalogSource(0, &signal_));
        OpenVideoFilter();
    }

    sim::AnalogSignal signal_;
};

TEST_P(AnalogCaptureTest, FramesCarryTheirCodesAndBars) {
    const CaptureCase& c = GetParam();
    OpenAnalog(c);
    ASSERT_TRUE(WaitForChannel(0));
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

    ExpectCodedBarFrames(width, height, c.interval);
    Teardown();
}

// An interlaced component source woven at full size: each frame is the source's two fields, the
// top field's code on line 0 and the bottom field's on line 1 (the same frame number, the bottom
// field the later one), the frame numbers rising and the bars in place.
class InterlacedAnalogCaptureTest : public AnalogCaptureTest {};

TEST_P(InterlacedAnalogCaptureTest, WovenFramesCarryBothFieldsCodes) {
    const CaptureCase& c = GetParam();
    WriteChannelSetting(c.model, 1, u"VideoCapturePresetDeinterlaceMode", 0);
    OpenAnalog(c);
    ASSERT_TRUE(signal_.timing.interlaced);
    ASSERT_TRUE(WaitForChannel(0));
    const LONG width = signal_.timing.hActive;
    const LONG height = static_cast<LONG>(signal_.timing.FrameHeight());
    VideoSignalStatus video{};
    device().Input(0)->GetVideoSignalStatus(&video);
    ASSERT_EQ(LONG{video.activeHeight}, height);
    ASSERT_NE(video.interlaced, 0);

    const Handle pin = CreatePin(Fourcc::YUY2, width, height, c.interval);
    Run(pin, 4);
    std::optional<uint32_t> previous;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> bytes = Take(pin).Bytes();
        ASSERT_EQ(bytes.size(), size_t(width) * size_t(height) * 2);
        const auto top = CodeOfYuy2(bytes, size_t(width));
        ASSERT_TRUE(top.has_value());
        const std::vector<uint8_t> line1(bytes.begin() + 2 * width, bytes.begin() + 4 * width);
        const auto bottom = CodeOfYuy2(line1, size_t(width));
        ASSERT_TRUE(bottom.has_value());
        EXPECT_EQ(bottom->counter, top->counter);
        EXPECT_GT(bottom->time, top->time);
        if (previous) {
            EXPECT_GT(top->counter, *previous);
        }
        previous = top->counter;
        Queue(pin, 1);
    }
    EXPECT_EQ(Dropped(pin).DropCount, 0);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(filter_), STATUS_SUCCESS);
    filter_ = 0;
    // The colour bars of the woven picture.
    OpenVideoFilter();
    ExpectCodedBarFrames(width, height, c.interval);
    Teardown();
    WriteChannelSetting(c.model, 1, u"VideoCapturePresetDeinterlaceMode", 1);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, InterlacedAnalogCaptureTest,
    ::testing::Values(CaptureCase{"alder", u"Lumenvector Alder", kVideoComponent,
                                  "component:1920x1080i60", k30Fps},
                      CaptureCase{"cedar", u"Lumenvector Cedar", kVideoComponent,
                                  "component:720x480i59.94", 333667}),
    BoardAndSourceName);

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
