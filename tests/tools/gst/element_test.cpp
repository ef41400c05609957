// qnlumensrc in gst-launch-1.0 pipelines: the frames that reach the sink carry the simulated
// source's frame codes in order, in each negotiated format with the stream's colorimetry; the
// buffers are stamped a frame period apart; the documented PNG pipeline shows the colour bars;
// bad property values stop the pipeline with a message that names the fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sim/video/frame_code.h"
#include "tests/tools/qncap/run_program.h"
#include "tools/qncap/video_format.h"

namespace qncap::test {
namespace {

// On the real clock the first pictures after the pin starts may come before the board captured a
// frame of the source (the driver's own picture, without a code), and the board may repeat or
// skip a frame while it settles; from this picture on, every one carries the source's code.
constexpr unsigned kSettlingPictures = 10;

ProgramResult RunGst(const char* program, const std::vector<std::string>& args) {
    setenv("GST_PLUGIN_PATH", QN_GST_PLUGIN_DIR, 1);
    // A registry of the test's own, so that a stale cache never hides the plugin just built.
    setenv("GST_REGISTRY",
           (std::filesystem::temp_directory_path() / "qn-gst-test-registry.bin").c_str(), 1);
    return RunProgram(program, args);
}

ProgramResult Launch(const std::vector<std::string>& pipeline) {
    return RunGst(QN_GST_LAUNCH, pipeline);
}

// The frame code in a picture's top line, or none.
std::optional<qn::sim::FrameCode> CodeOf(const VideoFormat& format, unsigned width, unsigned height,
                                         std::span<const uint8_t> picture) {
    const BrightnessLine line = TopBrightnessLine(format, width, height, picture, false);
    if (line.samples.empty())
        return std::nullopt;
    return qn::sim::DecodeFrameCode(line.samples.data(), line.samples.size(), 1, line.threshold);
}

// The plugin loads and registers cleanly (a GLib warning would end gst-inspect), and the
// element lists its properties.
TEST(QnLumenSrcTest, InspectListsTheElement) {
    setenv("G_DEBUG", "fatal-warnings", 1);
    const ProgramResult run = RunGst(QN_GST_INSPECT, {"qnlumensrc"});
    unsetenv("G_DEBUG");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("libgstqnlumen.so"), std::string::npos) << run.out;
    for (const char* property : {"board", "channel", "pin", "source", "device-host"})
        EXPECT_NE(run.out.find(std::string("\n  ") + property + " "), std::string::npos)
            << property;
    EXPECT_NE(run.out.find("(1): preview"), std::string::npos) << run.out;
}

struct FormatCase {
    const char* caps;    // GStreamer's format name
    const char* driver;  // the same layout as qncap names it
    const char* board;
    const char* source;
    unsigned width, height;
    size_t frameBytes;        // GStreamer's frame size (no padding at these widths)
    const char* colorimetry;  // as the caps state it
};

class FormatTest : public testing::TestWithParam<FormatCase> {};

// Each format reaches the sink whole: once the board settled every frame carries a readable
// frame code, the codes rise
// (a picture the driver repeated, as it reports in its drop counts, carries the same code), and
// the cyan bar (converted with the matrix the caps state) is cyan, so the planes are where
// GStreamer expects them.
TEST_P(FormatTest, FramesCarryTheSourceCodesInOrder) {
    const FormatCase& c = GetParam();
    const VideoFormat* format = FindVideoFormat(c.driver);
    ASSERT_NE(format, nullptr);
    ScratchDir dir;
    constexpr unsigned kFrames = 30;
    const ProgramResult run =
        Launch({"-v", "qnlumensrc", std::string("board=") + c.board,
                std::string("source=") + c.source, "num-buffers=" + std::to_string(kFrames), "!",
                std::string("video/x-raw,format=") + c.caps + ",width=" + std::to_string(c.width) +
                    ",height=" + std::to_string(c.height),
                "!", "filesink", "location=" + dir.Path("frames.raw")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string sinkCaps =
        std::string("filesink0.GstPad:sink: caps = video/x-raw, format=(string)") + c.caps +
        ", width=(int)" + std::to_string(c.width) + ", height=(int)" + std::to_string(c.height);
    const size_t capsAt = run.out.find(sinkCaps);
    ASSERT_NE(capsAt, std::string::npos) << run.out;
    const std::string capsLine = run.out.substr(capsAt, run.out.find('\n', capsAt) - capsAt);
    EXPECT_NE(capsLine.find(std::string("colorimetry=(string)") + c.colorimetry), std::string::npos)
        << capsLine;

    const std::vector<uint8_t> bytes = ReadFile(dir.Path("frames.raw"));
    ASSERT_EQ(bytes.size(), kFrames * c.frameBytes);
    std::optional<uint32_t> first, previous;
    for (unsigned f = kSettlingPictures; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        const std::span<const uint8_t> picture(bytes.data() + f * c.frameBytes, c.frameBytes);
        const auto code = CodeOf(*format, c.width, c.height, picture);
        ASSERT_TRUE(code.has_value());
        if (previous) {
            EXPECT_GE(code->counter, *previous);
        } else {
            first = code->counter;
        }
        previous = code->counter;
    }
    // The colours of the last picture.
    const std::span<const uint8_t> last(bytes.data() + (kFrames - 1) * c.frameBytes, c.frameBytes);
    const std::vector<uint8_t> rgb =
        ToRgb(*format, c.width, c.height, last, false, DriverColourForm(c.height));
    ASSERT_EQ(rgb.size(), size_t{c.width} * c.height * 3);
    const uint8_t* cyan = rgb.data() + (size_t{c.height / 3} * c.width + c.width * 5 / 16) * 3;
    EXPECT_NEAR(cyan[0], 0, 4);
    EXPECT_NEAR(cyan[1], 191, 4);
    EXPECT_NEAR(cyan[2], 191, 4);
    EXPECT_GT(*previous, *first);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    testing::Values(
        FormatCase{"NV12", "NV12", "kauri", "hdmi:1280x720p60", 1280, 720, 1280 * 720 * 3 / 2,
                   "bt709"},
        FormatCase{"I420", "I420", "kauri", "hdmi:1280x720p50", 1280, 720, 1280 * 720 * 3 / 2,
                   "bt709"},
        FormatCase{"YV12", "YV12", "kauri", "hdmi:1280x720p60", 1280, 720, 1280 * 720 * 3 / 2,
                   "bt709"},
        FormatCase{"YUY2", "YUY2", "kauri", "hdmi:720x480p60", 720, 480, 720 * 480 * 2, "bt601"},
        FormatCase{"BGRx", "RGB32", "kauri", "hdmi:1280x720p60", 1280, 720, 1280 * 720 * 4,
                   "1:1:5:1"},
        // Scaled down from a UHD input, whose picture the pin's ranges advertise once it locked.
        FormatCase{"P010_10LE", "P010", "nutmeg", "hdmi:3840x2160p30,ycbcr420,10bit", 1280, 720,
                   1280 * 720 * 3, "bt709"}),
    [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.caps); });

// The 75% colour bars across the top two thirds of the test pattern.
constexpr int kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};

// Checks the bars in an 8-bit RGB picture with lines `stride` bytes apart. videoconvert converts
// in 8-bit integer steps that lose up to 5 codes; a wrong matrix, or planes read at the wrong
// place, moves a bar by 15 or more.
void ExpectBars(const uint8_t* rgb, unsigned width, unsigned height, size_t stride) {
    for (unsigned b = 0; b < 8; ++b) {
        const uint8_t* pixel =
            rgb + size_t{height / 3} * stride + size_t{width / 8 * b + width / 16} * 3;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pixel[k], kBars[b][k], 6) << "bar " << b << " component " << k;
    }
}

// A width whose planar lines GStreamer pads (to 4 bytes) while the driver packs them: the copy
// moves each line to GStreamer's stride, so that videoconvert reads the bars where they are.
TEST(QnLumenSrcTest, PaddedLinesKeepThePicture) {
    ScratchDir dir;
    constexpr unsigned kWidth = 1282, kHeight = 720, kFrames = 12;
    const ProgramResult run = Launch({"qnlumensrc", "source=hdmi:1280x720p60",
                                      "num-buffers=" + std::to_string(kFrames), "!",
                                      "video/x-raw,format=I420,width=" + std::to_string(kWidth) +
                                          ",height=" + std::to_string(kHeight),
                                      "!", "videoconvert", "!", "video/x-raw,format=RGB", "!",
                                      "filesink", "location=" + dir.Path("frames.rgb")});
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t stride = (kWidth * 3 + 3) / 4 * 4;
    const std::vector<uint8_t> bytes = ReadFile(dir.Path("frames.rgb"));
    ASSERT_EQ(bytes.size(), kFrames * stride * kHeight);
    ExpectBars(bytes.data() + (kFrames - 1) * stride * kHeight, kWidth, kHeight, stride);
}

// GStreamer prints a duration as H:MM:SS.nnnnnnnnn.
long long Nanoseconds(const std::smatch& m, size_t first) {
    return ((std::stoll(m[first]) * 60 + std::stoll(m[first + 1])) * 60 +
            std::stoll(m[first + 2])) *
               1000000000LL +
           std::stoll(m[first + 3]);
}

// The buffers carry the driver's presentation times: they rise, and across the capture they are
// one frame period apart for every picture number they advance by.
TEST(QnLumenSrcTest, BuffersAreStampedAFramePeriodApart) {
    constexpr unsigned kFrames = 30;
    const ProgramResult run =
        Launch({"-v", "qnlumensrc", "source=hdmi:1280x720p50",
                "num-buffers=" + std::to_string(kFrames), "!", "fakesink", "silent=false"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::regex chain(
        R"(pts: (\d+):(\d+):(\d+)\.(\d{9}), duration: (\d+):(\d+):(\d+)\.(\d{9}), offset: (\d+))");
    struct Stamp {
        long long pts, duration, picture;
    };
    std::vector<Stamp> stamps;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), chain);
         it != std::sregex_iterator(); ++it)
        stamps.push_back({Nanoseconds(*it, 1), Nanoseconds(*it, 5), std::stoll((*it)[9])});
    ASSERT_EQ(stamps.size(), kFrames) << run.out;
    constexpr long long kPeriod = 20000000;  // 50 frames a second
    for (size_t i = 1; i < stamps.size(); ++i) {
        EXPECT_GT(stamps[i].pts, stamps[i - 1].pts) << i;
        EXPECT_GT(stamps[i].picture, stamps[i - 1].picture) << i;
        EXPECT_EQ(stamps[i].duration, kPeriod);
    }
    const double perPicture = static_cast<double>(stamps.back().pts - stamps.front().pts) /
                              static_cast<double>(stamps.back().picture - stamps.front().picture);
    EXPECT_NEAR(perPicture, kPeriod, kPeriod / 20);
}

// The pipeline the README shows: every file is a PNG of the whole picture; once the board settled
// the frame codes rise and the bars have their colours (videoconvert converts
// by the caps' colorimetry).
TEST(QnLumenSrcTest, PngPipelineWritesTheBars) {
    ScratchDir dir;
    constexpr unsigned kFrames = 20;
    const ProgramResult run =
        Launch({"qnlumensrc", "board=kauri", "source=hdmi:1920x1080p60",
                "num-buffers=" + std::to_string(kFrames), "!", "videoconvert", "!", "pngenc", "!",
                "multifilesink", "location=" + dir.Path("frame%02d.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    const VideoFormat& rgb24 = *FindVideoFormat("RGB24");
    std::optional<uint32_t> first, previous;
    for (unsigned f = kSettlingPictures; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        char name[32];
        std::snprintf(name, sizeof name, "frame%02u.png", f);
        unsigned width = 0, height = 0;
        const std::vector<uint8_t> pixels = ReadPng(dir.Path(name), &width, &height);
        ASSERT_EQ(width, 1920u);
        ASSERT_EQ(height, 1080u);
        // The code's cells are read from the middle byte of each pixel (G in either order of
        // the components).
        const std::vector<uint8_t> line(pixels.begin(), pixels.begin() + width * 3);
        const auto code = CodeOf(rgb24, width, 1, line);
        ASSERT_TRUE(code.has_value());
        if (previous) {
            EXPECT_GE(code->counter, *previous);
        } else {
            first = code->counter;
        }
        previous = code->counter;
        ExpectBars(pixels.data(), width, height, size_t{width} * 3);
    }
    EXPECT_GT(*previous, *first);
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> pipeline;
    const char* message;
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// A wrong value stops the pipeline before any frame with a message that says what is wrong.
TEST_P(RefusalTest, BadValueIsRefusedWithItsReason) {
    const RefusalCase& c = GetParam();
    const ProgramResult run = Launch(c.pipeline);
    EXPECT_NE(run.status, 0);
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Properties, RefusalTest,
    testing::Values(
        RefusalCase{"Board",
                    {"qnlumensrc", "board=nosuch", "!", "fakesink"},
                    "no board called 'nosuch' (boards: alder"},
        RefusalCase{"Channel",
                    {"qnlumensrc", "channel=5", "!", "fakesink"},
                    "board kauri has no channel 5"},
        RefusalCase{"Source",
                    {"qnlumensrc", "source=hdmi:12x12p60", "!", "fakesink"},
                    "bad source 'hdmi:12x12p60'"},
        RefusalCase{"Input",
                    {"qnlumensrc", "source=sdi:1920x1080p59.94,3g-a", "!", "fakesink"},
                    "the board has no simulated SDI receiver on that channel"},
        RefusalCase{"Pin",
                    {"qnlumensrc", "pin=sideways", "!", "fakesink"},
                    "could not set property \"pin\" in element \"qnlumensrc\" to \"sideways\""},
        RefusalCase{"DeviceHost",
                    {"qnlumensrc", "device-host=/tmp/qnlumend.sock", "!", "fakesink"},
                    "capturing through the device host is not available yet"},
        RefusalCase{
            "Format",
            {"qnlumensrc", "num-buffers=2", "!", "video/x-raw,format=GRAY8", "!", "fakesink"},
            "reason not-negotiated"},
        RefusalCase{"Width",
                    {"qnlumensrc", "num-buffers=2", "!", "video/x-raw,width=1921", "!", "fakesink"},
                    "reason not-negotiated"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qncap::test
