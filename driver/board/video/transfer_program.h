// Frame transfer programs: the descriptor lists a transfer engine follows to write the lines a
// processing output produces into a host buffer. A program says, plane line by plane line, which
// bus address ranges receive the next bytes of the stream, where each group of lines ends (a
// packed line, or the luma lines and chroma lines a planar format emits together) and after
// which groups the engine interrupts.
//
// The stream a processing output emits for a picture (or for a rectangle of it) is a sequence of
// groups: one line for packed formats; for planar formats one luma line (4:2:2) or two (4:2:0,
// one for the last group of an odd height), then one line of each chroma plane in the order of
// DescribePlanarLayout. Rectangles count their chroma lines and columns from the rectangle's own
// first line and column, so the chroma of a rectangle that starts on an odd line or column lands
// in the destination's chroma line and column of that start (rounded down).
//
// Building allocates nothing. It walks the destination once to place the planes and then once
// more along the lines; a bottom-up picture walks its lines backwards, each element passed once.
#pragma once

#include <bit>

#include "platform/kernel/dma.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/ks/media_video.h"
#include "platform/ks/stream.h"

static_assert(std::endian::native == std::endian::little, "descriptors are little-endian");

// 16 bytes, as the engine reads it from host memory.
struct TransferDescriptor {
    ULONG addressLow;
    ULONG addressHigh;
    ULONG tag;      // bits 30..0 the line tag of the group; bit 31 on the last descriptor
    ULONG control;  // bits 26..0 byte count, then the flags below
};
static_assert(sizeof(TransferDescriptor) == 16);

inline constexpr ULONG kDescriptorByteCountMask = 0x07FFFFFF;
inline constexpr ULONG kDescriptorInterrupt = 1u << 28;
inline constexpr ULONG kDescriptorFirstOfLine = 1u << 29;
inline constexpr ULONG kDescriptorEndOfGroup = 1u << 30;
inline constexpr ULONG kDescriptorTagFinal = 1u << 31;
inline constexpr ULONG kDescriptorTagMask = 0x7FFFFFFF;

// Descriptors a program buffer holds (a 256 KiB common buffer).
inline constexpr ULONG kTransferProgramCapacity = 16384;

// One engine's program: the descriptor array in common-buffer memory and its bus address.
struct TransferProgram {
    TransferDescriptor* descriptors = nullptr;
    PHYSICAL_ADDRESS busAddress{};
    ULONG capacity = 0;
    ULONG length = 0;  // descriptors of the current program; 0 when there is none
};

// What to transfer and where it goes in the destination.
struct TransferPicture {
    ULONG fourcc = 0;        // 0 for the RGB formats without a code
    ULONG width = 0;         // pixels
    ULONG height = 0;        // lines
    ULONG stride = 0;        // bytes from one luma (or packed) line of the destination to the next
    ULONG bitsPerPixel = 0;  // of a packed format; must match the format's own when it has one
    bool bottomUp = false;   // the picture's first line goes to the last line of the area
    ULONG linesPerInterrupt = 0;  // interrupt after each group whose tag is a multiple (0: none)
    const KS_RECT* rect = nullptr;  // the area written (end exclusive); null for the whole picture
};

// Builds a program over a destination given as the stream's mapping entries, the DMA adapter's
// scatter-gather elements, or one contiguous bus range. On success every line of the picture (or
// rectangle) is described and the last descriptor is marked final. Fails, leaving a program of
// length 0, with:
//   STATUS_INVALID_PARAMETER   a missing program or destination, a zero-sized picture, a stride
//                              that cannot hold a line of the format (ImageSize), a rectangle
//                              that is empty or outside the picture, a packed format without a
//                              size or with bits that contradict it
//   STATUS_BUFFER_TOO_SMALL    the destination ends before the picture does
//   STATUS_INSUFFICIENT_RESOURCES  the picture needs more descriptors than the program holds
NTSTATUS BuildTransferProgram(TransferProgram* program, const KSMAPPING* mappings, ULONG count,
                              const TransferPicture& picture);
NTSTATUS BuildTransferProgram(TransferProgram* program, const SCATTER_GATHER_ELEMENT* elements,
                              ULONG count, const TransferPicture& picture);
NTSTATUS BuildTransferProgram(TransferProgram* program, PHYSICAL_ADDRESS base, ULONG length,
                              const TransferPicture& picture);
