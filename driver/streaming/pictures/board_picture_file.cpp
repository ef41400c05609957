/*
 * Brings a PNG file into board memory in steps that can also be used alone: reading the file into
 * pool memory, reordering the colour bytes, and mapping pixels for DMA to upload them.
 * LoadBoardPicture chains them, with the PNG decoder between reading and reordering. It frees the
 * file bytes right after decoding and the pixels after the upload, and a failed upload gives the
 * board block back.
 */
#include "driver/streaming/pictures/board_picture_file.h"

#include "driver/core/support/dma_buffer.h"
#include "driver/core/support/file_access.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"
#include "shared/png/png_decoder.h"

NTSTATUS ReadPictureFile(PCWSTR path, UCHAR** bytes, ULONG* length, bool asCaller) {
    *bytes = nullptr;
    *length = 0;
    HANDLE file = nullptr;
    NTSTATUS status = FileOpen(&file, path, asCaller ? FileMode::ReadAsCaller : FileMode::Read);
    if (!NT_SUCCESS(status))
        return status;
    // The size is checked while still 64 bits wide; at most 64 MiB passes, so the later casts to
    // ULONG lose nothing.
    const LONGLONG size = FileSize(file);
    if (size < 0) {
        status = STATUS_UNSUCCESSFUL;
    } else if (size == 0) {
        status = STATUS_END_OF_FILE;
    } else if (size > kPictureFileBytesLimit) {
        status = STATUS_FILE_TOO_LARGE;
    } else {
        auto* buffer = static_cast<UCHAR*>(
            ExAllocatePoolWithTag(NonPagedPoolNx, static_cast<SIZE_T>(size), kDriverPoolTag));
        ULONG read = 0;
        if (buffer == nullptr) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            status = FileRead(file, buffer, static_cast<ULONG>(size), &read);
            if (NT_SUCCESS(status) && read != static_cast<ULONG>(size))
                status = STATUS_END_OF_FILE;
        }
        // Ownership passes to the caller only here; on failure the buffer is freed and the outputs
        // keep the null and 0 set at the start.
        if (NT_SUCCESS(status)) {
            *bytes = buffer;
            *length = read;
        } else if (buffer != nullptr) {
            ExFreePoolWithTag(buffer, kDriverPoolTag);
        }
    }
    FileClose(file);
    return status;
}

void SwapRedAndBlue(UCHAR* pixels, ULONG64 pixelCount) {
    for (ULONG64 i = 0; i < pixelCount; ++i) {
        UCHAR* pixel = pixels + 4 * i;
        const UCHAR red = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = red;
    }
}

NTSTATUS UploadHostPixels(const PictureLoadContext& context, UCHAR* pixels, UploadRequest request) {
    if (context.upload == nullptr || pixels == nullptr)
        return STATUS_INVALID_PARAMETER;
    DmaBuffer mapped;
    const ULONG64 bytes = static_cast<ULONG64>(request.sourcePitch) * request.sourceHeight;
    // The product is formed in 64 bits because the mapping takes a 32-bit length; 8192 x 8192
    // pixels need 268,435,456 bytes and pass.
    if (bytes == 0 || bytes > 0xFFFFFFFFull ||
        !NT_SUCCESS(mapped.CreateFromBuffer(context.adapter, context.dmaDevice, pixels,
                                            static_cast<ULONG>(bytes)))) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // `request` is a by-value copy, so the caller's own request never points at this list, which
    // belongs to the local `mapped`.
    request.elements = mapped.List()->Elements;
    request.elementCount = mapped.List()->NumberOfElements;
    return UploadPicture(*context.upload, request);
}

NTSTATUS LoadBoardPicture(const PictureLoadContext& context, PCWSTR path, BoardPicture* picture) {
    if (path == nullptr || picture == nullptr || context.memory == nullptr ||
        context.upload == nullptr || context.pixelAlignment == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    picture->Free();
    UCHAR* file = nullptr;
    ULONG fileLength = 0;
    NTSTATUS status = ReadPictureFile(path, &file, &fileLength);
    if (!NT_SUCCESS(status))
        return status;

    UCHAR* pixels = nullptr;
    ULONG width = 0;
    ULONG height = 0;
    status = qn::png::DecodePng(file, fileLength, true, &pixels, &width, &height,
                                {kPictureSideLimit, kPictureSideLimit});
    ExFreePoolWithTag(file, kDriverPoolTag);
    if (status == STATUS_NOT_SUPPORTED)
        status = STATUS_FILE_TOO_LARGE;
    if (!NT_SUCCESS(status))
        return status;

    SwapRedAndBlue(pixels, static_cast<ULONG64>(width) * height);
    // Drops the right-hand columns beyond the alignment: width 1023 with alignment 4 stores 1020
    // pixels in rows of 4080 bytes. A picture narrower than the alignment leaves 0 and fails.
    const ULONG usedWidth = width - width % context.pixelAlignment;
    if (usedWidth == 0 || !picture->Allocate(*context.memory, usedWidth, height, usedWidth * 4)) {
        status = STATUS_INSUFFICIENT_RESOURCES;
    } else {
        // The upload request holds a 32-bit address, so a block above 4 GiB cannot be named in it.
        if (picture->Address() > 0xFFFFFFFFull) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            UploadRequest request;
            request.address = static_cast<ULONG>(picture->Address());
            request.pitch = picture->Stride();
            request.width = picture->Width();
            request.height = picture->Height();
            // The host rows keep their full width, 4092 bytes for 1023 pixels, so the dropped
            // columns are stepped over instead of shifting the next row.
            request.sourcePitch = width * 4;
            request.sourceWidth = picture->Width();
            request.sourceHeight = height;
            request.colourFormat = 1;  // RGB, full range
            request.quantizationRange = 1;
            status = UploadHostPixels(context, pixels, request);
        }
        if (!NT_SUCCESS(status))
            picture->Free();
    }
    qn::png::FreePngPixels(pixels);
    return status;
}
