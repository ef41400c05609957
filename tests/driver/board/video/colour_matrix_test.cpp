// The colour matrix as the hardware applies it: known pictures through every input format and
// range to every output format and range against closed-form conversions from the published
// coefficients, the exact register values of the defining cases, and sweeps of the picture
// adjustments against per-pixel references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/board/video/colour_matrix.h"
#include "tests/driver/board/video/colour_reference.h"

namespace qn::test::colour {
namespace {

// In 8-bit codes: the truncated 1/256 coefficients stay inside it.
constexpr int kTolerance = 2;

const ULONG kFormats[] = {ColourFormat::kRgb, ColourFormat::kBt601, ColourFormat::kBt709,
                          ColourFormat::kBt2020};
const ULONG kRanges[] = {QuantizationRange::kFull, QuantizationRange::kLimited};

const char* FormatName(ULONG f) {
    static const char* names[] = {"?", "RGB", "BT.601", "BT.709", "BT.2020", "BT.2020c"};
    return f <= 5 ? names[f] : "?";
}
const char* RangeName(ULONG r) {
    return r == QuantizationRange::kLimited ? "limited" : "full";
}

// Colour bars at 75 %, grey and primary ramps, and flat fields.
std::vector<Rgb> TestPictures() {
    std::vector<Rgb> p;
    for (int bar = 7; bar >= 0; --bar)
        p.push_back({(bar & 4) ? 0.75 : 0.0, (bar & 2) ? 0.75 : 0.0, (bar & 1) ? 0.75 : 0.0});
    for (int i = 0; i <= 16; ++i) {
        const double v = i / 16.0;
        p.push_back({v, v, v});
        p.push_back({v, 0, 0});
        p.push_back({0, v, 0});
        p.push_back({0, 0, v});
    }
    p.push_back({1, 1, 1});
    p.push_back({0, 0, 0});
    p.push_back({0.5, 0.5, 0.5});
    p.push_back({0.2, 0.6, 0.9});
    p.push_back({1, 0, 1});
    return p;
}

ColourMatrixWords Build(const ColourMatrixRequest& q) {
    ColourMatrixWords w{};
    EXPECT_EQ(BuildColourMatrix(q, &w), STATUS_SUCCESS);
    return w;
}

ColourMatrixRequest Conversion(ULONG inFormat, ULONG inRange, ULONG outFormat, ULONG outRange) {
    ColourMatrixRequest q;
    q.inputFormat = inFormat;
    q.inputRange = inRange;
    q.outputFormat = outFormat;
    q.outputRange = outRange;
    q.clampRange =
        outRange == QuantizationRange::kLimited ? ClampRange::kLimited : ClampRange::kFull;
    return q;
}

Codes ClampTo(const Samples& s, ULONG outFormat, ULONG clampRange) {
    Codes c = Round(s);
    for (int i = 0; i < 3; ++i) {
        int lo = 0, hi = 1023;
        if (clampRange == ClampRange::kLimited) {
            lo = 64;
            hi = (IsRgb(outFormat) || i == 0) ? 940 : 960;
        }
        c[i] = std::clamp(c[i], lo, hi);
    }
    return c;
}

// The largest difference of two pixels of 10-bit codes, in 8-bit codes.
int MaxDifference(const Codes& a, const Codes& b) {
    int d = 0;
    for (int i = 0; i < 3; ++i)
        d = std::max(d,
                     static_cast<int>(std::abs(std::lround(a[i] / 4.0) - std::lround(b[i] / 4.0))));
    return d;
}

TEST(ColourMatrix, EveryFormatAndRangeMatchesTheClosedFormConversions) {
    const std::vector<Rgb> pictures = TestPictures();
    for (ULONG inF : kFormats)
        for (ULONG inR : kRanges)
            for (ULONG outF : kFormats)
                for (ULONG outR : kRanges) {
                    SCOPED_TRACE(std::string(FormatName(inF)) + " " + RangeName(inR) + " -> " +
                                 FormatName(outF) + " " + RangeName(outR));
                    const ColourMatrixRequest q = Conversion(inF, inR, outF, outR);
                    const ColourMatrixWords w = Build(q);
                    int worst = 0;
                    for (const Rgb& c : pictures) {
                        const Codes in = Round(Encode(c, inF, inR));
                        const Codes expected = ClampTo(Encode(c, outF, outR), outF, q.clampRange);
                        worst = std::max(worst, MaxDifference(Apply(w, inF, outF, in), expected));
                    }
                    EXPECT_LE(worst, kTolerance);
                }
}

TEST(ColourMatrix, SameFormatAndRangeIsTheExactIdentity) {
    for (ULONG f : {1u, 2u, 3u, 4u, 5u})
        for (ULONG r : kRanges) {
            const ColourMatrixWords w = Build(Conversion(f, r, f, r));
            for (int k = 0; k < 3; ++k) {
                const DecodedRow row = DecodeRow(w, k);
                for (int j = 0; j < 3; ++j)
                    EXPECT_EQ(row.coefficient[j], j == k ? 256 : 0) << f << " row " << k;
                EXPECT_EQ(row.offset, 0);
            }
            // Every code passes unchanged.
            for (int v = 64; v <= 940; v += 73)
                EXPECT_EQ(Apply(w, f, f, {v, v, v}), (Codes{v, v, v}));
        }
    // The constant-luminance format is passed through whatever the other side is.
    for (ULONG other : {1u, 3u}) {
        EXPECT_EQ(Apply(Build(Conversion(5, 2, other, 1)), 5, other, {100, 600, 900}),
                  (Codes{100, 600, 900}));
        EXPECT_EQ(Apply(Build(Conversion(other, 1, 5, 2)), other, 5, {100, 600, 900}),
                  (Codes{100, 600, 900}));
    }
}

TEST(ColourMatrix, Bt601LimitedToFullRgbHasTheStandardCoefficients) {
    const ColourMatrixWords w =
        Build(Conversion(ColourFormat::kBt601, QuantizationRange::kLimited, ColourFormat::kRgb, 1));
    // Hardware rows R, G, B; columns Cr, Y, Cb; each coefficient the nearest 1/256.
    const DecodedRow r = DecodeRow(w, 0), g = DecodeRow(w, 1), b = DecodeRow(w, 2);
    const double y = 1023.0 / 876.0, c = 1023.0 / 896.0;
    EXPECT_EQ(r.coefficient[1], std::lround(256 * y));          // 299
    EXPECT_EQ(r.coefficient[0], std::lround(256 * 1.402 * c));  // 410
    EXPECT_EQ(r.coefficient[2], 0);
    EXPECT_EQ(b.coefficient[2], std::lround(256 * 1.772 * c));
    EXPECT_EQ(b.coefficient[0], 0);
    EXPECT_EQ(g.coefficient[1], std::lround(256 * y));
    EXPECT_EQ(g.coefficient[0], std::lround(-256 * 0.299 * 1.402 / 0.587 * c));
    EXPECT_EQ(g.coefficient[2], std::lround(-256 * 0.114 * 1.772 / 0.587 * c));
    EXPECT_EQ(r.offset, std::lround(-64 * y - 512 * 1.402 * c));
    EXPECT_EQ(r.coefficient[1], 299);
    EXPECT_EQ(r.coefficient[0], 410);
}

TEST(ColourMatrix, ClampRangesAreWrittenPerComponent) {
    struct Case {
        ULONG outFormat;
        ULONG clamp;
        int min[3];
        int max[3];
    };
    const Case cases[] = {
        {ColourFormat::kRgb, ClampRange::kFull, {0, 0, 0}, {1023, 1023, 1023}},
        {ColourFormat::kRgb, ClampRange::kLimited, {64, 64, 64}, {940, 940, 940}},
        {ColourFormat::kBt709, ClampRange::kLimited, {64, 64, 64}, {960, 940, 960}},
        {ColourFormat::kBt709, ClampRange::kExtended, {4, 4, 4}, {1019, 1019, 1019}},
        {ColourFormat::kBt2020, ClampRange::kFull, {0, 0, 0}, {1023, 1023, 1023}},
    };
    for (const Case& c : cases) {
        ColourMatrixRequest q = Conversion(ColourFormat::kBt709, 2, c.outFormat, 2);
        q.clampRange = c.clamp;
        const ColourMatrixWords w = Build(q);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(DecodeRow(w, k).minimum, c.min[k]) << c.outFormat << "/" << c.clamp;
            EXPECT_EQ(DecodeRow(w, k).maximum, c.max[k]) << c.outFormat << "/" << c.clamp;
            EXPECT_EQ(w.words[3 * k + 2] & 0x3Fu, 0u);
        }
    }
}

TEST(ColourMatrix, NegativeValuesStayInsideTheirFields) {
    // Hue 90 on YCbCr swaps the chroma axes: Cb' = Cr, Cr' = 1024 - Cb.
    ColourMatrixRequest q = Conversion(ColourFormat::kBt709, 2, ColourFormat::kBt709, 2);
    q.hue = 90;
    const ColourMatrixWords w = Build(q);
    // Row Cr: coefficients (Cr, Y, Cb) = (0, 0, -256), offset 1024.
    EXPECT_EQ(w.words[0], 0u);
    EXPECT_EQ(w.words[1], 0xFF00u | 1024u << 16);
    // Row Cb: (256, 0, 0), offset 0.
    EXPECT_EQ(w.words[6], 256u);
    EXPECT_EQ(w.words[7], 0u);
    EXPECT_EQ(Apply(w, 3, 3, {500, 300, 700}), (Codes{500, 700, 1024 - 300}));

    // A negative offset in the upper half and a negative coefficient in the lower half.
    const ColourMatrixWords rgb =
        Build(Conversion(ColourFormat::kRgb, QuantizationRange::kFull, ColourFormat::kBt601, 2));
    const DecodedRow cr = DecodeRow(rgb, 0);
    EXPECT_LT(cr.coefficient[1], 0);  // -G in Cr
    EXPECT_LT(cr.coefficient[2], 0);  // -B in Cr
    EXPECT_EQ(rgb.words[0] >> 16, static_cast<ULONG>(cr.coefficient[1]) & 0xFFFF);
}

TEST(ColourMatrix, CoefficientsBeyondTheRangeAreClamped) {
    // A pre-scale factor of 9 on chroma clamps to 7 (1792); -1 * 9 on the negative side cannot
    // happen, so the offset limit is checked with a large negative word 2.
    ColourMatrixRequest q = Conversion(ColourFormat::kBt601, 2, ColourFormat::kBt601, 2);
    q.conversionWord1 = 9;
    q.conversionWord2 = 0x8000;  // -32768
    const ColourMatrixWords w = Build(q);
    EXPECT_EQ(DecodeRow(w, 0).coefficient[0], 1792);
    EXPECT_EQ(DecodeRow(w, 2).coefficient[2], 1792);
    EXPECT_EQ(DecodeRow(w, 0).offset, -2048);
    EXPECT_EQ(DecodeRow(w, 1).coefficient[1], 256);
}

// The input pre-scaling of the raw samples by the conversion words (word 2 signed).
TEST(ColourMatrix, ConversionWordsPreScaleTheRawSamples) {
    // YCbCr from a front end that delivers chroma at half scale around 512: 2 c - 512.
    ColourMatrixRequest q = Conversion(ColourFormat::kBt709, 1, ColourFormat::kRgb, 1);
    q.conversionWord1 = 2;
    q.conversionWord2 = 0xFE00;
    const ColourMatrixWords w = Build(q);
    for (const Rgb& c : TestPictures()) {
        Samples s = Encode(c, ColourFormat::kBt709, 1);
        const Codes raw = Round({s[0], (s[1] + 512) / 2, (s[2] + 512) / 2});
        EXPECT_LE(MaxDifference(Apply(w, 3, 1, raw), ClampTo(Encode(c, 1, 1), 1, 1)), kTolerance);
    }
    // RGB at half scale with 512 for black: R and B as 2 x - 1024, G as it comes.
    q = Conversion(ColourFormat::kRgb, 1, ColourFormat::kRgb, 1);
    q.conversionWord1 = 2;
    q.conversionWord2 = 0xFC00;
    const Codes out = Apply(Build(q), 1, 1, {512 + 100, 300, 512 + 400});
    EXPECT_EQ(out, (Codes{200, 300, 800}));
}

TEST(ColourMatrix, InvalidCodesAreRefused) {
    ColourMatrixWords w{};
    const ColourMatrixRequest good = Conversion(1, 1, 2, 2);
    struct Bad {
        ULONG ColourMatrixRequest::*field;
        ULONG value;
    };
    const Bad bad[] = {
        {&ColourMatrixRequest::inputFormat, 0},  {&ColourMatrixRequest::inputFormat, 6},
        {&ColourMatrixRequest::outputFormat, 0}, {&ColourMatrixRequest::inputRange, 3},
        {&ColourMatrixRequest::outputRange, 0},  {&ColourMatrixRequest::clampRange, 0},
        {&ColourMatrixRequest::clampRange, 4}};
    for (const Bad& b : bad) {
        ColourMatrixRequest q = good;
        q.*b.field = b.value;
        EXPECT_EQ(BuildColourMatrix(q, &w), STATUS_INVALID_PARAMETER) << b.value;
    }
    EXPECT_EQ(BuildColourMatrix(good, nullptr), STATUS_INVALID_PARAMETER);
}

TEST(ColourMatrix, QuarterWaveTableGivesSineAndCosineAtWholeDegrees) {
    for (LONG d = -720; d <= 720; d += 7) {
        EXPECT_NEAR(SineOfDegrees(d), std::sin(d * M_PI / 180), 1e-12) << d;
        EXPECT_NEAR(CosineOfDegrees(d), std::cos(d * M_PI / 180), 1e-12) << d;
    }
}

// ---- Picture adjustments ----

struct Adjust {
    LONG brightness, contrast, saturation, hue;
};

ColourMatrixRequest WithAdjustments(ColourMatrixRequest q, const Adjust& a) {
    q.brightness = a.brightness;
    q.contrast = a.contrast;
    q.saturation = a.saturation;
    q.hue = a.hue;
    return q;
}

std::string Describe(const Adjust& a) {
    return std::to_string(a.brightness) + "/" + std::to_string(a.contrast) + "/" +
           std::to_string(a.saturation) + "/" + std::to_string(a.hue);
}

// The adjustments applied to one YCbCr pixel (10-bit codes), in the order the pixel meets them.
Samples AdjustYcbcr(Samples s, const Adjust& a) {
    s[0] += a.brightness;
    const double x = 1 + a.contrast / 100.0;
    for (double& v : s)
        v = x * (v - 512) + 512;
    const double gain = 1 + a.saturation / 100.0;
    const double angle = a.hue * M_PI / 180;
    const double cb = s[1] - 512, cr = s[2] - 512;
    s[1] = 512 + gain * (std::cos(angle) * cb + std::sin(angle) * cr);
    s[2] = 512 + gain * (-std::sin(angle) * cb + std::cos(angle) * cr);
    return s;
}

TEST(ColourMatrix, YcbcrAdjustmentSweepsMatchPerPixelReference) {
    // Strong contrast or saturation into RGB needs offsets beyond the 12-bit offset range, which
    // saturates (see OffsetsSaturate); RGB output is swept where the offsets fit.
    for (ULONG outF : {ColourFormat::kRgb, ColourFormat::kBt709}) {
        const LONG limit = outF == ColourFormat::kRgb ? 50 : 100;
        std::vector<Adjust> sweeps;
        for (LONG v = -limit; v <= limit; v += 25) {
            sweeps.push_back({2 * v, 0, 0, 0});
            sweeps.push_back({0, v, 0, 0});
            sweeps.push_back({0, 0, v, 0});
        }
        for (LONG h = -180; h <= 180; h += 30)
            sweeps.push_back({0, 0, 0, h});
        sweeps.push_back({20, 30, -40, 45});
        for (const Adjust& a : sweeps) {
            SCOPED_TRACE(Describe(a) + " to " + FormatName(outF));
            const ColourMatrixWords w =
                Build(WithAdjustments(Conversion(ColourFormat::kBt709, 2, outF, 1), a));
            int worst = 0;
            for (const Rgb& c : TestPictures()) {
                const Codes in = Round(Encode(c, ColourFormat::kBt709, 2));
                const Samples adjusted =
                    AdjustYcbcr({double(in[0]), double(in[1]), double(in[2])}, a);
                const Samples expected = Encode(Decode(adjusted, ColourFormat::kBt709, 2), outF, 1);
                worst = std::max(worst,
                                 MaxDifference(Apply(w, 3, outF, in), ClampTo(expected, outF, 1)));
            }
            EXPECT_LE(worst, kTolerance);
        }
    }
}

TEST(ColourMatrix, OffsetsSaturateAtTheirRange) {
    // Contrast 75 on BT.709 limited into full RGB wants an R offset near -2134.
    ColourMatrixRequest q = Conversion(ColourFormat::kBt709, 2, ColourFormat::kRgb, 1);
    q.contrast = 75;
    const ColourMatrixWords w = Build(q);
    EXPECT_EQ(DecodeRow(w, 0).offset, -2048);
    EXPECT_EQ(w.words[1] >> 16, 0xF800u);
    q.contrast = -100;  // everything to the centre: offsets far positive stay at 2047 at most
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(DecodeRow(Build(q), k).offset, 2047);
}

TEST(ColourMatrix, YcbcrSaturationAndHueActOnChromaAlone) {
    ColourMatrixRequest q = Conversion(ColourFormat::kBt601, 2, ColourFormat::kBt601, 2);
    q.saturation = -100;
    const Codes grey = Apply(Build(q), 2, 2, {400, 300, 800});
    EXPECT_EQ(grey, (Codes{400, 512, 512}));
    q.saturation = 0;
    q.hue = 180;
    EXPECT_EQ(Apply(Build(q), 2, 2, {400, 300, 800}), (Codes{400, 724, 224}));
    q.hue = -90;  // the other way round: Cb' = -Cr, Cr' = Cb
    EXPECT_EQ(Apply(Build(q), 2, 2, {400, 300, 800}), (Codes{400, 224, 300}));
}

// The adjustments applied to one RGB pixel, in the order the pixel meets them.
Samples AdjustRgb(Samples s, const Adjust& a) {
    for (double& v : s)
        v = (v + a.brightness) * (1 + a.contrast / 100.0);
    const double sat = 1 + a.saturation / 100.0;
    const double grey = (1 - sat) * (0.3086 * s[0] + 0.6094 * s[1] + 0.082 * s[2]);
    for (double& v : s)
        v = grey + sat * v;
    // Rotation about the luminance axis: keeps 0.213 R + 0.715 G + 0.072 B, turns the rest.
    const double c = std::cos(a.hue * M_PI / 180), n = std::sin(a.hue * M_PI / 180);
    const double r = s[0], g = s[1], b = s[2];
    return {(0.213 + 0.787 * c - 0.213 * n) * r + (0.715 - 0.715 * c - 0.715 * n) * g +
                (0.072 - 0.072 * c + 0.928 * n) * b,
            (0.213 - 0.213 * c + 0.143 * n) * r + (0.715 + 0.285 * c + 0.140 * n) * g +
                (0.072 - 0.072 * c - 0.283 * n) * b,
            (0.213 - 0.213 * c - 0.787 * n) * r + (0.715 - 0.715 * c + 0.715 * n) * g +
                (0.072 + 0.928 * c + 0.072 * n) * b};
}

TEST(ColourMatrix, RgbAdjustmentSweepsMatchPerPixelReference) {
    std::vector<Adjust> sweeps;
    for (LONG v = -100; v <= 100; v += 50) {
        sweeps.push_back({v, 0, 0, 0});
        sweeps.push_back({0, v, 0, 0});
        sweeps.push_back({0, 0, v, 0});
    }
    for (LONG h = -180; h <= 180; h += 45)
        sweeps.push_back({0, 0, 0, h});
    for (const Adjust& a : sweeps) {
        SCOPED_TRACE(Describe(a));
        const ColourMatrixWords w = Build(WithAdjustments(Conversion(1, 1, 1, 1), a));
        int worst = 0;
        for (const Rgb& c : TestPictures()) {
            const Codes in = Round(Encode(c, 1, 1));
            const Samples expected = AdjustRgb({double(in[0]), double(in[1]), double(in[2])}, a);
            worst = std::max(worst, MaxDifference(Apply(w, 1, 1, in), ClampTo(expected, 1, 1)));
            if (a.hue != 0) {
                // The rotation keeps the luminance of the pixel.
                const Codes out = Apply(w, 1, 1, in);
                const double before = 0.213 * in[0] + 0.715 * in[1] + 0.072 * in[2];
                const double after = 0.213 * out[0] + 0.715 * out[1] + 0.072 * out[2];
                if (std::min({out[0], out[1], out[2]}) > 0 &&
                    std::max({out[0], out[1], out[2]}) < 1023) {
                    EXPECT_NEAR(after, before, 4.0 * kTolerance);
                }
            }
        }
        EXPECT_LE(worst, kTolerance);
    }
}

}  // namespace
}  // namespace qn::test::colour
