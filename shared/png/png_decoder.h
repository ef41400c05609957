// PNG decoding for the status and on-screen-display pictures, in driver discipline: pool memory,
// status codes, no exceptions.
//
// Accepted: every colour type and bit depth of the format, interlaced or not, with PLTE and tRNS.
// Chunk CRCs and the Adler-32 of the image data are not checked. Ancillary chunks other than tRNS
// are skipped; any other critical chunk fails the image.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

namespace qn::png {

// The pixel buffer of a successful call comes from the pool under this tag.
inline constexpr ULONG kPngPoolTag = PoolTag("QUEN");

// The largest picture a caller accepts. It is checked on the header, before anything is
// allocated.
struct PngSizeLimit {
    ULONG maxWidth;
    ULONG maxHeight;
};

// Decodes the PNG file held in bytes[0, size).
//
// With convertToRgba the buffer holds width x height pixels of 4 bytes, R, G, B, A, rows top to
// bottom without padding. Without it, the buffer holds the picture in the file's own sample
// format: height rows of (width x bits per pixel + 7) / 8 bytes, de-interlaced and unfiltered,
// samples of 16 bits big-endian, pixels below 8 bits packed from the most significant bit.
//
// On success *pixels (owned by the caller, freed with FreePngPixels), *width and *height are set;
// on failure they are null and 0. Results:
//   STATUS_SUCCESS
//   STATUS_INVALID_PARAMETER       an output pointer is null
//   STATUS_INVALID_IMAGE_FORMAT    not a PNG file, or one that breaks the format's rules
//   STATUS_DATA_ERROR              image data that does not inflate to exactly the picture
//   STATUS_NOT_SUPPORTED           larger than `limit`
//   STATUS_INTEGER_OVERFLOW        a picture whose size in bytes is not addressable
//   STATUS_INSUFFICIENT_RESOURCES  the pool refused an allocation
NTSTATUS DecodePng(const UCHAR* bytes, SIZE_T size, bool convertToRgba, UCHAR** pixels,
                   ULONG* width, ULONG* height, const PngSizeLimit& limit);

// Frees a buffer returned by DecodePng; null is ignored.
void FreePngPixels(UCHAR* pixels);

}  // namespace qn::png
