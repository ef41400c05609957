// The machine qncap sets up before capturing: simulated sources from their descriptions, judged
// against the CTA-861 frame rates, and the low-latency setting reaching the driver.
#include <gtest/gtest.h>

#include "tools/qncap/machine.h"

namespace qncap::test {
namespace {

// Each description gives the raster its text names: active size, scan, and whole frames a second
// as the pixel clock and totals produce them.
TEST(QncapMachineTest, SourcesHaveTheRatesTheirNamesSay) {
    struct Case {
        const char* text;
        unsigned width, height;  // of the whole frame
        bool interlaced;
        double frameRate;
        Rate rate;
    };
    const Case cases[] = {
        {"hdmi:1920x1080p60", 1920, 1080, false, 60.0, {60, 1}},
        {"hdmi:1920x1080p59.94", 1920, 1080, false, 60000.0 / 1001, {60000, 1001}},
        {"hdmi:1920x1080p50", 1920, 1080, false, 50.0, {50, 1}},
        {"hdmi:1920x1080p30", 1920, 1080, false, 30.0, {30, 1}},
        {"hdmi:1920x1080p25", 1920, 1080, false, 25.0, {25, 1}},
        {"hdmi:1920x1080p24", 1920, 1080, false, 24.0, {24, 1}},
        {"hdmi:1920x1080p23.976", 1920, 1080, false, 24000.0 / 1001, {24000, 1001}},
        {"hdmi:1920x1080i60", 1920, 1080, true, 30.0, {30, 1}},
        {"hdmi:1920x1080i50", 1920, 1080, true, 25.0, {25, 1}},
        {"hdmi:1280x720p59.94", 1280, 720, false, 60000.0 / 1001, {60000, 1001}},
        {"hdmi:1280x720p50", 1280, 720, false, 50.0, {50, 1}},
        {"hdmi:3840x2160p30", 3840, 2160, false, 30.0, {30, 1}},
        {"hdmi:720x480p60", 720, 480, false, 60.0, {60, 1}},
        {"hdmi:720x480p59.94", 720, 480, false, 60000.0 / 1001, {60000, 1001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<SourceDescription> described = ParseSource(c.text, &error);
        ASSERT_TRUE(described.has_value()) << error;
        const qn::sim::SignalTiming& t = described->timing;
        EXPECT_EQ(t.hActive, c.width);
        EXPECT_EQ(t.FrameHeight(), c.height);
        EXPECT_EQ(t.interlaced, c.interlaced);
        const double fields =
            static_cast<double>(t.pixelClockHz) / (static_cast<double>(t.HTotal()) * t.VTotal());
        // The board model gives both fields of an interlaced frame the same number of lines (562
        // where the standard alternates 562 and 563), which makes such a frame 0.09% short.
        EXPECT_NEAR(c.interlaced ? fields / 2 : fields, c.frameRate,
                    c.frameRate * (c.interlaced ? 1e-3 : 1e-4));
        EXPECT_EQ(described->frameRate.num, c.rate.num);
        EXPECT_EQ(described->frameRate.den, c.rate.den);
        // Below 720 lines the source is BT.601, from 720 lines BT.709; 8-bit limited range.
        EXPECT_EQ(described->colour.format,
                  c.height >= 720 ? qn::sim::ColourFormat::Bt709 : qn::sim::ColourFormat::Bt601);
        EXPECT_EQ(described->colour.range, qn::sim::QuantRange::Limited);
    }
}

// The setting is written to the device's channel key and read by the restarted device, for the
// stream asked; nothing is left behind.
TEST(QncapMachineTest, LowLatencyReachesTheDriversSettings) {
    std::string error;
    auto machine = Machine::Start(*qn::sim::FindPreset("kauri"), 0, &error);
    ASSERT_NE(machine, nullptr) << error;
    auto lowLatency = [&](SettingsStream stream) {
        const SettingsValues values = machine->system().Device()->Settings().Values();
        return values.presets[stream].processing.lowLatency;
    };
    ASSERT_EQ(lowLatency(kCaptureStream), 0u);
    ASSERT_EQ(lowLatency(kPreviewStream), 0u);
    ASSERT_EQ(machine->EnableLowLatency(false), "");
    EXPECT_EQ(machine->system().StartStatus(), STATUS_SUCCESS);
    EXPECT_EQ(lowLatency(kCaptureStream), 1u);
    EXPECT_EQ(lowLatency(kPreviewStream), 0u);
    ASSERT_EQ(machine->EnableLowLatency(true), "");
    EXPECT_EQ(lowLatency(kCaptureStream), 1u);
    EXPECT_EQ(lowLatency(kPreviewStream), 1u);
    EXPECT_EQ(machine->Shutdown(), "");
}

}  // namespace
}  // namespace qncap::test
