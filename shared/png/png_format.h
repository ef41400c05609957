// What a PNG header and its PLTE and tRNS chunks say about the picture, and the layout of its
// filtered rows.
#pragma once

#include "platform/kernel/types.h"

namespace qn::png {

enum PngColourType : UCHAR {
    kGrey = 0,
    kRgb = 2,
    kPalette = 3,
    kGreyAlpha = 4,
    kRgba = 6,
};

struct PngFormat {
    ULONG width;
    ULONG height;
    UCHAR bitDepth;
    UCHAR colourType;
    bool interlaced;
    ULONG bitsPerPixel;
    // Distance in bytes between a byte and the same byte of the pixel to its left, for filtering
    // (at least 1, also for pixels smaller than a byte).
    ULONG filterStride;

    UCHAR palette[256][4];  // R, G, B, A
    ULONG paletteSize;
    bool hasKey;
    USHORT key[3];  // grey, or R, G, B, at the picture's bit depth
};

// One pass of the picture: the whole picture when it is not interlaced, else one of the seven
// Adam7 passes. A pass whose width or height is 0 has no rows at all in the image data.
struct PngPass {
    ULONG firstColumn;
    ULONG firstRow;
    ULONG columnStep;
    ULONG rowStep;
    ULONG width;
    ULONG height;
};

inline constexpr ULONG kAdam7Passes = 7;

inline PngPass MakePass(const PngFormat& format, ULONG index) {
    constexpr UCHAR kFirstColumn[kAdam7Passes] = {0, 4, 0, 2, 0, 1, 0};
    constexpr UCHAR kFirstRow[kAdam7Passes] = {0, 0, 4, 0, 2, 0, 1};
    constexpr UCHAR kColumnStep[kAdam7Passes] = {8, 8, 4, 4, 2, 2, 1};
    constexpr UCHAR kRowStep[kAdam7Passes] = {8, 8, 8, 4, 4, 2, 2};
    if (!format.interlaced)
        return {0, 0, 1, 1, format.width, format.height};
    PngPass pass{kFirstColumn[index], kFirstRow[index], kColumnStep[index], kRowStep[index], 0, 0};
    if (format.width > pass.firstColumn) {
        pass.width = (format.width - pass.firstColumn + pass.columnStep - 1) / pass.columnStep;
    }
    if (format.height > pass.firstRow) {
        pass.height = (format.height - pass.firstRow + pass.rowStep - 1) / pass.rowStep;
    }
    return pass;
}

inline ULONG PassCount(const PngFormat& format) {
    return format.interlaced ? kAdam7Passes : 1;
}

// Bytes of one row of `pixels` pixels, without the filter byte. Width below 2^31 and at most 64
// bits a pixel keep this below 2^38.
inline ULONGLONG PackedRowBytes(ULONG pixels, ULONG bitsPerPixel) {
    return (ULONGLONG{pixels} * bitsPerPixel + 7) / 8;
}

}  // namespace qn::png
