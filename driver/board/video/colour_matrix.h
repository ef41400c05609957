// The colour matrix of a processing output: converts the captured picture from the input's
// colour format and quantization range to the output's, applies the picture adjustments
// (brightness, contrast, saturation, hue) on the way, and clamps each output component. It is
// computed in floating point as a product of 4x4 affine matrices and written to the output's
// nine matrix registers in fixed point.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

// Colour format codes of the input status records.
namespace ColourFormat {
inline constexpr ULONG kRgb = 1;
inline constexpr ULONG kBt601 = 2;
inline constexpr ULONG kBt709 = 3;
inline constexpr ULONG kBt2020 = 4;
inline constexpr ULONG kBt2020ConstantLuminance = 5;
}  // namespace ColourFormat

// Quantization range codes.
namespace QuantizationRange {
inline constexpr ULONG kFull = 1;
inline constexpr ULONG kLimited = 2;
}  // namespace QuantizationRange

// Output clamp (saturation) range codes.
namespace ClampRange {
inline constexpr ULONG kFull = 1;
inline constexpr ULONG kLimited = 2;
inline constexpr ULONG kExtended = 3;
}  // namespace ClampRange

struct ColourMatrixRequest {
    ULONG inputFormat = ColourFormat::kRgb;
    ULONG inputRange = QuantizationRange::kFull;
    ULONG outputFormat = ColourFormat::kRgb;
    ULONG outputRange = QuantizationRange::kFull;
    ULONG clampRange = ClampRange::kFull;
    LONG contrast = 0;    // percent, -100..100 (0 unchanged)
    LONG brightness = 0;  // 10-bit codes added to luma (or to every RGB component)
    LONG saturation = 0;  // percent, -100..100
    LONG hue = 0;         // degrees
    // The input's colour-conversion words: the raw samples are pre-scaled as
    // word1 * sample + (signed) word2 before anything else.
    USHORT conversionWord1 = 1;
    USHORT conversionWord2 = 0;
};

// The register image, written to output registers 212..244. For hardware row k: word 3k holds
// coefficients (k,0) and (k,1), word 3k+1 coefficient (k,2) and the row's offset (all signed
// 16-bit, coefficients in units of 1/256), word 3k+2 the row's minimum and maximum shifted left
// by 6. Hardware rows and columns are (R, G, B) for RGB and (Cr, Y, Cb) for YCbCr.
struct ColourMatrixWords {
    ULONG words[9];
};

inline constexpr ULONG kColourMatrixWordCount = 9;
inline constexpr LONG kColourCoefficientOne = 256;

// Fails with STATUS_INVALID_PARAMETER for a format, range or clamp code outside the tables (the
// words are then left untouched).
NTSTATUS BuildColourMatrix(const ColourMatrixRequest& request, ColourMatrixWords* words);

// Sine and cosine of a whole number of degrees (any sign), from the quarter-wave table.
double SineOfDegrees(LONG degrees);
double CosineOfDegrees(LONG degrees);
