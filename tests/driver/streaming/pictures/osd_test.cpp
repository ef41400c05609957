// The OSD picture of a stream: the boxes that enclose a picture's visible pixels (the cheapest of
// the three ways of cutting it into four), and on a running pin the picture named by the live OSD
// settings blended over the video at the output's size, opaque where its alpha is 255 and mixed
// where it is half, with the pins' refusals of files that are missing, too small or not PNG.
// The files are written with libpng.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "driver/board/video/pixel_formats.h"
#include "driver/streaming/pictures/osd_picture.h"
#include "platform/kernel/host/requestor.h"
#include "shared/control/property_sets.h"
#include "tests/driver/streaming/pictures/png_writer.h"
#include "tests/driver/streaming/video/stream_fixture.h"

namespace qn::test {
namespace {

struct Rgba {
    uint8_t r, g, b, a;
};
using Painter = std::function<Rgba(uint32_t x, uint32_t y)>;

// A picture of 4-byte pixels whose alpha is 255 where `visible` says so.
std::vector<uint8_t> AlphaPicture(uint32_t width, uint32_t height,
                                  const std::function<bool(uint32_t, uint32_t)>& visible) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[(size_t(y) * width + x) * 4 + 3] = visible(x, y) ? 255 : 0;
    return pixels;
}

bool operator==(const OverlayRectangle& a, const OverlayRectangle& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(OpaqueRectangles, TheSmallestOfTheThreeCutsWinsQuadrantsOnATie) {
    struct Case {
        const char* name;
        std::function<bool(uint32_t, uint32_t)> visible;
        std::vector<OverlayRectangle> expected;
    };
    const Case cases[] = {
        {"nothing visible", [](uint32_t, uint32_t) { return false; }, {}},
        {"two corner squares: the quadrants",
         [](uint32_t x, uint32_t y) { return (x < 10 && y < 10) || (x >= 390 && y >= 190); },
         {{0, 0, 10, 10}, {390, 190, 400, 200}}},
        {"a full-width band: every cut sums 20 000, the quadrants stay",
         [](uint32_t, uint32_t y) { return y < 50; },
         {{0, 0, 200, 50}, {200, 0, 400, 50}}},
        {"a diagonal: the vertical strips halve the quadrants, the horizontal strips only equal "
         "them",
         [](uint32_t x, uint32_t y) { return y == x / 2; },
         {{0, 0, 100, 50}, {100, 50, 200, 100}, {200, 100, 300, 150}, {300, 150, 400, 200}}},
        {"two dots a quadrant apart in height: the horizontal strips",
         [](uint32_t x, uint32_t y) { return x == 0 && (y == 0 || y == 99); },
         {{0, 0, 1, 1}, {0, 99, 1, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> pixels = AlphaPicture(400, 200, c.visible);
        const OpaqueRectangles found = FindOpaqueRectangles(pixels.data(), 400, 200, 1600);
        ASSERT_EQ(found.count, c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_TRUE(found.rectangles[i] == c.expected[i]) << i;
    }
}

void WritePng(const std::filesystem::path& path, uint32_t width, uint32_t height,
              const Painter& paint) {
    WritePngFile(path, width, height, true, [&](uint32_t x, uint32_t y) {
        const Rgba c = paint(x, y);
        return std::array<uint8_t, 4>{c.r, c.g, c.b, c.a};
    });
}

constexpr LONG kWidth = 800;
constexpr LONG kHeight = 400;

class OsdTest : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        folder_ = std::filesystem::temp_directory_path() / ("qn-osd-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        StreamTest::TearDown();
        std::filesystem::remove_all(folder_);
    }

    static OsdSettings Settings(const std::filesystem::path& path, bool enabled = true) {
        OsdSettings s{};
        s.enabled = enabled ? 1 : 0;
        const std::u16string text(path.u16string());
        std::memcpy(reinterpret_cast<uint8_t*>(&s) + offsetof(OsdSettings, path), text.data(),
                    std::min(text.size(), size_t(kOsdPathCharacters - 1)) * 2);
        return s;
    }
    NTSTATUS SetLiveOsd(const OsdSettings& settings) {
        KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_CAPTURE_OSD,
                          KSPROPERTY_TYPE_SET};
        OsdSettings copy = settings;
        ULONG returned = 0;
        return client().Property(filter_, &header, sizeof header, &copy, sizeof copy, &returned);
    }
    OsdSettings LiveOsd() {
        KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_CAPTURE_OSD,
                          KSPROPERTY_TYPE_GET};
        OsdSettings s{};
        ULONG returned = 0;
        EXPECT_EQ(client().Property(filter_, &header, sizeof header, &s, sizeof s, &returned),
                  STATUS_SUCCESS);
        return s;
    }
    // The next frame of the running pin.
    std::vector<uint8_t> NextFrame(Handle pin) {
        Queue(pin, 1);
        CompletedBuffer stale;
        while (client().WaitBuffer(pin, 0, &stale) == STATUS_SUCCESS) {
        }
        Queue(pin, 1);
        return Take(pin).Bytes();
    }
    // Y, Cb, Cr of pixel (x, y) of a YUY2 frame `width` pixels wide.
    static std::array<int, 3> YuvAt(const std::vector<uint8_t>& frame, int x, int y,
                                    int width = kWidth) {
        const uint8_t* p = frame.data() + (size_t(y) * size_t(width) + size_t(x & ~1)) * 2;
        return {p[0], p[1], p[3]};
    }
    template <typename T>
    NTSTATUS Property(ULONG id, ULONG kind, T* value) {
        KSPROPERTY header{PROPSETID_CAPTURE_DEVICE, id, kind};
        ULONG returned = 0;
        return client().Property(filter_, &header, sizeof header, value, sizeof(T), &returned);
    }

    std::filesystem::path folder_;
};

// A 400 x 200 picture, transparent but for an opaque red square over its top-left 100 x 100 and
// a half-transparent blue one at 300..350 x 110..140, on an 800 x 400 pin: doubled, the red
// square covers the output's top-left 200 x 200 and the blue one is mixed about half and half
// with the video; everything else is the video as it was (above the band whose block moves). The
// OSD enabled before the pin runs appears when it starts.
TEST_F(OsdTest, PictureIsBlendedAtTheOutputsSizeByItsAlpha) {
    const auto file = folder_ / "osd.png";
    WritePng(file, 400, 200, [](uint32_t x, uint32_t y) {
        if (x < 100 && y < 100)
            return Rgba{255, 0, 0, 255};
        if (x >= 300 && x < 350 && y >= 110 && y < 140)
            return Rgba{0, 0, 255, 128};
        return Rgba{255, 255, 255, 0};
    });
    Open(sim::SignalTiming::P1080(60));
    ASSERT_TRUE(WaitForCapture());
    const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, k30Fps);
    Run(pin, 1);
    const std::vector<uint8_t> plain = NextFrame(pin);
    ASSERT_EQ(plain.size(), size_t(kWidth) * kHeight * 2);
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);

    ASSERT_EQ(SetLiveOsd(Settings(file)), STATUS_SUCCESS);
    Run(pin, 1);
    const std::vector<uint8_t> shown = NextFrame(pin);
    ASSERT_EQ(shown.size(), plain.size());

    // Red in BT.601 at limited range (the pin's colour for a picture below 720 lines).
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{100, 100}, std::pair{196, 198}}) {
        const auto yuv = YuvAt(shown, x, y);
        EXPECT_NEAR(yuv[0], 81, 2) << x << "," << y;
        EXPECT_NEAR(yuv[1], 90, 2) << x << "," << y;
        EXPECT_NEAR(yuv[2], 240, 2) << x << "," << y;
    }
    // Blue (Y 41, Cb 240, Cr 110) over the video with weight 129/256.
    const auto under = YuvAt(plain, 650, 250), mixed = YuvAt(shown, 650, 250);
    const int expected[3] = {41, 240, 110};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(mixed[k], (expected[k] * 129 + under[k] * 127) / 256.0, 3) << k;
    // Outside the two boxes nothing changed (the frame code on line 0 and the moving block in the
    // bottom sixth aside).
    for (int y = 1; y < kHeight * 5 / 6 - 1; ++y) {
        for (int x = 0; x < kWidth; x += 2) {
            const bool inRed = x < 200 && y < 200;
            const bool inBlue = x >= 600 && x < 700 && y >= 220 && y < 280;
            if (inRed || inBlue)
                continue;
            ASSERT_EQ(YuvAt(shown, x, y), YuvAt(plain, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
}

// The OSD follows its stream: made again in the new colour when the stream's colour format is
// set, at the new size when the pin's format changes while it runs, and again after the device
// sleeps and wakes (board memory is reset then). An opaque red square over the picture's top-left
// quarter shows the red of the output's colour at the scaled place each time.
TEST_F(OsdTest, PictureIsMadeAgainWhenItsTargetChanges) {
    const auto file = folder_ / "corner.png";
    WritePng(file, 400, 200, [](uint32_t x, uint32_t y) {
        return x < 100 && y < 100 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 0};
    });
    Open(sim::SignalTiming::P1080(60));
    ASSERT_TRUE(WaitForCapture());
    const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, k30Fps);
    ASSERT_EQ(SetLiveOsd(Settings(file)), STATUS_SUCCESS);
    Run(pin, 1);
    const std::array<int, 3> red601{81, 90, 240}, red709{63, 102, 240};
    auto expectRed = [](const std::array<int, 3>& got, const std::array<int, 3>& want) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 2) << k;
    };
    {
        SCOPED_TRACE("BT.601 below 720 lines");
        expectRed(YuvAt(NextFrame(pin), 150, 150), red601);
    }
    {
        SCOPED_TRACE("BT.709 set on the stream");
        VideoProcessingSettings processing{};
        ASSERT_EQ(Property(KSPROPERTY_CAPTURE_CAPTURE_PROCESSING, KSPROPERTY_TYPE_GET, &processing),
                  STATUS_SUCCESS);
        processing.colorFormat = 3;
        ASSERT_EQ(Property(KSPROPERTY_CAPTURE_CAPTURE_PROCESSING, KSPROPERTY_TYPE_SET, &processing),
                  STATUS_SUCCESS);
        expectRed(YuvAt(NextFrame(pin), 150, 150), red709);
    }
    constexpr int kWide = 1280, kHigh = 720;
    {
        SCOPED_TRACE("1280x720 while running");
        std::vector<std::vector<uint8_t>> ranges;
        ASSERT_EQ(client().DataRanges(filter_, 0, &ranges), STATUS_SUCCESS);
        const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(ranges[0].data());
        ASSERT_EQ(range.VideoInfoHeader.bmiHeader.biCompression, Fourcc::YUY2);
        const std::vector<uint8_t> format = FormatFrom(range, kWide, kHigh, k30Fps);
        ASSERT_EQ(client().SetFormat(pin, format.data(), format.size()), STATUS_SUCCESS);
        imageSize_ = kWide * kHigh * 2;
        std::vector<uint8_t> frame;
        for (int i = 0; i < 4 && frame.size() != size_t(kWide) * kHigh * 2; ++i)
            frame = NextFrame(pin);
        ASSERT_EQ(frame.size(), size_t(kWide) * kHigh * 2);
        // The square now covers 0..320 x 0..360.
        expectRed(YuvAt(frame, 310, 350, kWide), red709);
        EXPECT_NE(YuvAt(frame, 330, 370, kWide)[2], 240);
    }
    {
        SCOPED_TRACE("after sleep and wake");
        ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
        ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
        ASSERT_TRUE(WaitForCapture());
        expectRed(YuvAt(NextFrame(pin), 310, 350, kWide), red709);
    }
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
}

// Files the OSD refuses: the settings are kept, the stream has no OSD, and the status says why.
// A picture 177 wide is used 176 wide and accepted; one the caller may not read is refused; the
// running stream goes on delivering frames.
TEST_F(OsdTest, RefusedFilesLeaveTheSettingsAndNoPicture) {
    const auto opaque = [](uint32_t, uint32_t) { return Rgba{0, 255, 0, 255}; };
    WritePng(folder_ / "narrow.png", 175, 120, opaque);
    WritePng(folder_ / "low.png", 176, 119, opaque);
    WritePng(folder_ / "wide.png", 177, 120, opaque);
    WritePng(folder_ / "huge.png", 8200, 120, opaque);  // wider than any picture is decoded
    std::filesystem::create_directories(folder_ / "folder.png");
    {
        FILE* f = std::fopen((folder_ / "text.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a picture at all, only text that claims to be one", f);
        std::fclose(f);
    }
    struct Case {
        const char* file;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"missing.png", STATUS_INVALID_PARAMETER},
        {"narrow.png", STATUS_INVALID_PARAMETER},
        {"low.png", STATUS_INVALID_PARAMETER},
        {"text.png", STATUS_INVALID_IMAGE_FORMAT},
        {"wide.png", STATUS_SUCCESS},
    };
    Open(sim::SignalTiming::P1080(60));
    const Handle pin = CreatePin(Fourcc::YUY2, kWidth, kHeight, k30Fps);
    Run(pin, 1);  // the stream runs on through every refusal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const OsdSettings settings = Settings(folder_ / c.file);
        EXPECT_EQ(SetLiveOsd(settings), c.status);
        const OsdSettings stored = LiveOsd();
        EXPECT_EQ(std::memcmp(&stored, &settings, sizeof settings), 0);
    }
    // A picture its caller may not read is not read for it: the driver opens the file with the
    // caller's rights.
    WritePng(folder_ / "private.png", 200, 150, opaque);
    ::chmod((folder_ / "private.png").c_str(), 0600);
    ::chmod(folder_.c_str(), 0755);
    {
        plat::requestor::RequestorScope stranger({54321, 54321, {}});
        EXPECT_EQ(SetLiveOsd(Settings(folder_ / "private.png")), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(SetLiveOsd(Settings(folder_ / "wide.png")), STATUS_SUCCESS);
    }
    EXPECT_EQ(SetLiveOsd(Settings(folder_ / "private.png")), STATUS_SUCCESS);
    // A path that does not end inside the record is refused before anything is opened.
    OsdSettings unterminated{};
    unterminated.enabled = 1;
    std::memset(reinterpret_cast<uint8_t*>(&unterminated) + 1, 'a', sizeof unterminated - 1);
    EXPECT_EQ(SetLiveOsd(unterminated), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(NextFrame(pin).size(), size_t(kWidth) * kHeight * 2);
    EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
}

}  // namespace
}  // namespace qn::test
