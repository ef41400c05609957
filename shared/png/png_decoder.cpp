#include "shared/png/png_decoder.h"

#include <limits>

#include "platform/kernel/pool.h"
#include "shared/png/inflate.h"
#include "shared/png/png_chunks.h"
#include "shared/png/png_format.h"
#include "shared/png/png_rows.h"

namespace qn::png {

namespace {

// Upper bound for the filtered image data of a picture that is not interlaced. The interlaced
// layout of the same picture takes at most seven times as much, which still fits in 64 bits.
constexpr ULONGLONG kMaxFilteredBytes = ULONGLONG{1} << 60;

// The output size in bytes, or false when it (or the filtered data behind it) is not addressable.
bool OutputBytes(const PngFormat& format, bool convertToRgba, ULONGLONG* bytes) {
    const ULONGLONG rowBytes = PackedRowBytes(format.width, format.bitsPerPixel);
    ULONGLONG filtered;
    if (__builtin_mul_overflow(ULONGLONG{format.height}, rowBytes + 1, &filtered) ||
        filtered > kMaxFilteredBytes) {
        return false;
    }
    if (convertToRgba) {
        if (__builtin_mul_overflow(ULONGLONG{format.width} * format.height, 4, bytes))
            return false;
    } else {
        *bytes = format.height * rowBytes;
    }
    return *bytes <= std::numeric_limits<SIZE_T>::max();
}

UCHAR* Allocate(ULONGLONG bytes) {
    return static_cast<UCHAR*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, static_cast<SIZE_T>(bytes), kPngPoolTag));
}

NTSTATUS Inflate(const PngFormat& format, const PngImageData& data, const UCHAR* bytes, SIZE_T size,
                 PngRowWriter* writer) {
    NTSTATUS status = writer->Prepare();
    if (!NT_SUCCESS(status))
        return status;
    // One IDAT chunk is read where it is; several are joined first.
    const UCHAR* compressed = data.first;
    UCHAR* joined = nullptr;
    if (data.chunks > 1) {
        joined = Allocate(data.bytes);
        if (joined == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        GatherImageData(bytes, size, joined);
        compressed = joined;
    }
    status =
        InflateZlib(compressed, data.bytes, PngRowWriter::FilteredBytes(format),
                    static_cast<SIZE_T>(PngRowWriter::LongestFilteredRow(format)), writer->Sink());
    if (joined != nullptr)
        ExFreePoolWithTag(joined, kPngPoolTag);
    return status;
}

}  // namespace

NTSTATUS DecodePng(const UCHAR* bytes, SIZE_T size, bool convertToRgba, UCHAR** pixels,
                   ULONG* width, ULONG* height, const PngSizeLimit& limit) {
    if (pixels == nullptr || width == nullptr || height == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *pixels = nullptr;
    *width = 0;
    *height = 0;

    PngFormat format{};
    NTSTATUS status = ParsePngHeader(bytes, size, &format);
    if (!NT_SUCCESS(status))
        return status;
    if (format.width > limit.maxWidth || format.height > limit.maxHeight) {
        return STATUS_NOT_SUPPORTED;
    }
    ULONGLONG outputBytes;
    if (!OutputBytes(format, convertToRgba, &outputBytes))
        return STATUS_INTEGER_OVERFLOW;

    PngImageData data;
    status = ReadPngChunks(bytes, size, &format, &data);
    if (!NT_SUCCESS(status))
        return status;

    UCHAR* output = Allocate(outputBytes);
    if (output == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    {
        PngRowWriter writer(format, convertToRgba, output);
        status = Inflate(format, data, bytes, size, &writer);
    }
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(output, kPngPoolTag);
        return status;
    }
    *pixels = output;
    *width = format.width;
    *height = format.height;
    return STATUS_SUCCESS;
}

void FreePngPixels(UCHAR* pixels) {
    if (pixels != nullptr)
        ExFreePoolWithTag(pixels, kPngPoolTag);
}

}  // namespace qn::png
