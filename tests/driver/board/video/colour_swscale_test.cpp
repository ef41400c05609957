// A second, independent judge of the YCbCr-to-RGB matrices: libswscale converts the same pictures
// with its own tables for BT.601, BT.709 and BT.2020 in limited and full range.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/board/video/colour_matrix.h"
#include "tests/driver/board/video/colour_reference.h"

namespace qn::test::colour {
namespace {

// Must equal the number of colours Row() pushes: 8 bars of 2 columns, 32 ramp steps and 16 mixed
// colours make 64. Swscale() indexes its input up to this width without checking, so the test
// asserts the size first.
constexpr int kWidth = 64;     // one row of bars, ramps and flat fields
constexpr int kTolerance = 2;  // 8-bit codes

std::vector<Rgb> Row() {
    std::vector<Rgb> p;
    // Bits 4, 2 and 1 of the bar number switch red, green and blue, so bar 6 is yellow (0.75,
    // 0.75, 0).
    for (int bar = 7; bar >= 0; --bar)
        for (int i = 0; i < 2; ++i)
            p.push_back({(bar & 4) ? 0.75 : 0.0, (bar & 2) ? 0.75 : 0.0, (bar & 1) ? 0.75 : 0.0});
    // Dividing by 31, not 32, makes the last step exactly 1.0, so the grey ramp reaches both black
    // and full white.
    for (int i = 0; i < 32; ++i)
        p.push_back({i / 31.0, i / 31.0, i / 31.0});
    // Red rises while blue falls at constant green, which takes both colour differences through
    // positive and negative values.
    for (int i = 0; i < 16; ++i)
        p.push_back({i / 15.0, 0.5, 1.0 - i / 15.0});
    return p;
}

// Converts a row of 8-bit planar YCbCr to packed RGB with libswscale.
std::vector<uint8_t> Swscale(const std::vector<Codes>& ycbcr8, int colourspace, bool fullRange) {
    // Input and output have the same size and chroma is not subsampled, so no scaling mixes
    // neighbouring columns.
    SwsContext* ctx = sws_getContext(kWidth, 1, AV_PIX_FMT_YUV444P, kWidth, 1, AV_PIX_FMT_RGB24,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
    EXPECT_NE(ctx, nullptr);
    // EXPECT_NE does not leave the function, hence the explicit return; the caller's check for an
    // empty result then ends the test.
    if (ctx == nullptr)
        return {};
    // The source range follows the case while the RGB side is full range (1). Brightness 0 with
    // contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point, leave the picture
    // unadjusted.
    EXPECT_GE(sws_setColorspaceDetails(ctx, sws_getCoefficients(colourspace), fullRange ? 1 : 0,
                                       sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16),
              0);
    std::vector<uint8_t> planes[3];
    for (int c = 0; c < 3; ++c) {
        planes[c].resize(kWidth);
        for (int x = 0; x < kWidth; ++x)
            planes[c][x] = static_cast<uint8_t>(ycbcr8[x][c]);
    }
    const uint8_t* src[4] = {planes[0].data(), planes[1].data(), planes[2].data(), nullptr};
    const int srcStride[4] = {kWidth, kWidth, kWidth, 0};
    // The row itself takes 192 bytes; the other 32 leave room for vector writes past its end and
    // are not compared.
    std::vector<uint8_t> rgb(3 * kWidth + 32);
    uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {3 * kWidth, 0, 0, 0};
    sws_scale(ctx, src, srcStride, 0, 1, dst, dstStride);
    sws_freeContext(ctx);
    return rgb;
}

TEST(ColourMatrixSwscale, YcbcrToFullRgbAgreesWithLibswscale) {
    struct Case {
        ULONG format;
        int colourspace;
    };
    const Case cases[] = {{ColourFormat::kBt601, SWS_CS_ITU601},
                          {ColourFormat::kBt709, SWS_CS_ITU709},
                          {ColourFormat::kBt2020, SWS_CS_BT2020}};
    const std::vector<Rgb> row = Row();
    ASSERT_EQ(row.size(), static_cast<size_t>(kWidth));
    for (const Case& c : cases)
        for (ULONG range : {QuantizationRange::kLimited, QuantizationRange::kFull}) {
            SCOPED_TRACE(std::to_string(c.format) + " range " + std::to_string(range));
            std::vector<Codes> codes8;
            for (const Rgb& colour : row) {
                // Encode gives 10-bit codes, so a quarter of them is the 8-bit code: limited white
                // 940 becomes 235. Full-range white gives 1023 / 4 = 255.75, which rounds to 256
                // and needs the clamp to 255.
                const Samples s = Encode(colour, c.format, range);
                Codes c8 = Round({s[0] / 4, s[1] / 4, s[2] / 4});
                for (int& v : c8)
                    v = std::clamp(v, 0, 255);
                codes8.push_back(c8);
            }
            const std::vector<uint8_t> reference =
                Swscale(codes8, c.colourspace, range == QuantizationRange::kFull);
            ASSERT_FALSE(reference.empty());

            ColourMatrixRequest q;
            q.inputFormat = c.format;
            q.inputRange = range;
            q.outputFormat = ColourFormat::kRgb;
            q.outputRange = QuantizationRange::kFull;
            q.clampRange = ClampRange::kFull;
            ColourMatrixWords w{};
            ASSERT_EQ(BuildColourMatrix(q, &w), STATUS_SUCCESS);
            int worst = 0;
            for (int x = 0; x < kWidth; ++x) {
                // Both converters start from the same rounded 8-bit codes; multiplying by 4 brings
                // them back to the matrix's 10-bit scale, 235 to 940.
                const Codes in = {codes8[x][0] * 4, codes8[x][1] * 4, codes8[x][2] * 4};
                const Codes out = Apply(w, c.format, ColourFormat::kRgb, in);
                // An output of 1023 becomes 255.75 and rounds to 256, one above the largest
                // reference byte; the tolerance has to absorb that as well.
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, static_cast<int>(std::abs(std::lround(out[k] / 4.0) -
                                                                      reference[3 * x + k])));
            }
            EXPECT_LE(worst, kTolerance);
        }
}

}  // namespace
}  // namespace qn::test::colour
