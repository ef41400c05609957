#include "driver/board/video/colour_matrix.h"

#include <algorithm>

namespace {

// sin(d) for d = 0..90 degrees.
constexpr double kQuarterSine[91] = {
    0.0,
    0.01745240643728351,
    0.03489949670250097,
    0.05233595624294383,
    0.0697564737441253,
    0.08715574274765817,
    0.10452846326765347,
    0.12186934340514748,
    0.13917310096006544,
    0.15643446504023087,
    0.17364817766693033,
    0.1908089953765448,
    0.20791169081775934,
    0.224951054343865,
    0.24192189559966773,
    0.25881904510252074,
    0.27563735581699916,
    0.29237170472273677,
    0.3090169943749474,
    0.3255681544571567,
    0.3420201433256687,
    0.35836794954530027,
    0.374606593415912,
    0.39073112848927377,
    0.4067366430758002,
    0.42261826174069944,
    0.4383711467890774,
    0.45399049973954675,
    0.4694715627858908,
    0.48480962024633706,
    0.5,
    0.5150380749100542,
    0.5299192642332049,
    0.5446390350150271,
    0.5591929034707469,
    0.573576436351046,
    0.5877852522924731,
    0.6018150231520483,
    0.6156614753256583,
    0.6293203910498374,
    0.6427876096865393,
    0.6560590289905073,
    0.6691306063588582,
    0.6819983600624985,
    0.6946583704589973,
    0.7071067811865475,
    0.7193398003386511,
    0.7313537016191705,
    0.7431448254773942,
    0.754709580222772,
    0.766044443118978,
    0.7771459614569709,
    0.788010753606722,
    0.7986355100472928,
    0.8090169943749475,
    0.8191520442889918,
    0.8290375725550417,
    0.838670567945424,
    0.848048096156426,
    0.8571673007021123,
    0.8660254037844386,
    0.8746197071393957,
    0.8829475928589269,
    0.8910065241883678,
    0.898794046299167,
    0.9063077870366499,
    0.9135454576426009,
    0.9205048534524404,
    0.9271838545667874,
    0.9335804264972017,
    0.9396926207859083,
    0.9455185755993167,
    0.9510565162951535,
    0.9563047559630354,
    0.9612616959383189,
    0.9659258262890683,
    0.9702957262759965,
    0.9743700647852352,
    0.9781476007338056,
    0.981627183447664,
    0.984807753012208,
    0.9876883405951378,
    0.9902680687415704,
    0.992546151641322,
    0.9945218953682733,
    0.9961946980917455,
    0.9975640502598242,
    0.9986295347545738,
    0.9993908270190958,
    0.9998476951563913,
    1.0,
};

// 10-bit sample scale.
constexpr double kFullScale = 1023.0;
constexpr double kLimitedLumaLow = 64.0;
constexpr double kLimitedLumaHigh = 940.0;
constexpr double kLimitedChromaHigh = 960.0;
constexpr double kChromaCentre = 512.0;

// Row-major 4x4 affine matrix on column vectors (c0, c1, c2, 1).
struct Matrix4 {
    double m[4][4];
};

constexpr Matrix4 Identity() {
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0;
    return r;
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

// The running product: each new factor is multiplied on the right, so it acts earlier.
class Composition {
  public:
    void Then(const Matrix4& factor) { product_ = Multiply(product_, factor); }
    const Matrix4& Product() const { return product_; }

  private:
    Matrix4 product_ = Identity();
};

bool IsYcbcr(ULONG format) {
    return format >= ColourFormat::kBt601 && format <= ColourFormat::kBt2020ConstantLuminance;
}

struct LumaWeights {
    double kr;
    double kb;
};

LumaWeights WeightsOf(ULONG format) {
    switch (format) {
        case ColourFormat::kBt601:
            return {0.299, 0.114};
        case ColourFormat::kBt709:
            return {0.2126, 0.0722};
        default:
            return {0.2627, 0.0593};
    }
}

// Offset and scale of a range: luma (and RGB) as (x - offset) / scale, chroma as
// (x - 512) / chromaScale.
struct RangeScale {
    double offset;
    double scale;
    double chromaScale;
};

RangeScale ScaleOf(ULONG range) {
    if (range == QuantizationRange::kLimited)
        return {kLimitedLumaLow, kLimitedLumaHigh - kLimitedLumaLow,
                kLimitedChromaHigh - kLimitedLumaLow};
    return {0.0, kFullScale, kFullScale};
}

Matrix4 Normalise(ULONG format, ULONG range) {
    const RangeScale s = ScaleOf(range);
    Matrix4 r = Identity();
    r.m[0][0] = 1.0 / s.scale;
    r.m[0][3] = -s.offset / s.scale;
    const bool ycbcr = IsYcbcr(format);
    for (int c = 1; c < 3; ++c) {
        const double scale = ycbcr ? s.chromaScale : s.scale;
        const double offset = ycbcr ? kChromaCentre : s.offset;
        r.m[c][c] = 1.0 / scale;
        r.m[c][3] = -offset / scale;
    }
    return r;
}

Matrix4 Denormalise(ULONG format, ULONG range) {
    const RangeScale s = ScaleOf(range);
    Matrix4 r = Identity();
    r.m[0][0] = s.scale;
    r.m[0][3] = s.offset;
    const bool ycbcr = IsYcbcr(format);
    for (int c = 1; c < 3; ++c) {
        r.m[c][c] = ycbcr ? s.chromaScale : s.scale;
        r.m[c][3] = ycbcr ? kChromaCentre : s.offset;
    }
    return r;
}

// (R, G, B) -> (Y, Cb, Cr), chroma in -0.5..0.5.
Matrix4 RgbToYcbcr(ULONG format) {
    const LumaWeights w = WeightsOf(format);
    const double kg = 1.0 - w.kr - w.kb;
    Matrix4 r = Identity();
    const double y[3] = {w.kr, kg, w.kb};
    for (int c = 0; c < 3; ++c) {
        r.m[0][c] = y[c];
        r.m[1][c] = -y[c] / (2.0 * (1.0 - w.kb));
        r.m[2][c] = -y[c] / (2.0 * (1.0 - w.kr));
    }
    r.m[1][2] += 1.0 / (2.0 * (1.0 - w.kb));
    r.m[2][0] += 1.0 / (2.0 * (1.0 - w.kr));
    return r;
}

// (Y, Cb, Cr) -> (R, G, B).
Matrix4 YcbcrToRgb(ULONG format) {
    const LumaWeights w = WeightsOf(format);
    const double kg = 1.0 - w.kr - w.kb;
    const double crToR = 2.0 * (1.0 - w.kr);
    const double cbToB = 2.0 * (1.0 - w.kb);
    Matrix4 r = Identity();
    r.m[0][0] = 1.0;
    r.m[0][1] = 0.0;
    r.m[0][2] = crToR;
    r.m[1][0] = 1.0;
    r.m[1][1] = -w.kb * cbToB / kg;
    r.m[1][2] = -w.kr * crToR / kg;
    r.m[2][0] = 1.0;
    r.m[2][1] = cbToB;
    r.m[2][2] = 0.0;
    return r;
}

void AddFormatConversion(Composition& c, const ColourMatrixRequest& q) {
    if (q.inputFormat == ColourFormat::kBt2020ConstantLuminance ||
        q.outputFormat == ColourFormat::kBt2020ConstantLuminance)
        return;
    if (q.inputFormat == q.outputFormat && q.inputRange == q.outputRange)
        return;
    c.Then(Denormalise(q.outputFormat, q.outputRange));
    if (q.inputFormat != q.outputFormat) {
        if (IsYcbcr(q.outputFormat))
            c.Then(RgbToYcbcr(q.outputFormat));
        if (IsYcbcr(q.inputFormat))
            c.Then(YcbcrToRgb(q.inputFormat));
    }
    c.Then(Normalise(q.inputFormat, q.inputRange));
}

LONG Clamp(LONG v, LONG low, LONG high) {
    return std::min(std::max(v, low), high);
}

Matrix4 ChromaSaturationHue(LONG saturation, LONG hue) {
    const double gain = 1.0 + Clamp(saturation, -100, 100) / 100.0;
    const LONG angle = Clamp(hue, -180, 180);
    const double g = CosineOfDegrees(angle) * gain;
    const double h = SineOfDegrees(angle) * gain;
    Matrix4 r = Identity();
    r.m[1][1] = g;
    r.m[1][2] = h;
    r.m[1][3] = (1.0 - g - h) * kChromaCentre;
    r.m[2][1] = -h;
    r.m[2][2] = g;
    r.m[2][3] = (1.0 - g + h) * kChromaCentre;
    return r;
}

Matrix4 CentredContrast(LONG contrast) {
    const double x = 1.0 + Clamp(contrast, -100, 100) / 100.0;
    Matrix4 r = Identity();
    for (int c = 0; c < 3; ++c) {
        r.m[c][c] = x;
        r.m[c][3] = kChromaCentre * (1.0 - x);
    }
    return r;
}

// Hue rotation about the luminance axis with weights 0.213, 0.715, 0.072.
Matrix4 RgbHueRotation(LONG hue) {
    const LONG angle = Clamp(hue, -180, 180);
    const double cs = CosineOfDegrees(angle);
    const double sn = SineOfDegrees(angle);
    const double base[3][3] = {{0.213, 0.715, 0.072}, {0.213, 0.715, 0.072}, {0.213, 0.715, 0.072}};
    const double cosine[3][3] = {
        {0.787, -0.715, -0.072}, {-0.213, 0.285, -0.072}, {-0.213, -0.715, 0.928}};
    const double sine[3][3] = {
        {-0.213, -0.715, 0.928}, {0.143, 0.140, -0.283}, {-0.787, 0.715, 0.072}};
    Matrix4 r = Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = base[i][j] + cosine[i][j] * cs + sine[i][j] * sn;
    return r;
}

Matrix4 RgbSaturation(LONG saturation) {
    const double s = 1.0 + Clamp(saturation, -100, 100) / 100.0;
    const double w[3] = {(1.0 - s) * 0.3086, (1.0 - s) * 0.6094, (1.0 - s) * 0.082};
    Matrix4 r = Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = w[j] + (i == j ? s : 0.0);
    return r;
}

Matrix4 Gain(LONG contrast) {
    const double x = 1.0 + Clamp(contrast, -100, 100) / 100.0;
    Matrix4 r = Identity();
    for (int c = 0; c < 3; ++c)
        r.m[c][c] = x;
    return r;
}

Matrix4 AddBrightness(LONG brightness, bool lumaOnly) {
    Matrix4 r = Identity();
    for (int c = 0; c < (lumaOnly ? 1 : 3); ++c)
        r.m[c][3] = brightness;
    return r;
}

// Pre-scales two components by word1 and adds the signed word2.
Matrix4 PreScale(const ColourMatrixRequest& q, int first, int second) {
    const double factor = q.conversionWord1;
    const double offset = static_cast<SHORT>(q.conversionWord2);
    Matrix4 r = Identity();
    r.m[first][first] = factor;
    r.m[first][3] = offset;
    r.m[second][second] = factor;
    r.m[second][3] = offset;
    return r;
}

void AddAdjustments(Composition& c, const ColourMatrixRequest& q) {
    const bool ycbcrInput =
        q.inputFormat >= ColourFormat::kBt601 && q.inputFormat <= ColourFormat::kBt2020;
    if (ycbcrInput) {
        if (q.saturation != 0 || q.hue != 0)
            c.Then(ChromaSaturationHue(q.saturation, q.hue));
        if (q.contrast != 0)
            c.Then(CentredContrast(q.contrast));
        if (q.brightness != 0)
            c.Then(AddBrightness(q.brightness, true));
        c.Then(PreScale(q, 1, 2));
        return;
    }
    // A zero angle is the identity; leaving it out keeps rounding noise off the diagonal.
    if (q.hue != 0)
        c.Then(RgbHueRotation(q.hue));
    if (q.saturation != 0)
        c.Then(RgbSaturation(q.saturation));
    if (q.contrast != 0)
        c.Then(Gain(q.contrast));
    if (q.brightness != 0)
        c.Then(AddBrightness(q.brightness, false));
    c.Then(PreScale(q, 0, 2));
}

// The nearest whole number (halves away from zero). Truncating instead would bias every
// coefficient towards zero: full-range white would then come out at 232 instead of 235 in
// limited-range YCbCr.
LONG RoundFixed(double value) {
    return static_cast<LONG>(value + (value < 0 ? -0.5 : 0.5));
}

// Matrix component of hardware position k: (Cr, Y, Cb) for YCbCr, (R, G, B) for RGB.
int ComponentOf(ULONG format, int k) {
    static constexpr int kYcbcrOrder[3] = {2, 0, 1};
    return IsYcbcr(format) ? kYcbcrOrder[k] : k;
}

ULONG Field16(LONG value) {
    return static_cast<ULONG>(value) & 0xFFFFu;
}

bool ValidFormat(ULONG f) {
    return f >= ColourFormat::kRgb && f <= ColourFormat::kBt2020ConstantLuminance;
}
bool ValidRange(ULONG r) {
    return r == QuantizationRange::kFull || r == QuantizationRange::kLimited;
}
bool ValidClamp(ULONG c) {
    return c >= ClampRange::kFull && c <= ClampRange::kExtended;
}

}  // namespace

double SineOfDegrees(LONG degrees) {
    LONG a = degrees % 360;
    if (a < 0)
        a += 360;
    if (a <= 90)
        return kQuarterSine[a];
    if (a <= 180)
        return kQuarterSine[180 - a];
    if (a <= 270)
        return -kQuarterSine[a - 180];
    return -kQuarterSine[360 - a];
}

double CosineOfDegrees(LONG degrees) {
    // cos(d) = sin(d + 90), with the sum kept away from overflow.
    return SineOfDegrees(degrees % 360 + 90);
}

NTSTATUS BuildColourMatrix(const ColourMatrixRequest& q, ColourMatrixWords* words) {
    if (words == nullptr || !ValidFormat(q.inputFormat) || !ValidFormat(q.outputFormat) ||
        !ValidRange(q.inputRange) || !ValidRange(q.outputRange) || !ValidClamp(q.clampRange))
        return STATUS_INVALID_PARAMETER;

    Composition c;
    AddFormatConversion(c, q);
    AddAdjustments(c, q);
    const Matrix4& m = c.Product();

    const bool rgbOutput = !IsYcbcr(q.outputFormat);
    for (int k = 0; k < 3; ++k) {
        const int row = ComponentOf(q.outputFormat, k);
        LONG coefficient[3];
        for (int j = 0; j < 3; ++j) {
            const double v = m.m[row][ComponentOf(q.inputFormat, j)];
            coefficient[j] = RoundFixed(kColourCoefficientOne * std::clamp(v, -8.0, 7.0));
        }
        const LONG offset = RoundFixed(std::clamp(m.m[row][3], -2048.0, 2047.0));

        ULONG minimum = 0;
        ULONG maximum = 1023;
        if (q.clampRange == ClampRange::kLimited) {
            minimum = 64;
            maximum = (rgbOutput || row == 0) ? 940 : 960;
        } else if (q.clampRange == ClampRange::kExtended) {
            minimum = 4;
            maximum = 1019;
        }

        words->words[3 * k] = Field16(coefficient[0]) | Field16(coefficient[1]) << 16;
        words->words[3 * k + 1] = Field16(coefficient[2]) | Field16(offset) << 16;
        words->words[3 * k + 2] = (minimum | maximum << 16) << 6;
    }
    return STATUS_SUCCESS;
}
