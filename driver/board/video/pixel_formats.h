// The pixel formats the driver knows: the catalogue its capture pins offer, and the facts every
// part that describes, sizes or fills a picture asks of a format (bits per pixel, RGB or YUV,
// planes, line and picture sizes, the code the processing outputs are programmed with). Formats
// are named by their four-character code, first character in the lowest byte; the catalogue's
// RGB entries without a code carry 0 and are told apart by their media subtype.
#pragma once

#include "platform/kernel/types.h"
#include "platform/ks/guid.h"
#include "platform/ks/media_video.h"

namespace Fourcc {
inline constexpr ULONG Y8 = KsFourcc('Y', '8', ' ', ' ');
inline constexpr ULONG Y800 = KsFourcc('Y', '8', '0', '0');
inline constexpr ULONG GREY = KsFourcc('G', 'R', 'E', 'Y');
inline constexpr ULONG Y16 = KsFourcc('Y', '1', '6', ' ');
inline constexpr ULONG I420 = KsFourcc('I', '4', '2', '0');
inline constexpr ULONG IYUV = KsFourcc('I', 'Y', 'U', 'V');
inline constexpr ULONG NV12 = KsFourcc('N', 'V', '1', '2');
inline constexpr ULONG NV21 = KsFourcc('N', 'V', '2', '1');
inline constexpr ULONG YV12 = KsFourcc('Y', 'V', '1', '2');
inline constexpr ULONG YUY2 = KsFourcc('Y', 'U', 'Y', '2');
inline constexpr ULONG YUYV = KsFourcc('Y', 'U', 'Y', 'V');
inline constexpr ULONG YVYU = KsFourcc('Y', 'V', 'Y', 'U');
inline constexpr ULONG UYVY = KsFourcc('U', 'Y', 'V', 'Y');
inline constexpr ULONG VYUY = KsFourcc('V', 'Y', 'U', 'Y');
inline constexpr ULONG I422 = KsFourcc('I', '4', '2', '2');
inline constexpr ULONG YV16 = KsFourcc('Y', 'V', '1', '6');
inline constexpr ULONG NV16 = KsFourcc('N', 'V', '1', '6');
inline constexpr ULONG NV61 = KsFourcc('N', 'V', '6', '1');
inline constexpr ULONG RGB5 = KsFourcc('R', 'G', 'B', '5');
inline constexpr ULONG BGR5 = KsFourcc('B', 'G', 'R', '5');
inline constexpr ULONG RGB6 = KsFourcc('R', 'G', 'B', '6');
inline constexpr ULONG BGR6 = KsFourcc('B', 'G', 'R', '6');
inline constexpr ULONG RGB = KsFourcc('R', 'G', 'B', ' ');
inline constexpr ULONG BGR = KsFourcc('B', 'G', 'R', ' ');
inline constexpr ULONG v308 = KsFourcc('v', '3', '0', '8');
inline constexpr ULONG IYU2 = KsFourcc('I', 'Y', 'U', '2');
inline constexpr ULONG P010 = KsFourcc('P', '0', '1', '0');
inline constexpr ULONG v210 = KsFourcc('v', '2', '1', '0');
inline constexpr ULONG v408 = KsFourcc('v', '4', '0', '8');
inline constexpr ULONG v410 = KsFourcc('v', '4', '1', '0');
inline constexpr ULONG Y410 = KsFourcc('Y', '4', '1', '0');
inline constexpr ULONG AYUV = KsFourcc('A', 'Y', 'U', 'V');
inline constexpr ULONG UYVA = KsFourcc('U', 'Y', 'V', 'A');
inline constexpr ULONG VYUA = KsFourcc('V', 'Y', 'U', 'A');
inline constexpr ULONG RGBA = KsFourcc('R', 'G', 'B', 'A');
inline constexpr ULONG BGRA = KsFourcc('B', 'G', 'R', 'A');
inline constexpr ULONG ARGB = KsFourcc('A', 'R', 'G', 'B');
inline constexpr ULONG ABGR = KsFourcc('A', 'B', 'G', 'R');
inline constexpr ULONG BG10 = KsFourcc('B', 'G', '1', '0');
inline constexpr ULONG RG10 = KsFourcc('R', 'G', '1', '0');
inline constexpr ULONG P210 = KsFourcc('P', '2', '1', '0');
}  // namespace Fourcc

// One format the capture pins offer.
struct CatalogueFormat {
    ULONG fourcc;  // 0 for the RGB formats without a code
    GUID subtype;
    ULONG bitsPerPixel;
    UCHAR chromaSubsamplingX;
    UCHAR chromaSubsamplingY;
    ULONG minimumFirmware;  // offered only from this firmware version word on (0: always)
};

// The firmware version word from which the extended formats are offered.
inline constexpr ULONG kExtendedFormatsFirmware = 0x1001B;
inline constexpr ULONG kFormatCatalogueSize = 19;
// In the order the pins advertise them.
extern const CatalogueFormat FormatCatalogue[kFormatCatalogueSize];

// 0, 8, 12, 16, 24 or 32; 0 for a code the driver does not know.
ULONG BitsPerPixel(ULONG fourcc);
bool IsRgbFormat(ULONG fourcc);
bool IsPlanarFormat(ULONG fourcc);

// The shortest line of the format in bytes, rounded up to `alignment` (a power of two). 0 when
// the alignment is not a power of two or the line does not fit 32 bits.
ULONG MinimumStride(ULONG fourcc, ULONG width, ULONG alignment);
// The bytes of a picture, or 0 when the stride cannot hold a line of the format, breaks the
// format's alignment rules, or the size does not fit 32 bits.
ULONG ImageSize(ULONG fourcc, ULONG width, ULONG height, ULONG stride);

// The code a processing output is programmed with: bit 7 swapped component order (R and B, or U
// and V), bit 6 planar, bit 5 packed colour layout.
inline constexpr UCHAR kHardwareCodeSwapped = 0x80;
UCHAR HardwareFormatCode(ULONG fourcc);

// Where the planes of a planar format lie for a given stride and height, in the order in which a
// processing output emits them: luma, then the chroma plane of the component the output emits
// first (U, or V when the format's hardware code has the swapped bit), then the other one.
struct PlaneLayout {
    ULONGLONG offset;       // of the plane's first line from the start of the picture
    ULONG stride;           // bytes from one line of the plane to the next
    UCHAR unitBytes;        // bytes of one horizontal unit (a sample, or an interleaved U,V pair)
    UCHAR horizontalShift;  // 1: one unit for every two pixels (rounded up)
    UCHAR verticalShift;    // 1: one line for every two picture lines (rounded up)
};
struct PlanarLayout {
    ULONG planeCount;  // 2 or 3
    PlaneLayout planes[3];
};
// False for a format that is not planar.
bool DescribePlanarLayout(ULONG fourcc, ULONG stride, ULONG height, PlanarLayout* layout);
