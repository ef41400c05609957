/*
 * Loads a stream's OSD picture into host memory and works out which rectangles of it need
 * blending. Load builds a device path from the settings, reads and decodes the file, checks the
 * size, and only then fills the members, so an early return leaves the object empty.
 * FindOpaqueRectangles scans the alpha bytes under three ways of cutting the picture and keeps the
 * cheapest. The pixels have one owner: TakeFrom moves them between objects and Release frees them.
 */
#include "driver/streaming/pictures/osd_picture.h"

#include "driver/core/support/pool_tags.h"
#include "driver/streaming/pictures/board_picture_file.h"
#include "platform/kernel/pool.h"
#include "shared/png/png_decoder.h"

namespace {

struct Region {
    ULONG left, top, right, bottom;
};

// The box of the visible pixels inside `region`; false when it has none.
bool BoxOf(const UCHAR* pixels, ULONG pitch, const Region& region, OverlayRectangle* box) {
    bool found = false;
    // The box starts inside out, with each edge at the opposite side of the region, so the first
    // visible pixel sets all four. A lone pixel at x = 5, y = 7 gives left 5, top 7, right 6,
    // bottom 8.
    ULONG left = region.right, top = region.bottom, right = region.left, bottom = region.top;
    for (ULONG y = region.top; y < region.bottom; ++y) {
        const UCHAR* row = pixels + static_cast<ULONG64>(y) * pitch;
        for (ULONG x = region.left; x < region.right; ++x) {
            if (row[4 * static_cast<ULONG64>(x) + 3] == 0)
                continue;
            found = true;
            left = x < left ? x : left;
            right = x + 1 > right ? x + 1 : right;
            top = y < top ? y : top;
            // Rows are visited downwards, so the latest visible row is also the lowest and needs
            // no comparison.
            bottom = y + 1;
        }
    }
    if (found)
        *box = {left, top, right, bottom};
    return found;
}

// The boxes of four regions, in region order, and the sum of their areas.
struct Partition {
    OpaqueRectangles boxes;
    ULONG64 area = 0;
};

// Regions without a visible pixel add neither box nor area, so the boxes stay packed from index 0
// and the count may be below four.
Partition Measure(const UCHAR* pixels, ULONG pitch, const Region (&regions)[4]) {
    Partition p;
    for (const Region& region : regions) {
        OverlayRectangle box{};
        if (!BoxOf(pixels, pitch, region, &box))
            continue;
        p.boxes.rectangles[p.boxes.count++] = box;
        p.area += static_cast<ULONG64>(box.right - box.left) * (box.bottom - box.top);
    }
    return p;
}

}  // namespace

OpaqueRectangles FindOpaqueRectangles(const UCHAR* pixels, ULONG width, ULONG height, ULONG pitch) {
    if (pixels == nullptr || width == 0 || height == 0 || static_cast<ULONG64>(width) * 4 > pitch)
        return {};
    // The last region of each cut runs to the picture's edge and takes the division's remainder:
    // width 178 gives strips of 44, 44, 44 and 46.
    const ULONG w2 = width / 2, h2 = height / 2, c = width / 4, d = height / 4;
    const Region quadrants[4] = {
        {0, 0, w2, h2}, {w2, 0, width, h2}, {0, h2, w2, height}, {w2, h2, width, height}};
    const Region columns[4] = {{0, 0, c, height},
                               {c, 0, 2 * c, height},
                               {2 * c, 0, 3 * c, height},
                               {3 * c, 0, width, height}};
    const Region rows[4] = {{0, 0, width, d},
                            {0, d, width, 2 * d},
                            {0, 2 * d, width, 3 * d},
                            {0, 3 * d, width, height}};
    Partition best = Measure(pixels, pitch, quadrants);
    // The quadrants cover the whole picture, so no box here means no visible pixel, and the other
    // cuts need no scan.
    if (best.boxes.count == 0)
        return {};
    const Partition vertical = Measure(pixels, pitch, columns);
    // In a 400 x 400 picture with visible pixels only at (10, 10) and (150, 10), one quadrant
    // holds both in a box of area 141, while two strips hold them in boxes of area 1 each, so the
    // strips win with 2.
    if (vertical.area < best.area)
        best = vertical;
    const Partition horizontal = Measure(pixels, pitch, rows);
    if (horizontal.area < best.area)
        best = horizontal;
    return best.boxes;
}

NTSTATUS OsdPicture::Load(const OsdSettings& settings) {
    Release();
    // "\DosDevices\" and at most kOsdPathCharactersUsed characters of the settings' path. The
    // record is byte-packed: its characters are read as bytes.
    static constexpr char16_t kPrefix[] = u"\\DosDevices\\";
    constexpr ULONG kPrefixLength = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
    // Zero-filled with one element to spare, so the path stays terminated even when all 248
    // characters are copied.
    char16_t path[kPrefixLength + kOsdPathCharactersUsed + 1] = {};
    for (ULONG i = 0; i < kPrefixLength; ++i)
        path[i] = kPrefix[i];
    const auto* source = reinterpret_cast<const UCHAR*>(&settings) + offsetof(OsdSettings, path);
    ULONG length = 0;
    while (length < kOsdPathCharactersUsed && length < kOsdPathCharacters) {
        // Joins two bytes, low byte first, because the packed record may leave the path misaligned
        // for 16-bit reads.
        const char16_t ch = static_cast<char16_t>(source[2 * length] | source[2 * length + 1] << 8);
        if (ch == 0)
            break;
        path[kPrefixLength + length++] = ch;
    }
    if (length == 0)
        return STATUS_INVALID_PARAMETER;

    UCHAR* file = nullptr;
    ULONG fileLength = 0;
    // The file is the caller's choice: it is read with the caller's rights, never the driver's.
    NTSTATUS status = ReadPictureFile(path, &file, &fileLength, true);
    // Memory shortage keeps its own status; other read failures, such as a missing, empty or
    // oversized file, become STATUS_INVALID_PARAMETER.
    if (status == STATUS_INSUFFICIENT_RESOURCES)
        return status;
    if (!NT_SUCCESS(status))
        return STATUS_INVALID_PARAMETER;
    UCHAR* pixels = nullptr;
    ULONG width = 0, height = 0;
    status = qn::png::DecodePng(file, fileLength, true, &pixels, &width, &height,
                                {kPictureSideLimit, kPictureSideLimit});
    ExFreePoolWithTag(file, kDriverPoolTag);
    if (status == STATUS_INSUFFICIENT_RESOURCES)
        return status;
    if (!NT_SUCCESS(status) || pixels == nullptr)
        return STATUS_INVALID_IMAGE_FORMAT;
    const ULONG used = width - width % 4;
    if (used < kOsdMinimumWidth || height < kOsdMinimumHeight) {
        qn::png::FreePngPixels(pixels);
        return STATUS_INVALID_PARAMETER;
    }
    pixels_ = pixels;
    widthUsed_ = used;
    height_ = height;
    // The pitch keeps the decoded width, not the rounded one: 179 pixels give rows of 716 bytes,
    // of which 176 pixels are used.
    pitch_ = width * 4;
    visible_ = FindOpaqueRectangles(pixels_, widthUsed_, height_, pitch_);
    // The swap leaves the alpha byte alone, so the boxes measured before it still hold. It covers
    // the full decoded width, unused columns included.
    SwapRedAndBlue(pixels_, static_cast<ULONG64>(width) * height);
    return STATUS_SUCCESS;
}

void OsdPicture::Release() {
    if (pixels_ != nullptr)
        qn::png::FreePngPixels(pixels_);
    pixels_ = nullptr;
    widthUsed_ = height_ = pitch_ = 0;
    visible_ = {};
}

void OsdPicture::TakeFrom(OsdPicture& other) {
    // Without this check, Release would free the very pixels about to be taken.
    if (&other == this)
        return;
    Release();
    pixels_ = other.pixels_;
    widthUsed_ = other.widthUsed_;
    height_ = other.height_;
    pitch_ = other.pitch_;
    visible_ = other.visible_;
    other.pixels_ = nullptr;
    other.widthUsed_ = other.height_ = other.pitch_ = 0;
    other.visible_ = {};
}
