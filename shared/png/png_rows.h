// Turns the inflated image data of a PNG, row by row as it arrives, into the output picture.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "shared/png/inflate.h"
#include "shared/png/png_format.h"

namespace qn::png {

class PngRowWriter {
  public:
    // `output` receives the picture: 4 bytes a pixel with `convertToRgba`, else packed rows of
    // the file's own format. The writer keeps pointers to `format` and `output`.
    PngRowWriter(const PngFormat& format, bool convertToRgba, UCHAR* output);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // Allocates the row buffers. STATUS_INSUFFICIENT_RESOURCES when the pool refuses.
    NTSTATUS Prepare();

    // The sink to inflate into: it takes whole filtered rows, and fails with
    // STATUS_INVALID_IMAGE_FORMAT for an unknown filter type or a palette index past the palette.
    InflateSink Sink() { return {&PngRowWriter::Consume, this}; }

    // Bytes of filtered image data the picture needs, and of its longest filtered row.
    static ULONGLONG FilteredBytes(const PngFormat& format);
    static ULONGLONG LongestFilteredRow(const PngFormat& format);

  private:
    static NTSTATUS Consume(void* context, const UCHAR* data, SIZE_T size, SIZE_T* used);
    NTSTATUS Row(const UCHAR* filtered);
    void StartPass(ULONG index);

    const PngFormat& format_;
    const bool convert_;
    UCHAR* const output_;
    const SIZE_T outputRowBytes_;
    // Rows that are unfiltered straight into the output: no conversion and no interlacing.
    const bool direct_;

    UCHAR* zeroRow_ = nullptr;  // the row above the first row of each pass
    UCHAR* rows_[2] = {};       // the current and the previous rebuilt row of a pass
    UCHAR* rgbaRow_ = nullptr;  // a converted row of an interlaced pass, before placing
    const UCHAR* prior_ = nullptr;

    ULONG passIndex_ = 0;
    PngPass pass_{};
    SIZE_T passRowBytes_ = 0;
    ULONG rowInPass_ = 0;
    bool done_ = false;
};

}  // namespace qn::png
