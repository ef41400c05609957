/*
 * Rebuilds filtered picture rows as the inflater delivers them and puts them into the caller's
 * output buffer. Consume cuts the incoming bytes into whole rows, Row unfilters each one against
 * prior_ and converts or scatters it where needed, and StartPass selects the next pass once one is
 * full. Prepare must succeed before the first row arrives, because it allocates the row buffers
 * and selects the first pass.
 */
#include "shared/png/png_rows.h"

#include "platform/kernel/pool.h"
#include "shared/png/png_convert.h"
#include "shared/png/png_decoder.h"
#include "shared/png/png_filters.h"

namespace qn::png {

namespace {

UCHAR* AllocateBytes(ULONGLONG bytes) {
    return static_cast<UCHAR*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, static_cast<SIZE_T>(bytes), kPngPoolTag));
}

void FreeBytes(UCHAR* block) {
    if (block != nullptr)
        ExFreePoolWithTag(block, kPngPoolTag);
}

}  // namespace

// Eight-bit RGBA already has the output layout, so such a picture can be unfiltered in place even
// when conversion is asked for.
PngRowWriter::PngRowWriter(const PngFormat& format, bool convertToRgba, UCHAR* output)
    : format_(format),
      convert_(convertToRgba),
      output_(output),
      outputRowBytes_(convertToRgba
                          ? SIZE_T{format.width} * 4
                          : static_cast<SIZE_T>(PackedRowBytes(format.width, format.bitsPerPixel))),
      direct_(!format.interlaced &&
              (!convertToRgba || (format.colourType == kRgba && format.bitDepth == 8))) {}

PngRowWriter::~PngRowWriter() {
    FreeBytes(zeroRow_);
    FreeBytes(rows_[0]);
    FreeBytes(rows_[1]);
    FreeBytes(rgbaRow_);
}

ULONGLONG PngRowWriter::FilteredBytes(const PngFormat& format) {
    ULONGLONG total = 0;
    for (ULONG i = 0; i < PassCount(format); ++i) {
        const PngPass pass = MakePass(format, i);
        // A pass without columns can still have a nonzero height, and its filter bytes must not be
        // counted: a 1x1 interlaced picture of 8-bit grey needs 2 bytes, not 5.
        if (pass.width == 0)
            continue;
        total += ULONGLONG{pass.height} * (1 + PackedRowBytes(pass.width, format.bitsPerPixel));
    }
    return total;
}

ULONGLONG PngRowWriter::LongestFilteredRow(const PngFormat& format) {
    return 1 + PackedRowBytes(format.width, format.bitsPerPixel);
}

// After a failure, the buffers already obtained stay in their members for the destructor to free.
NTSTATUS PngRowWriter::Prepare() {
    const ULONGLONG rowBytes = PackedRowBytes(format_.width, format_.bitsPerPixel);
    zeroRow_ = AllocateBytes(rowBytes);
    if (zeroRow_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Sized for the full picture width, so the same two buffers serve every pass.
    if (!direct_) {
        rows_[0] = AllocateBytes(rowBytes);
        rows_[1] = AllocateBytes(rowBytes);
        if (rows_[0] == nullptr || rows_[1] == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (convert_ && format_.interlaced) {
        rgbaRow_ = AllocateBytes(ULONGLONG{format_.width} * 4);
        if (rgbaRow_ == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    StartPass(0);
    return STATUS_SUCCESS;
}

// Moves to the first pass from `index` on that has pixels; empty passes have no rows in the data.
void PngRowWriter::StartPass(ULONG index) {
    for (passIndex_ = index; passIndex_ < PassCount(format_); ++passIndex_) {
        pass_ = MakePass(format_, passIndex_);
        if (pass_.width != 0 && pass_.height != 0)
            break;
    }
    // Once no pass with pixels is left, pass_ keeps an old value, so done_ has to be tested before
    // it is used.
    done_ = passIndex_ == PassCount(format_);
    passRowBytes_ = static_cast<SIZE_T>(PackedRowBytes(pass_.width, format_.bitsPerPixel));
    rowInPass_ = 0;
    prior_ = zeroRow_;
}

NTSTATUS PngRowWriter::Consume(void* context, const UCHAR* data, SIZE_T size, SIZE_T* used) {
    auto* self = static_cast<PngRowWriter*>(context);
    SIZE_T at = 0;
    // Strictly greater, because a row also has its filter byte: with passRowBytes_ at 12, 13 bytes
    // must be there. A partial row is left out of *used.
    while (!self->done_ && size - at > self->passRowBytes_) {
        const SIZE_T rowBytes = 1 + self->passRowBytes_;  // Row may move to the next pass
        const NTSTATUS status = self->Row(data + at);
        if (!NT_SUCCESS(status))
            return status;
        at += rowBytes;
    }
    *used = at;
    return STATUS_SUCCESS;
}

NTSTATUS PngRowWriter::Row(const UCHAR* filtered) {
    const ULONG y = pass_.firstRow + rowInPass_ * pass_.rowStep;
    UCHAR* const outputRow = output_ + SIZE_T{y} * outputRowBytes_;
    // Alternating between two buffers keeps the previous row intact while this one is rebuilt from
    // it.
    UCHAR* const rebuilt = direct_ ? outputRow : rows_[rowInPass_ & 1];
    if (!UnfilterRow(filtered[0], filtered + 1, prior_, rebuilt, passRowBytes_,
                     format_.filterStride)) {
        return STATUS_INVALID_IMAGE_FORMAT;
    }
    // The next row is filtered against these bytes in the file's format, not against the converted
    // ones.
    prior_ = rebuilt;

    if (!direct_) {
        // Without interlacing, a row that is not direct is one that needs conversion.
        if (!format_.interlaced) {
            if (!ConvertRowToRgba(format_, rebuilt, pass_.width, outputRow)) {
                return STATUS_INVALID_IMAGE_FORMAT;
            }
        } else if (convert_) {
            if (!ConvertRowToRgba(format_, rebuilt, pass_.width, rgbaRow_)) {
                return STATUS_INVALID_IMAGE_FORMAT;
            }
            ScatterPixels(rgbaRow_, pass_.width, 32, outputRow, pass_.firstColumn,
                          pass_.columnStep);
        } else {
            ScatterPixels(rebuilt, pass_.width, format_.bitsPerPixel, outputRow, pass_.firstColumn,
                          pass_.columnStep);
        }
    }

    if (++rowInPass_ == pass_.height)
        StartPass(passIndex_ + 1);
    return STATUS_SUCCESS;
}

}  // namespace qn::png
