// What an output reads and where it draws: crop, aspect conversion, output colour defaults and
// the picture adjustments' limits; and the padded picture as it arrives in host memory.
#include <gtest/gtest.h>

#include "driver/board/video/pixel_formats.h"
#include "driver/streaming/engine/output_geometry.h"
#include "sim/video/frame_code.h"
#include "tests/driver/streaming/engine/transfer_fixture.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// PixelRect. A failed rectangle comparison then prints its edges as left, top, right, bottom
// instead of raw bytes.
void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace qn::test::stream {
namespace {

TEST(OutputGeometryTest, CropAndAspectConversion) {
    struct Case {
        const char* name;
        // The frame's size in pixels and its aspect ratio ax:ay. With 0:0 the pixel counts serve
        // as the ratio, so 1920x1080 gives the same result as 16:9.
        ULONG frameWidth, frameHeight, ax, ay;
        // An empty rectangle selects the whole frame.
        KS_RECT crop;
        // aspectX:aspectY is the shape the output is shown in, and 0:0 takes it from the output's
        // size, 720x576 being 5:4. Mode 0 stretches, 1 cuts the source and 2 shrinks the
        // destination.
        ULONG aspectX, aspectY, mode;
        ULONG outputWidth, outputHeight;
        // Right and bottom are exclusive. Cropping changes only the source and padding only the
        // destination.
        PixelRect source, destination;
    };
    // Cropping 16:9 to 5:4 keeps 1080 * 5 / 4 = 1350 columns, and half of the 570 left over puts
    // the left edge at 285. Padding needs 720 * 9 / 16 = 405 lines, and the margin of 85.5 rounds
    // down to 85, so the picture ends at 490. Declared as 4:3, the same output gets 576 * 3 / 4 =
    // 432 lines, from 72 to 504.
    const Case cases[] = {
        {"16:9 stretched to 5:4",
         1920,
         1080,
         16,
         9,
         {},
         0,
         0,
         0,
         720,
         576,
         {0, 0, 1920, 1080},
         {0, 0, 720, 576}},
        {"16:9 cropped to 5:4",
         1920,
         1080,
         16,
         9,
         {},
         0,
         0,
         1,
         720,
         576,
         {285, 0, 1635, 1080},
         {0, 0, 720, 576}},
        {"16:9 padded in 5:4",
         1920,
         1080,
         16,
         9,
         {},
         0,
         0,
         2,
         720,
         576,
         {0, 0, 1920, 1080},
         {0, 85, 720, 490}},
        {"square pixels: the size is the aspect",
         1920,
         1080,
         0,
         0,
         {},
         0,
         0,
         2,
         720,
         576,
         {0, 0, 1920, 1080},
         {0, 85, 720, 490}},
        {"the stream's 4:3 rather than the output's",
         1920,
         1080,
         16,
         9,
         {},
         4,
         3,
         2,
         720,
         576,
         {0, 0, 1920, 1080},
         {0, 72, 720, 504}},
        {"4:3 padded in 16:9: pillars",
         1440,
         1080,
         4,
         3,
         {},
         0,
         0,
         2,
         1920,
         1080,
         {0, 0, 1440, 1080},
         {240, 0, 1680, 1080}},
        {"4:3 cropped to 16:9",
         1440,
         1080,
         4,
         3,
         {},
         0,
         0,
         1,
         1920,
         1080,
         {0, 135, 1440, 945},
         {0, 0, 1920, 1080}},
        {"crop rectangle",
         1920,
         1080,
         16,
         9,
         {100, 50, 900, 650},
         0,
         0,
         0,
         720,
         576,
         {100, 50, 900, 650},
         {0, 0, 720, 576}},
        {"crop clamped to the frame",
         1920,
         1080,
         16,
         9,
         {-10, 1000, 2000, 1200},
         0,
         0,
         0,
         720,
         576,
         {0, 1000, 1920, 1080},
         {0, 0, 720, 576}},
        {"crop outside the frame: the whole frame",
         1920,
         1080,
         16,
         9,
         {2000, 0, 2100, 100},
         0,
         0,
         0,
         720,
         576,
         {0, 0, 1920, 1080},
         {0, 0, 720, 576}},
        {"aspect terms beyond 16 bits: stretched",
         1920,
         1080,
         16,
         9,
         {},
         100003,
         3,
         2,
         720,
         576,
         {0, 0, 1920, 1080},
         {0, 0, 720, 576}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamProcessing s;
        s.crop = c.crop;
        s.aspectX = c.aspectX;
        s.aspectY = c.aspectY;
        s.aspectConversionMode = c.mode;
        const OutputRectangles r = PlanRectangles(s, c.frameWidth, c.frameHeight, c.ax, c.ay,
                                                  c.outputWidth, c.outputHeight);
        EXPECT_EQ(r.source, c.source);
        EXPECT_EQ(r.destination, c.destination);
    }
}

TEST(OutputGeometryTest, OutputColourDefaults) {
    struct Case {
        const char* name;
        // Zero leaves a field to its default; any other value is the stream's own choice.
        ULONG format, range, saturation;
        bool rgb;
        ULONG height;
        OutputColourChoice expected;
    };
    // Each field falls back separately: the fourth row sets format and range, yet saturation still
    // becomes 2. In the last row the default range follows the chosen format, giving 1 where the
    // high-definition row gives 2.
    const Case cases[] = {
        {"RGB code", 0, 0, 0, true, 480, {1, 1, 1}},
        {"high definition", 0, 0, 0, false, 720, {3, 2, 2}},
        {"standard definition", 0, 0, 0, false, 576, {2, 2, 2}},
        {"the stream's choice wins", 3, 1, 0, false, 480, {3, 1, 2}},
        {"RGB chosen for a YUV code", 1, 0, 3, false, 1080, {1, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamProcessing s;
        s.colourFormat = c.format;
        s.quantizationRange = c.range;
        s.saturationRange = c.saturation;
        const OutputColourChoice got = ChooseOutputColour(s, c.rgb, c.height);
        EXPECT_EQ(got.format, c.expected.format);
        EXPECT_EQ(got.range, c.expected.range);
        EXPECT_EQ(got.saturation, c.expected.saturation);
    }
}

TEST(OutputGeometryTest, PictureAdjustmentsAreLimited) {
    // The initialisers run in the order brightness, contrast, saturation, hue. Contrast has a
    // lower limit of 50, not 0.
    const PictureAdjustments low = LimitAdjustments({-150, 20, -5, -100});
    EXPECT_EQ(low.brightness, -100);
    EXPECT_EQ(low.contrast, 50);
    EXPECT_EQ(low.saturation, 0);
    EXPECT_EQ(low.hue, -90);
    const PictureAdjustments high = LimitAdjustments({150, 300, 250, 100});
    EXPECT_EQ(high.brightness, 100);
    EXPECT_EQ(high.contrast, 200);
    EXPECT_EQ(high.saturation, 200);
    EXPECT_EQ(high.hue, 90);
    // 0x8000 | 150 is 32918, far above the limit of 200, yet the result is 0. Saturation is
    // therefore not simply cut to its upper limit.
    EXPECT_EQ(LimitAdjustments({0, 100, 0x8000 | 150, 0}).saturation, 0);
}

TEST_F(TransferTest, APaddedPictureHasFillAboveAndBelow) {
    constexpr ULONG kWidth = 128, kHeight = 96;
    Attach(qn::sim::SignalTiming::Small(256, 96, 60));
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    // YUY2 takes two bytes per pixel, hence the factor 2 in the size, the pitch and the offsets
    // below.
    MappedBuffer b(2 * kWidth * kHeight);
    TransferRequest r = Request(b, *index, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16);
    r.processing.aspectConversionMode = 2;  // an 8:3 frame in a 4:3 output: 48 lines of picture
    ASSERT_EQ(RunTransfer(*this, TransferRoute::kDirect, r), STATUS_SUCCESS);
    for (ULONG y : {0u, 23u, 72u, 95u}) {
        for (ULONG x : {0u, 64u, 126u}) {
            // Luma 16 with chroma 128 is limited-range black. The columns are even, so the second
            // byte is a U sample.
            EXPECT_EQ(*b.host.At(2 * (kWidth * y + x)), 16) << x << "," << y;
            EXPECT_EQ(*b.host.At(2 * (kWidth * y + x) + 1), 128) << x << "," << y;
        }
    }
    // The picture's top line carries the frame code; its first bar is white.
    EXPECT_TRUE(qn::sim::DecodeFrameCode(b.host.At(2 * kWidth * 24), kWidth, 2, 126).has_value());
    EXPECT_GT(*b.host.At(2 * (kWidth * 40 + 4)), 150);
}

}  // namespace
}  // namespace qn::test::stream

namespace qn::test::stream {
namespace {

// Reduced by two or more both ways, the output reads every second stored line; the bars must
// still stand where they belong.
TEST_F(TransferTest, AHalvedPictureKeepsItsBars) {
    // Exactly half of 256x96 both ways, so the shape stays 8:3 and no fill is involved.
    constexpr ULONG kWidth = 128, kHeight = 48;
    Attach(qn::sim::SignalTiming::Small(256, 96, 60));
    const std::optional<ULONG> index = WaitForFrame();
    ASSERT_TRUE(index.has_value());
    // Both routes read the same captured frame and must meet the same expectations.
    for (TransferRoute route : {TransferRoute::kDirect, TransferRoute::kCopy}) {
        SCOPED_TRACE(static_cast<int>(route));
        // A new buffer for each route keeps the second from passing on bytes the first one wrote.
        MappedBuffer b(2 * kWidth * kHeight);
        ASSERT_EQ(RunTransfer(*this, route,
                              Request(b, *index, Fourcc::YUY2, kWidth, kHeight, 2 * kWidth, 16)),
                  STATUS_SUCCESS);
        // 75 % white on the left, black on the right, in limited-range luma.
        for (ULONG y : {4u, 16u, 30u}) {
            // Limited-range luma spans 219 steps above 16, so 75 % white is 16 + 0.75 * 219, about
            // 180. The tolerance of 4 leaves room for scaling and rounding.
            EXPECT_NEAR(*b.host.At(2 * (kWidth * y + 8)), 180, 4) << y;
            EXPECT_NEAR(*b.host.At(2 * (kWidth * y + 120)), 16, 4) << y;
        }
        // The grey ramp below the bars rises from left to right.
        EXPECT_LT(*b.host.At(2 * (kWidth * 34 + 8)), *b.host.At(2 * (kWidth * 34 + 120)));
    }
}

}  // namespace
}  // namespace qn::test::stream
