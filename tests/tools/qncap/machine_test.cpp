// The machine qncap sets up before capturing: simulated sources from their descriptions, judged
// against the CTA-861 frame rates, options and timelines, and the low-latency setting reaching
// the driver.
#include <gtest/gtest.h>

#include "driver/input/status/input_status.h"
#include "platform/kernel/host/clock.h"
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

// Options shape the link; a timeline keeps its order and times.
TEST(QncapMachineTest, SourceOptionsAndTimelines) {
    std::string error;
    auto uhd = ParseSource("hdmi:3840x2160p30,ycbcr420,10bit,hdcp,audio=48000x8", &error);
    ASSERT_TRUE(uhd.has_value()) << error;
    EXPECT_EQ(uhd->link.encoding, qn::sim::PixelEncoding::Ycbcr420);
    EXPECT_EQ(uhd->link.depth, 10u);
    EXPECT_TRUE(uhd->link.encrypted);
    EXPECT_EQ(uhd->link.audio.sampleRate, 48000u);
    EXPECT_EQ(uhd->link.audio.channels, 8u);
    EXPECT_EQ(uhd->link.vic, 95);
    auto dvi = ParseSource("dvi:1920x1200p60", &error);
    ASSERT_TRUE(dvi.has_value()) << error;
    EXPECT_EQ(dvi->link.kind, qn::sim::LinkKind::Dvi);
    EXPECT_EQ(dvi->colour.format, qn::sim::ColourFormat::Rgb);
    auto packed = ParseSource("hdmi:1920x1080p24,3d=fp", &error);
    ASSERT_TRUE(packed.has_value()) << error;
    EXPECT_EQ(packed->link.layout, qn::sim::Layout3d::FramePacking);

    auto timeline = ParseSourceTimeline(
        "hdmi:1920x1080p60@0s,none@2s,hdmi:1280x720p50,ycbcr422,10bit@3500ms", &error);
    ASSERT_TRUE(timeline.has_value()) << error;
    ASSERT_EQ(timeline->size(), 3u);
    EXPECT_EQ((*timeline)[0].at, 0);
    EXPECT_TRUE((*timeline)[0].source.present);
    EXPECT_EQ((*timeline)[1].at, 20000000);
    EXPECT_FALSE((*timeline)[1].source.present);
    EXPECT_EQ((*timeline)[2].at, 35000000);
    EXPECT_EQ((*timeline)[2].source.timing.hActive, 1280);
    EXPECT_EQ((*timeline)[2].source.link.encoding, qn::sim::PixelEncoding::Ycbcr422);
    EXPECT_EQ((*timeline)[2].source.link.depth, 10u);
}

// A timeline played on a board: the driver sees each source in turn.
TEST(QncapMachineTest, TimelinePlaysOnTheBoard) {
    std::string error;
    auto machine = Machine::Start(*qn::sim::FindPreset("nutmeg"), 0, &error);
    ASSERT_NE(machine, nullptr) << error;
    auto timeline = ParseSourceTimeline("hdmi:1920x1080p60@0s,none@1s,dvi:1920x1200p60@2s", &error);
    ASSERT_TRUE(timeline.has_value()) << error;
    ASSERT_EQ(machine->PlaySources(0, *timeline), "");
    auto width = [&] {
        VideoSignalStatus s{};
        machine->system().Device()->Input(0)->GetVideoSignalStatus(&s);
        return s.state == kSignalLocked ? LONG(s.activeWidth) : 0;
    };
    plat::clock::SleepFor(500 * plat::clock::kMillisecond);
    EXPECT_EQ(width(), 1920);
    plat::clock::SleepFor(1000 * plat::clock::kMillisecond);
    EXPECT_EQ(width(), 0);
    plat::clock::SleepFor(1000 * plat::clock::kMillisecond);
    EXPECT_EQ(width(), 1920);
    VideoSignalStatus s{};
    machine->system().Device()->Input(0)->GetVideoSignalStatus(&s);
    EXPECT_EQ(+s.activeHeight, 1200);
    EXPECT_EQ(machine->Shutdown(), "");
}

// Analog sources: the raster of their name, RGB on VGA and YPbPr on component, full range, and
// the rate the raster runs at.
TEST(QncapMachineTest, AnalogSourcesHaveTheirRasters) {
    struct Case {
        const char* text;
        unsigned width, height, hTotal;
        bool interlaced;
        qn::sim::ColourFormat colour;
        double frameRate;
    };
    const Case cases[] = {
        {"vga:1280x1024p60", 1280, 1024, 1688, false, qn::sim::ColourFormat::Rgb, 60.02},
        {"vga:1920x1080p60,cvt-rb", 1920, 1080, 2080, false, qn::sim::ColourFormat::Rgb, 59.93},
        {"component:1920x1080i60", 1920, 1080, 2200, true, qn::sim::ColourFormat::Bt709, 30.03},
        {"component:720x480i59.94", 720, 480, 858, true, qn::sim::ColourFormat::Bt601, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<SourceDescription> described = ParseSource(c.text, &error);
        ASSERT_TRUE(described.has_value()) << error;
        ASSERT_TRUE(described->analog.has_value());
        EXPECT_EQ(described->timing.hActive, c.width);
        EXPECT_EQ(described->timing.FrameHeight(), c.height);
        EXPECT_EQ(described->timing.HTotal(), c.hTotal);
        EXPECT_EQ(described->timing.interlaced, c.interlaced);
        EXPECT_EQ(described->colour.format, c.colour);
        EXPECT_EQ(described->colour.range, qn::sim::QuantRange::Full);
        EXPECT_NEAR(double(described->frameRate.num) / described->frameRate.den, c.frameRate, 0.01);
    }
    std::string error;
    for (const char* bad : {"vga:1280x1024p61", "component:1000x1000p60", "vga:1280x1024p60,x",
                            "vga:1280x1024p60,hshift=60", "svideo:720x480i60"}) {
        EXPECT_FALSE(ParseSource(bad, &error).has_value()) << bad;
        EXPECT_NE(error.find("bad source"), std::string::npos) << bad;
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

namespace qncap::test {
namespace {

// An analog source selects its input on a board that has it, and is refused by one that has not.
TEST(QncapMachineTest, AnalogSourcesNeedTheirInput) {
    std::string error;
    auto machine = Machine::Start(*qn::sim::FindPreset("cedar"), 0, &error);
    ASSERT_NE(machine, nullptr) << error;
    const std::optional<SourceDescription> vga = ParseSource("vga:1280x1024p60", &error);
    const std::optional<SourceDescription> component = ParseSource("component:1280x720p60", &error);
    ASSERT_TRUE(vga && component);
    EXPECT_EQ(machine->AttachSource(0, *vga), "the board has no VGA input on that channel");
    EXPECT_EQ(machine->AttachSource(0, *component), "");
    // The restarted device's service thread selects the stored input as it starts.
    plat::clock::SleepFor(200 * plat::clock::kMillisecond);
    EXPECT_EQ(machine->system().Device()->Input(0)->GetVideoInput(), kVideoComponent);
    EXPECT_NE(machine->system().function().AnalogFrontEnd()->Analog(), nullptr);
    EXPECT_EQ(machine->Shutdown(), "");
}

}  // namespace
}  // namespace qncap::test
