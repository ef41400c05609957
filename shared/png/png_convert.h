// Conversion of rebuilt rows to R, G, B, A and placement of interlaced pixels.
#pragma once

#include "platform/kernel/types.h"
#include "shared/png/png_format.h"

namespace qn::png {

// Converts `count` pixels of a row in the picture's own sample format into 4 bytes each.
// Returns false when a palette index is at or beyond the size of the palette.
bool ConvertRowToRgba(const PngFormat& format, const UCHAR* row, ULONG count, UCHAR* rgba);

// Puts `count` pixels of `bitsPerPixel` bits, packed in `row`, into the packed row `target` at
// columns firstColumn, firstColumn + columnStep, ... Pixels below 8 bits are copied bit by bit.
void ScatterPixels(const UCHAR* row, ULONG count, ULONG bitsPerPixel, UCHAR* target,
                   ULONG firstColumn, ULONG columnStep);

}  // namespace qn::png
