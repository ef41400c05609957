// VGA and component sources captured end to end on every board that has them: the driver finds
// the timing, the board samples the picture where the driver put its window, and an application
// gets the pattern's frames with their codes and bars in place. (Interlaced sources are checked
// up to their status records in analog_signal_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "driver/core/device/capture_device.h"
#include "sim/chips/analog_source.h"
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
