// A PNG file loaded into the board's memory: read whole, decoded into 32-bit RGBA and uploaded
// through the picture upload path into a block of the board memory allocator, where a processing
// output can scale and convert it like a captured frame.
#pragma once

#include "driver/board/video/picture_upload.h"
#include "driver/core/support/board_picture.h"
#include "platform/kernel/dma.h"
#include "platform/kernel/status.h"

// What loading a picture needs of the device.
struct PictureLoadContext {
    RangeAllocator* memory = nullptr;
    ULONG pixelAlignment = 1;  // 1, 2 or 4: the stored width is a multiple of it
    PDMA_ADAPTER adapter = nullptr;
    PDEVICE_OBJECT dmaDevice = nullptr;
    const UploadContext* upload = nullptr;
};

// The largest file and picture a load accepts; both are checked before anything is allocated
// for them.
inline constexpr LONGLONG kPictureFileBytesLimit = 64ll << 20;
inline constexpr ULONG kPictureSideLimit = 8192;

// Reads the whole file at `path` into pool memory (the caller frees it with ExFreePoolWithTag and
// kDriverPoolTag). The file system's status for a file that cannot be opened, STATUS_END_OF_FILE
// for an empty file or a short read, STATUS_FILE_TOO_LARGE beyond kPictureFileBytesLimit.
// `asCaller` opens it with the rights of the caller whose request names it.
NTSTATUS ReadPictureFile(PCWSTR path, UCHAR** bytes, ULONG* length, bool asCaller = false);

// Decoded pixels are R, G, B, A; host pictures are uploaded as 32-bit RGB in memory order
// B, G, R, A. Swaps the two in place.
void SwapRedAndBlue(UCHAR* pixels, ULONG64 pixelCount);

// Uploads host pixels (32-bit, B G R A, `request.sourcePitch` bytes a row) into board memory as
// `request` describes; the pixels are mapped for DMA for the upload's time.
// STATUS_INSUFFICIENT_RESOURCES when they cannot be mapped; the upload's status otherwise.
NTSTATUS UploadHostPixels(const PictureLoadContext& context, UCHAR* pixels, UploadRequest request);

// Loads the PNG file at `path` into `picture`, which then holds a block of width W' x height H
// pixels, 4 bytes each, rows W' x 4 bytes apart, W' being the file's width rounded down to the
// pixel alignment. On failure the picture holds nothing. STATUS_INVALID_PARAMETER for a missing
// argument; the file system's status for a file that cannot be opened; STATUS_END_OF_FILE for a
// short read; STATUS_FILE_TOO_LARGE beyond the limits above; the decoder's status for a file that
// is not a usable PNG; STATUS_INSUFFICIENT_RESOURCES when memory, board memory or the picture's
// DMA mapping cannot be had; the upload's status. PASSIVE_LEVEL.
NTSTATUS LoadBoardPicture(const PictureLoadContext& context, PCWSTR path, BoardPicture* picture);
