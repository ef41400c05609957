// An independent reference for the colour tests: closed-form RGB <-> YCbCr conversions from the
// published luma weights of BT.601, BT.709 and BT.2020, quantized to 10-bit codes as those
// standards (and BT.2100 for full range) define them; and a decoder that applies a register image
// of the colour matrix to 10-bit samples as the hardware does (coefficients in 1/256, products
// summed and rounded, offset added, then the clamps).
#pragma once

#include <array>
#include <cmath>

#include "driver/board/video/colour_matrix.h"

namespace qn::test::colour {

// Non-linear RGB in 0..1.
struct Rgb {
    double r, g, b;
};

// Three samples in the matrix's order: (R, G, B) or (Y, Cb, Cr).
using Samples = std::array<double, 3>;
using Codes = std::array<int, 3>;

struct Weights {
    double kr, kb;
};
inline Weights PublishedWeights(ULONG format) {
    switch (format) {
        case ColourFormat::kBt601:
            return {0.299, 0.114};
        case ColourFormat::kBt709:
            return {0.2126, 0.0722};
        default:
            return {0.2627, 0.0593};
    }
}

inline bool IsRgb(ULONG format) {
    return format == ColourFormat::kRgb;
}

// 10-bit codes (not rounded) of a colour in a format and quantization range.
inline Samples Encode(const Rgb& c, ULONG format, ULONG range) {
    const bool limited = range == QuantizationRange::kLimited;
    const double lumaScale = limited ? 876.0 : 1023.0;
    const double lumaOffset = limited ? 64.0 : 0.0;
    if (IsRgb(format))
        return {lumaOffset + lumaScale * c.r, lumaOffset + lumaScale * c.g,
                lumaOffset + lumaScale * c.b};
    const Weights w = PublishedWeights(format);
    const double y = w.kr * c.r + (1.0 - w.kr - w.kb) * c.g + w.kb * c.b;
    const double pb = 0.5 * (c.b - y) / (1.0 - w.kb);
    const double pr = 0.5 * (c.r - y) / (1.0 - w.kr);
    const double chromaScale = limited ? 896.0 : 1023.0;
    return {lumaOffset + lumaScale * y, 512.0 + chromaScale * pb, 512.0 + chromaScale * pr};
}

// The colour that 10-bit codes stand for.
inline Rgb Decode(const Samples& s, ULONG format, ULONG range) {
    const bool limited = range == QuantizationRange::kLimited;
    const double lumaScale = limited ? 876.0 : 1023.0;
    const double lumaOffset = limited ? 64.0 : 0.0;
    if (IsRgb(format))
        return {(s[0] - lumaOffset) / lumaScale, (s[1] - lumaOffset) / lumaScale,
                (s[2] - lumaOffset) / lumaScale};
    const Weights w = PublishedWeights(format);
    const double chromaScale = limited ? 896.0 : 1023.0;
    const double y = (s[0] - lumaOffset) / lumaScale;
    const double pb = (s[1] - 512.0) / chromaScale;
    const double pr = (s[2] - 512.0) / chromaScale;
    const double r = y + 2.0 * (1.0 - w.kr) * pr;
    const double b = y + 2.0 * (1.0 - w.kb) * pb;
    const double g = (y - w.kr * r - w.kb * b) / (1.0 - w.kr - w.kb);
    return {r, g, b};
}

inline Codes Round(const Samples& s) {
    return {static_cast<int>(std::lround(s[0])), static_cast<int>(std::lround(s[1])),
            static_cast<int>(std::lround(s[2]))};
}

struct DecodedRow {
    int coefficient[3];
    int offset;
    int minimum;
    int maximum;
};

inline int Signed16(ULONG field) {
    return static_cast<int16_t>(static_cast<uint16_t>(field & 0xFFFF));
}

inline DecodedRow DecodeRow(const ColourMatrixWords& w, int k) {
    DecodedRow row;
    row.coefficient[0] = Signed16(w.words[3 * k]);
    row.coefficient[1] = Signed16(w.words[3 * k] >> 16);
    row.coefficient[2] = Signed16(w.words[3 * k + 1]);
    row.offset = Signed16(w.words[3 * k + 1] >> 16);
    row.minimum = static_cast<int>((w.words[3 * k + 2] >> 6) & 0x3FF);
    row.maximum = static_cast<int>(w.words[3 * k + 2] >> 22);
    return row;
}

// Hardware component k of a format in the matrix's order.
inline int MatrixComponent(ULONG format, int k) {
    static constexpr int kYcbcr[3] = {2, 0, 1};  // the hardware orders (Cr, Y, Cb)
    return IsRgb(format) ? k : kYcbcr[k];
}

// Applies the register image to input codes (matrix order of the input format) and gives the
// output codes (matrix order of the output format).
inline Codes Apply(const ColourMatrixWords& w, ULONG inputFormat, ULONG outputFormat,
                   const Codes& in) {
    int hardwareIn[3];
    for (int j = 0; j < 3; ++j)
        hardwareIn[j] = in[MatrixComponent(inputFormat, j)];
    Codes out{};
    for (int k = 0; k < 3; ++k) {
        const DecodedRow row = DecodeRow(w, k);
        long sum = 0;
        for (int j = 0; j < 3; ++j)
            sum += static_cast<long>(row.coefficient[j]) * hardwareIn[j];
        // Round to nearest: an arithmetic shift of the sum plus one half.
        int v = static_cast<int>((sum + 128) >> 8) + row.offset;
        v = v < row.minimum ? row.minimum : (v > row.maximum ? row.maximum : v);
        out[MatrixComponent(outputFormat, k)] = v;
    }
    return out;
}

}  // namespace qn::test::colour
