// The container layer of a PNG file: signature, header and chunk list.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "shared/png/png_format.h"

namespace qn::png {

// Checks the signature and the header chunk and fills the header fields of `format`.
// STATUS_INVALID_IMAGE_FORMAT for anything the format does not allow.
NTSTATUS ParsePngHeader(const UCHAR* bytes, SIZE_T size, PngFormat* format);

// Where the compressed image data lies: the IDAT chunks, in file order.
struct PngImageData {
    const UCHAR* first;  // the data of the first IDAT chunk
    SIZE_T bytes;        // all IDAT data together
    ULONG chunks;
};

// Reads the chunks after the header up to IEND: PLTE and tRNS into `format`, the IDAT chunks
// into `data`. STATUS_INVALID_IMAGE_FORMAT for a chunk that breaks the rules.
NTSTATUS ReadPngChunks(const UCHAR* bytes, SIZE_T size, PngFormat* format, PngImageData* data);

// Copies the data of every IDAT chunk, in order, to `target` (data->bytes long).
void GatherImageData(const UCHAR* bytes, SIZE_T size, UCHAR* target);

}  // namespace qn::png
