/*
 * Answers questions about a pixel format from constant tables searched by four-character code. One
 * table holds the depth, colour family and hardware code of each known format, a second adds the
 * plane arrangement of the planar ones, and the size and layout functions combine the two. Nothing
 * is cached or modified, so calls may come in any order. Failures are reported by value: 0 for a
 * size, false for a layout and a default for a hardware code.
 */
#include "driver/board/video/pixel_formats.h"

namespace {

constexpr UCHAR kDefaultCode = 0xA3;  // every code the hardware table does not name

struct KnownFormat {
    ULONG fourcc;
    // Averaged over all planes: NV12 has 8 bits of luma and 4 of chroma per pixel, hence 12. For
    // planar formats it therefore does not give the length of a line.
    UCHAR bits;
    bool rgb;
    UCHAR code;
};

// clang-format off
constexpr KnownFormat kKnownFormats[] = {
    {Fourcc::Y8,   8,  false, 0x00}, {Fourcc::Y800, 8,  false, 0x00}, {Fourcc::GREY, 8,  false, 0x00},
    {Fourcc::I420, 12, false, 0x40}, {Fourcc::IYUV, 12, false, 0x40}, {Fourcc::NV12, 12, false, 0x41},
    {Fourcc::NV21, 12, false, 0xC1}, {Fourcc::YV12, 12, false, 0xC0},
    {Fourcc::Y16,  16, false, 0x01}, {Fourcc::YUY2, 16, false, 0x25}, {Fourcc::YUYV, 16, false, 0x25},
    {Fourcc::YVYU, 16, false, 0xA5}, {Fourcc::UYVY, 16, false, 0x26}, {Fourcc::VYUY, 16, false, 0xA6},
    {Fourcc::I422, 16, false, 0x42},
    // YV16 keeps I422's code: its planes are swapped in memory, which the transfer program
    // expresses. NV61 interleaves V before U inside one line, which no program can reorder: the
    // output has to emit the pair swapped, as for NV21.
    {Fourcc::YV16, 16, false, 0x42}, {Fourcc::NV16, 16, false, 0x43}, {Fourcc::NV61, 16, false, 0xC3},
    {Fourcc::RGB5, 16, true,  0x20}, {Fourcc::BGR5, 16, true,  0xA0}, {Fourcc::RGB6, 16, true,  0x21},
    {Fourcc::BGR6, 16, true,  0xA1},
    {Fourcc::RGB,  24, true,  0x22}, {Fourcc::BGR,  24, true,  0xA2}, {Fourcc::v308, 24, false, 0x22},
    {Fourcc::IYU2, 24, false, 0xA2}, {Fourcc::P010, 24, false, 0x45}, {Fourcc::v210, 24, false, kDefaultCode},
    {Fourcc::v408, 32, false, kDefaultCode}, {Fourcc::v410, 32, false, 0xA9},
    {Fourcc::Y410, 32, false, 0xA8}, {Fourcc::AYUV, 32, false, 0x27},
    {Fourcc::UYVA, 32, false, kDefaultCode}, {Fourcc::VYUA, 32, false, 0x23},
    {Fourcc::RGBA, 32, true,  0x23}, {Fourcc::BGRA, 32, true,  kDefaultCode},
    {Fourcc::ARGB, 32, true,  0x24}, {Fourcc::ABGR, 32, true,  0xA4},
    {Fourcc::BG10, 32, true,  0xA8}, {Fourcc::RG10, 32, true,  0x28}, {Fourcc::P210, 32, false, 0x47},
};
// clang-format on

const KnownFormat* FindKnown(ULONG fourcc) {
    for (const KnownFormat& f : kKnownFormats) {
        if (f.fourcc == fourcc)
            return &f;
    }
    return nullptr;
}

enum class Planes : UCHAR { Three, Two };

struct PlanarFormat {
    ULONG fourcc;
    Planes planes;
    UCHAR verticalShift;  // 1 for 4:2:0, 0 for 4:2:2
    UCHAR sampleBytes;
    bool vBeforeU;  // the V plane lies before the U plane in memory (three-plane formats)
};

// A format listed here needs an entry in kKnownFormats as well, because DescribePlanarLayout takes
// the emission order from its hardware code. The last column is read for three-plane formats only.
constexpr PlanarFormat kPlanarFormats[] = {
    {Fourcc::I420, Planes::Three, 1, 1, false}, {Fourcc::IYUV, Planes::Three, 1, 1, false},
    {Fourcc::YV12, Planes::Three, 1, 1, true},  {Fourcc::I422, Planes::Three, 0, 1, false},
    {Fourcc::YV16, Planes::Three, 0, 1, true},  {Fourcc::NV12, Planes::Two, 1, 1, false},
    {Fourcc::NV21, Planes::Two, 1, 1, false},   {Fourcc::NV16, Planes::Two, 0, 1, false},
    {Fourcc::NV61, Planes::Two, 0, 1, false},   {Fourcc::P010, Planes::Two, 1, 2, false},
    {Fourcc::P210, Planes::Two, 0, 2, false},
};

const PlanarFormat* FindPlanar(ULONG fourcc) {
    for (const PlanarFormat& f : kPlanarFormats) {
        if (f.fourcc == fourcc)
            return &f;
    }
    return nullptr;
}

constexpr ULONGLONG kMaxUlong = 0xFFFFFFFFull;

// Turns a 64-bit size that exceeds 32 bits into 0, the failure value of MinimumStride and
// ImageSize.
ULONG Fit(ULONGLONG value) {
    return value > kMaxUlong ? 0 : static_cast<ULONG>(value);
}

// Bytes of one line of `width` pixels.
ULONGLONG LineBytes(ULONG fourcc, ULONG width) {
    // For a planar format this is the luma line alone: 1920 pixels take 1920 bytes in NV12 and
    // 3840 in P010.
    if (const PlanarFormat* planar = FindPlanar(fourcc))
        return ULONGLONG{width} * planar->sampleBytes;
    // v210 lines come in blocks of 48 pixels in 128 bytes, and a started block counts whole: 1280
    // pixels need 27 blocks, or 3456 bytes.
    if (fourcc == Fourcc::v210)
        return (ULONGLONG{width} + 47) / 48 * 128;
    return ULONGLONG{width} * BitsPerPixel(fourcc) / 8;
}

}  // namespace

// The array length is fixed by the header's constant, so a removed entry without a matching change
// there would leave a zeroed one at the end. The two entries with code 0 cannot be looked up in
// kKnownFormats; their depth has to be read from the entry itself.
const CatalogueFormat FormatCatalogue[kFormatCatalogueSize] = {
    {Fourcc::YUY2, KsFourccSubtype(Fourcc::YUY2), 16, 2, 1, 0},
    {Fourcc::YUYV, KsFourccSubtype(Fourcc::YUYV), 16, 2, 1, 0},
    {Fourcc::UYVY, KsFourccSubtype(Fourcc::UYVY), 16, 2, 1, 0},
    {Fourcc::NV12, KsFourccSubtype(Fourcc::NV12), 12, 2, 2, 0},
    {Fourcc::I420, KsFourccSubtype(Fourcc::I420), 12, 2, 2, 0},
    {Fourcc::YV12, KsFourccSubtype(Fourcc::YV12), 12, 2, 2, 0},
    {Fourcc::v308, KsFourccSubtype(Fourcc::v308), 24, 1, 1, 0},
    {Fourcc::IYU2, KsFourccSubtype(Fourcc::IYU2), 24, 1, 1, 0},
    {Fourcc::v408, KsFourccSubtype(Fourcc::v408), 32, 1, 1, 0},
    {Fourcc::v410, KsFourccSubtype(Fourcc::v410), 32, 1, 1, 0},
    {Fourcc::Y410, KsFourccSubtype(Fourcc::Y410), 32, 1, 1, 0},
    {0, MEDIASUBTYPE_RGB24, 24, 1, 1, 0},
    {0, MEDIASUBTYPE_RGB32, 32, 1, 1, 0},
    {Fourcc::I422, KsFourccSubtype(Fourcc::I422), 16, 2, 1, kExtendedFormatsFirmware},
    {Fourcc::YV16, KsFourccSubtype(Fourcc::YV16), 16, 2, 1, kExtendedFormatsFirmware},
    {Fourcc::NV16, KsFourccSubtype(Fourcc::NV16), 16, 2, 1, kExtendedFormatsFirmware},
    {Fourcc::NV61, KsFourccSubtype(Fourcc::NV61), 16, 2, 1, kExtendedFormatsFirmware},
    {Fourcc::P010, KsFourccSubtype(Fourcc::P010), 24, 2, 2, kExtendedFormatsFirmware},
    {Fourcc::P210, KsFourccSubtype(Fourcc::P210), 32, 2, 1, kExtendedFormatsFirmware},
};

ULONG BitsPerPixel(ULONG fourcc) {
    const KnownFormat* f = FindKnown(fourcc);
    return f != nullptr ? f->bits : 0;
}

// Code 0, which the catalogue's RGB24 and RGB32 entries carry, is not in the table and gives
// false; those have to be recognised by subtype.
bool IsRgbFormat(ULONG fourcc) {
    const KnownFormat* f = FindKnown(fourcc);
    return f != nullptr && f->rgb;
}

bool IsPlanarFormat(ULONG fourcc) {
    return FindPlanar(fourcc) != nullptr;
}

// An unknown code gets the same value as the known formats listed with kDefaultCode, so the result
// cannot be used to tell whether a format is supported.
UCHAR HardwareFormatCode(ULONG fourcc) {
    const KnownFormat* f = FindKnown(fourcc);
    return f != nullptr ? f->code : kDefaultCode;
}

ULONG MinimumStride(ULONG fourcc, ULONG width, ULONG alignment) {
    // Zero needs its own test: 0 & (0 - 1) is 0 and would pass as a power of two.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return 0;
    const ULONGLONG line = LineBytes(fourcc, width);
    // The mask is widened to 64 bits before it is inverted; a 32-bit mask would clear the upper
    // half and hide an overflow from Fit. A YUY2 line of 1366 pixels is 2732 bytes, and 2752 with
    // an alignment of 64.
    return Fit((line + alignment - 1) & ~ULONGLONG{alignment - 1});
}

ULONG ImageSize(ULONG fourcc, ULONG width, ULONG height, ULONG stride) {
    const ULONGLONG h = height, s = stride;
    const PlanarFormat* planar = FindPlanar(fourcc);
    if (planar == nullptr)
        return s >= LineBytes(fourcc, width) ? Fit(h * s) : 0;
    // Each line of every plane must hold its samples: the luma line is the widest.
    if (s < LineBytes(fourcc, width))
        return 0;
    // Half the stride must be a whole number of bytes for three-plane chroma lines, and a line of
    // two-byte samples must hold whole four-byte U,V pairs.
    const ULONG strideMultiple = planar->sampleBytes == 2 ? 4 : 2;
    if (stride % strideMultiple != 0)
        return 0;
    if (planar->verticalShift == 1) {
        if (height % 2 != 0)
            return 0;
        // Chroma adds half the luma bytes: NV12 at 1920x1080 with a stride of 1920 takes 3110400
        // bytes. In 4:2:2 it adds as many bytes as the luma.
        return Fit(h * s * 3 / 2);
    }
    return Fit(h * s * 2);
}

bool DescribePlanarLayout(ULONG fourcc, ULONG stride, ULONG height, PlanarLayout* layout) {
    const PlanarFormat* planar = FindPlanar(fourcc);
    if (planar == nullptr || layout == nullptr)
        return false;
    const ULONGLONG lumaBytes = ULONGLONG{stride} * height;
    const UCHAR vs = planar->verticalShift;
    const ULONG chromaLines = vs == 1 ? (height + 1) / 2 : height;
    layout->planes[0] = {0, stride, planar->sampleBytes, 0, 0};
    if (planar->planes == Planes::Two) {
        layout->planeCount = 2;
        layout->planes[1] = {lumaBytes, stride, static_cast<UCHAR>(2 * planar->sampleBytes), 1, vs};
        return true;
    }
    layout->planeCount = 3;
    const ULONG chromaStride = stride / 2;
    const PlaneLayout first = {lumaBytes, chromaStride, planar->sampleBytes, 1, vs};
    const PlaneLayout second = {lumaBytes + ULONGLONG{chromaStride} * chromaLines, chromaStride,
                                planar->sampleBytes, 1, vs};
    // The output emits U first unless the code says the components are swapped.
    const bool emitsVFirst = (HardwareFormatCode(fourcc) & kHardwareCodeSwapped) != 0;
    // The planes are listed in emission order, so they swap places when memory order differs. YV12
    // stores V first and its code 0xC0 has the swapped bit, so the order stays; YV16 also stores V
    // first but its code 0x42 lacks the bit, so the second plane, U, is listed first.
    const bool inMemoryOrder = emitsVFirst == planar->vBeforeU;
    layout->planes[1] = inMemoryOrder ? first : second;
    layout->planes[2] = inMemoryOrder ? second : first;
    return true;
}
