/*
 * Copies a picture into a rectangle of a larger one by describing each plane as a span of lines
 * and bytes, checking the spans against both buffers, and only then moving data. Planar formats
 * take their spans from DescribePlanarLayout; other formats form one packed span. The scratch
 * helpers give the stride and size of the intermediate picture, and that same stride has to come
 * back as sourceStride.
 */
#include "driver/streaming/engine/plane_copy.h"

#include <cstring>

#include "driver/board/video/pixel_formats.h"

namespace {

// One plane's lines: `lines` lines of `bytes` bytes from the source into the destination area
// starting at line `firstLine`, byte `offset` of each line.
struct PlaneSpan {
    ULONGLONG sourceOffset;
    ULONG sourceStride;
    ULONGLONG destinationOffset;  // of the plane's first line
    ULONG destinationStride;
    ULONG firstLine;
    ULONG lines;
    ULONG columnOffset;
    ULONG bytes;
};

// Measures to the end of the last line's bytes, not to a full last stride, so a buffer without
// padding after its final line still fits.
bool Fits(const PlaneCopy& c, const PlaneSpan& p) {
    if (p.lines == 0)
        return true;
    const ULONGLONG lastSource =
        p.sourceOffset + ULONGLONG{p.sourceStride} * (p.lines - 1) + p.bytes;
    const ULONGLONG lastDestination = p.destinationOffset +
                                      ULONGLONG{p.destinationStride} * (p.firstLine + p.lines - 1) +
                                      p.columnOffset + p.bytes;
    return lastSource <= c.sourceLength && lastDestination <= c.destinationLength;
}

void Copy(const PlaneCopy& c, const PlaneSpan& p) {
    for (ULONG j = 0; j < p.lines; ++j) {
        const ULONG line = p.firstLine + (c.bottomUp ? p.lines - 1 - j : j);
        std::memcpy(c.destination + p.destinationOffset + ULONGLONG{p.destinationStride} * line +
                        p.columnOffset,
                    c.source + p.sourceOffset + ULONGLONG{p.sourceStride} * j, p.bytes);
    }
}

}  // namespace

ULONG PackedLineBytes(ULONG fourcc, ULONG bitCount, ULONG width) {
    if (fourcc == 0) {
        const ULONGLONG bytes = ULONGLONG{width} * bitCount / 8;
        return bytes > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(bytes);
    }
    return MinimumStride(fourcc, width, 1);
}

ULONG ScratchStride(ULONG fourcc, ULONG bitCount, ULONG width) {
    if (fourcc != 0)
        return MinimumStride(fourcc, width, 8);
    // Rounds up to a multiple of 8: 101 pixels of 24 bits are 303 bytes and give a stride of 304.
    const ULONGLONG bytes = (ULONGLONG{width} * bitCount / 8 + 7) & ~7ull;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(bytes);
}

ULONG ScratchSize(ULONG fourcc, ULONG bitCount, ULONG width, ULONG height, ULONG stride) {
    if (fourcc != 0)
        return ImageSize(fourcc, width, height, stride);
    const ULONGLONG bytes = ULONGLONG{stride} * height;
    // A stride of 0, which ScratchStride returns on overflow, also ends as size 0 here.
    if (stride < PackedLineBytes(0, bitCount, width) || bytes > 0xFFFFFFFFull)
        return 0;
    return static_cast<ULONG>(bytes);
}

NTSTATUS CopyPlanes(const PlaneCopy& c) {
    const PixelRect& r = c.rect;
    if (c.source == nullptr || c.destination == nullptr || r.left >= r.right || r.top >= r.bottom ||
        r.bottom > c.pictureHeight)
        return STATUS_INVALID_PARAMETER;
    PlaneSpan spans[3];
    ULONG count = 0;
    PlanarLayout source, destination;
    // The source holds just the rectangle and the destination the whole picture, so each layout is
    // built from its own stride and height.
    if (DescribePlanarLayout(c.fourcc, c.sourceStride, r.Height(), &source)) {
        if (!DescribePlanarLayout(c.fourcc, c.destinationStride, c.pictureHeight, &destination))
            return STATUS_INVALID_PARAMETER;
        for (ULONG i = 0; i < source.planeCount; ++i) {
            const PlaneLayout& s = source.planes[i];
            const PlaneLayout& d = destination.planes[i];
            const ULONG units = s.horizontalShift ? (r.Width() + 1) / 2 : r.Width();
            // A rectangle's chroma starts at the chroma line and column of its start.
            const ULONG firstLine = s.verticalShift ? r.top / 2 : r.top;
            const ULONG lastLine = s.verticalShift ? (r.bottom - 1) / 2 : r.bottom - 1;
            const ULONG firstUnit = s.horizontalShift ? r.left / 2 : r.left;
            spans[count++] = {s.offset,
                              s.stride,
                              d.offset,
                              d.stride,
                              firstLine,
                              lastLine - firstLine + 1,
                              firstUnit * s.unitBytes,
                              units * s.unitBytes};
        }
    } else {
        const ULONG bytes = PackedLineBytes(c.fourcc, c.bitCount, r.Width());
        const ULONG offset = PackedLineBytes(c.fourcc, c.bitCount, r.left);
        // PackedLineBytes returns 0 on failure, but column 0 also gives 0, so a zero offset is an
        // error only when left is not 0.
        if (bytes == 0 || (r.left != 0 && offset == 0))
            return STATUS_INVALID_PARAMETER;
        spans[count++] = {0,     c.sourceStride, 0,      c.destinationStride,
                          r.top, r.Height(),     offset, bytes};
    }
    for (ULONG i = 0; i < count; ++i) {
        // A span wider than the source stride would run into the next line. This loop stays
        // separate from the copy so that a chroma plane that fails leaves the luma unwritten too.
        if (spans[i].bytes > spans[i].sourceStride || !Fits(c, spans[i]))
            return STATUS_INVALID_PARAMETER;
    }
    for (ULONG i = 0; i < count; ++i)
        Copy(c, spans[i]);
    return STATUS_SUCCESS;
}
