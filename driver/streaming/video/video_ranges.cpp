/*
 * Builds a table of data ranges, one for each pairing of pixel format and frame size, moves it
 * along with the input's picture, and judges callers' ranges and formats against it.
 * BuildVideoRanges groups the entries by size, and FollowInputPicture relies on that layout to
 * rewrite just the leading group. SetRangeSize keeps dimensions, image size and bit rate in step
 * for both of them. IntersectVideoRange passes its result through ValidateVideoFormat, so the
 * format it offers meets the same test as a connection format.
 */
#include "driver/streaming/video/video_ranges.h"

#include <cstddef>
#include <cstring>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"

namespace {

struct FrameSize {
    LONG width;
    LONG height;
};

// The first entry is the preferred size; it appears again in its sorted place.
constexpr FrameSize kFrameSizes[] = {
    {1920, 1080}, {640, 360},   {640, 480},   {720, 480},   {720, 576},   {768, 576},
    {800, 600},   {854, 480},   {960, 540},   {1024, 576},  {1024, 768},  {1152, 864},
    {1280, 720},  {1280, 800},  {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900},
    {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2048, 1536}, {2048, 2048},
    {1920, 2160}, {3840, 2160}, {4096, 2160},
};
constexpr ULONG kFrameSizeCount = sizeof(kFrameSizes) / sizeof(kFrameSizes[0]);

constexpr ULONG kRangeHeaderBytes = offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader);  // 208
constexpr ULONG kInfoBeforeBitmap = offsetof(KS_VIDEOINFOHEADER, bmiHeader);        // 48
// Offset of the bitmap header in a connection format: 64 bytes of KSDATAFORMAT, then the 48 above.
// Adding biSize gives the smallest valid FormatSize.
constexpr ULONG kFormatBeforeBitmap = sizeof(KSDATAFORMAT) + kInfoBeforeBitmap;     // 112
constexpr ULONG kBitmapHeaderBytes = sizeof(KS_BITMAPINFOHEADER);                   // 40

// Takes the larger of the two steps, so subsampling 2 with alignment 16 gives 16. Two zeros become
// 1, because the size checks later divide by the result.
LONG Granularity(ULONG subsampling, ULONG pixelAlignment = 1) {
    const ULONG g = subsampling > pixelAlignment ? subsampling : pixelAlignment;
    return static_cast<LONG>(g == 0 ? 1 : g);
}

// For these codes VideoImageSize ignores the bit count and its line padding, and takes three bytes
// for every two pixels.
bool IsQuarterChroma(ULONG compression) {
    return compression == Fourcc::I420 || compression == Fourcc::NV12 ||
           compression == Fourcc::YV12 || compression == Fourcc::IYUV;
}

ULONG Compression(const CatalogueFormat& format) {
    return format.fourcc == 0 ? KS_BI_RGB : format.fourcc;
}

// Expects a value that is not negative. 1366 on a step of 16 gives 1376, while a step of 1 or less
// leaves the value alone.
LONG RoundUp(LONG value, LONG granularity) {
    return granularity <= 1 ? value : (value + granularity - 1) / granularity * granularity;
}

// The size nearest `value` on the granularity that lies within the limits: rounded up, or down
// where rounding up would pass the maximum; 0 when no multiple fits.
LONG FitToGranularity(LONG value, LONG granularity, LONG minimum, LONG maximum) {
    // With step 16 and maximum 1370, 1366 first becomes 1376, which is too large, and then falls
    // back to 1360.
    LONG fitted = RoundUp(value, granularity);
    if (fitted > maximum && granularity > 1)
        fitted = value / granularity * granularity;
    // Rounding down can land below the minimum, so both limits are tested again. 0 can mean "no
    // fit" because the ranges' minimum is 64.
    return fitted >= minimum && fitted <= maximum ? fitted : 0;
}

// Reads biCompression and biBitCount from the range, so both must be set before the call. The
// image size goes into two fields that have to agree, biSizeImage and SampleSize.
void SetRangeSize(KS_DATARANGE_VIDEO* r, LONG width, LONG height, LONGLONG interval) {
    KS_BITMAPINFOHEADER& bmi = r->VideoInfoHeader.bmiHeader;
    bmi.biWidth = width;
    bmi.biHeight = height;
    const ULONG image = VideoImageSize(bmi.biCompression, width, height, bmi.biBitCount);
    bmi.biSizeImage = image;
    r->DataRange.SampleSize = image;
    r->VideoInfoHeader.AvgTimePerFrame = interval;
    r->VideoInfoHeader.dwBitRate = VideoBitRate(image, interval);
}

void FillRange(KS_DATARANGE_VIDEO* r, const CatalogueFormat& format, const FrameSize& size,
               const VideoRangeParams& params) {
    r->DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r->DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r->DataRange.SubFormat = format.subtype;
    r->DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r->bFixedSizeSamples = 1;

    // IntersectVideoRange compares this whole structure byte for byte with the caller's copy, so a
    // change to one of its values also changes which caller ranges match.
    KS_VIDEO_STREAM_CONFIG_CAPS& caps = r->ConfigCaps;
    caps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    // A starting value: FollowInputPicture replaces it in every range.
    caps.InputSize = {1920, 1080};
    caps.MinCroppingSize = {kMinOutputSize, kMinOutputSize};
    caps.MaxCroppingSize = {params.maxOutputWidth, params.maxOutputHeight};
    caps.CropGranularityX = caps.CropGranularityY = 1;
    caps.CropAlignX = caps.CropAlignY = 1;
    caps.MinOutputSize = {kMinOutputSize, kMinOutputSize};
    caps.MaxOutputSize = {params.maxOutputWidth, params.maxOutputHeight};
    // The board's pixel alignment widens only the horizontal step; the vertical one follows chroma
    // subsampling alone.
    caps.OutputGranularityX = Granularity(format.chromaSubsamplingX, params.pixelAlignment);
    caps.OutputGranularityY = Granularity(format.chromaSubsamplingY);
    caps.StretchTapsX = caps.StretchTapsY = caps.ShrinkTapsX = caps.ShrinkTapsY = 2;
    caps.MinFrameInterval = kMinFrameInterval;
    caps.MaxFrameInterval = kMaxFrameInterval;
    const ULONG compression = Compression(format);
    // The lowest rate pairs the smallest picture with the longest interval: 64 x 64 at 16 bits is
    // 8192 bytes, once a second 65536 bits. The highest pairs the largest with the shortest.
    // VideoBitRate stops at 0x7FFFFFFF, so neither cast can turn negative.
    caps.MinBitsPerSecond = static_cast<LONG>(VideoBitRate(
        VideoImageSize(compression, kMinOutputSize, kMinOutputSize, format.bitsPerPixel),
        kMaxFrameInterval));
    caps.MaxBitsPerSecond =
        static_cast<LONG>(VideoBitRate(VideoImageSize(compression, params.maxOutputWidth,
                                                      params.maxOutputHeight, format.bitsPerPixel),
                                       kMinFrameInterval));

    KS_BITMAPINFOHEADER& bmi = r->VideoInfoHeader.bmiHeader;
    bmi.biSize = kBitmapHeaderBytes;
    bmi.biPlanes = 1;
    bmi.biBitCount = static_cast<USHORT>(format.bitsPerPixel);
    bmi.biCompression = compression;
    // Comes last because the size arithmetic reads the compression and bit count stored just
    // above.
    SetRangeSize(r, size.width, size.height, kDefaultFrameInterval);
}

}  // namespace

// Line padding matters for widths that do not fill 32-bit words: 1366 pixels at 24 bits are 4098
// bytes but take 4100. A 640 x 480 picture in a 4:2:0 code takes 460800 bytes.
ULONG VideoImageSize(ULONG compression, LONG width, LONG height, ULONG bitCount) {
    if (width < 0)
        return 0;
    const ULONGLONG w = static_cast<ULONGLONG>(width);
    // The sign is removed in 64 bits, since the most negative LONG has no positive counterpart in
    // 32.
    const ULONGLONG h = height < 0 ? 0ULL - static_cast<ULONGLONG>(static_cast<LONGLONG>(height))
                                   : static_cast<ULONGLONG>(height);
    const ULONGLONG size =
        IsQuarterChroma(compression) ? w * h * 3 / 2 : h * ((w * bitCount + 31) / 32) * 4;
    return size > 0xFFFFFFFFULL ? 0 : static_cast<ULONG>(size);
}

// The factor is 8 bits times the 10000000 units of 100 ns in a second, and adding half the
// interval rounds to nearest. 4147200 bytes every 333333 units give 995328995 bits a second.
ULONG VideoBitRate(ULONG imageSize, LONGLONG interval) {
    if (interval <= 0)
        return 0x7FFFFFFF;
    const ULONGLONG i = static_cast<ULONGLONG>(interval);
    // imageSize x 80 000 000 stays below 2^59: no overflow.
    const ULONGLONG rate = (ULONGLONG{imageSize} * 80000000ULL + i / 2) / i;
    return rate > 0x7FFFFFFFULL ? 0x7FFFFFFF : static_cast<ULONG>(rate);
}

// Clears the set without freeing it, so arrays from an earlier build must be released first. On
// failure the set stays empty, which FreeVideoRanges accepts.
NTSTATUS BuildVideoRanges(const VideoRangeParams& params, VideoRangeSet* set) {
    *set = {};
    FrameSize sizes[kFrameSizeCount];
    ULONG sizeCount = 0;
    for (const FrameSize& s : kFrameSizes) {
        // Table order is kept, so the preferred size leads whenever it fits. Its second entry
        // keeps 1920 x 1080 on offer, when all sizes are wanted, after FollowInputPicture has
        // rewritten the leading group.
        if (s.width <= params.maxOutputWidth && s.height <= params.maxOutputHeight)
            sizes[sizeCount++] = s;
    }
    if (sizeCount == 0)
        return STATUS_INVALID_DEVICE_STATE;
    if (!params.allSizes)
        sizeCount = 1;
    // Older firmware gets only the first kBaseFormatCount catalogue entries, so the order of the
    // catalogue matters: a format that needs newer firmware must come after them.
    const ULONG formats =
        params.firmwareVersion < kExtendedFormatsFirmware ? kBaseFormatCount : kFormatCatalogueSize;
    const ULONG count = formats * sizeCount;
    auto* ranges = static_cast<KS_DATARANGE_VIDEO*>(ExAllocatePoolWithTag(
        NonPagedPoolNx, SIZE_T{count} * sizeof(KS_DATARANGE_VIDEO), kDriverPoolTag));
    auto* list = static_cast<PKSDATARANGE*>(ExAllocatePoolWithTag(
        NonPagedPoolNx, SIZE_T{count} * sizeof(PKSDATARANGE), kDriverPoolTag));
    // Either allocation may have failed alone, so the one that succeeded is released here.
    if (ranges == nullptr || list == nullptr) {
        if (ranges != nullptr)
            ExFreePool(ranges);
        if (list != nullptr)
            ExFreePool(list);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The format varies fastest: with 13 formats, entry 14 is format 1 at size 1. The list points
    // into the ranges array, so the two must live and be freed together.
    for (ULONG i = 0; i < count; ++i) {
        FillRange(&ranges[i], FormatCatalogue[i % formats], sizes[i / formats], params);
        list[i] = &ranges[i].DataRange;
    }
    set->ranges = ranges;
    set->list = list;
    set->formatCount = formats;
    set->rangeCount = count;
    return STATUS_SUCCESS;
}

void FreeVideoRanges(VideoRangeSet* set) {
    if (set->ranges != nullptr)
        ExFreePool(set->ranges);
    if (set->list != nullptr)
        ExFreePool(set->list);
    *set = {};
}

void FollowInputPicture(VideoRangeSet* set, LONG maxOutputWidth, LONG maxOutputHeight,
                        const InputPicture& input) {
    LONGLONG w = input.width;
    LONGLONG h = input.height;
    // The height is kept and the width derived from the aspect ratio, which turns a 720 x 576
    // picture at 16:9 into 1024 x 576. If that is too wide, the width is capped and the height
    // follows: 2160 lines at 16:9 under a 1920 x 2160 limit become 1920 x 1080. Without an aspect
    // ratio the size is taken as it is, and the limit check below decides.
    if (input.aspectX != 0 && input.aspectY != 0) {
        h = h < maxOutputHeight ? h : maxOutputHeight;
        w = LONGLONG{input.aspectX} * h / input.aspectY;
        if (w > maxOutputWidth) {
            w = maxOutputWidth;
            h = LONGLONG{input.aspectY} * w / input.aspectX;
        }
    }
    const LONG width = static_cast<LONG>(w);
    const LONG height = static_cast<LONG>(h);
    // Every range gets the picture before it is fitted to a granularity, even where the advertised
    // size below stays unchanged. A caller's copy of the earlier capabilities then no longer
    // matches in IntersectVideoRange.
    for (ULONG i = 0; i < set->rangeCount; ++i)
        set->ranges[i].ConfigCaps.InputSize = {width, height};
    for (ULONG i = 0; i < set->formatCount && i < set->rangeCount; ++i) {
        KS_DATARANGE_VIDEO* r = &set->ranges[i];
        const KS_VIDEO_STREAM_CONFIG_CAPS& caps = r->ConfigCaps;
        LONGLONG interval = input.frameDuration;
        // A frame duration of 0 ends up as the shortest interval, so the stored one is never zero.
        if (interval < caps.MinFrameInterval)
            interval = caps.MinFrameInterval;
        if (interval > caps.MaxFrameInterval)
            interval = caps.MaxFrameInterval;
        // A picture outside the limits leaves the range with its previous size and interval.
        if (width < caps.MinOutputSize.cx || width > caps.MaxOutputSize.cx ||
            height < caps.MinOutputSize.cy || height > caps.MaxOutputSize.cy) {
            continue;
        }
        // The advertised size must pass the validation of a connection format.
        const LONG fittedWidth = FitToGranularity(width, caps.OutputGranularityX,
                                                  caps.MinOutputSize.cx, caps.MaxOutputSize.cx);
        const LONG fittedHeight = FitToGranularity(height, caps.OutputGranularityY,
                                                   caps.MinOutputSize.cy, caps.MaxOutputSize.cy);
        // Formats can differ here for one picture: width 854 stays 854 on a step of 1 but becomes
        // 856 on a step of 4.
        if (fittedWidth == 0 || fittedHeight == 0)
            continue;
        SetRangeSize(r, fittedWidth, fittedHeight, interval);
    }
}

// The result joins this filter's KSDATAFORMAT with the caller's video header, so size and frame
// interval are the caller's choice within the range.
NTSTATUS IntersectVideoRange(const KSDATARANGE* callerRange, const KS_DATARANGE_VIDEO* own,
                             ULONG bufferSize, PVOID data, PULONG dataSize) {
    if (callerRange->Specifier != KSDATAFORMAT_SPECIFIER_VIDEOINFO ||
        callerRange->FormatSize < sizeof(KS_DATARANGE_VIDEO)) {
        return STATUS_NO_MATCH;
    }
    const auto* caller = reinterpret_cast<const KS_DATARANGE_VIDEO*>(callerRange);
    if (caller->bFixedSizeSamples != own->bFixedSizeSamples ||
        caller->bTemporalCompression != own->bTemporalCompression ||
        caller->StreamDescriptionFlags != own->StreamDescriptionFlags ||
        caller->MemoryAllocationFlags != own->MemoryAllocationFlags ||
        std::memcmp(&caller->ConfigCaps, &own->ConfigCaps, sizeof(own->ConfigCaps)) != 0) {
        return STATUS_NO_MATCH;
    }
    // The caller's bitmap header, with whatever follows it, must lie inside its range.
    const ULONG bitmapSize = caller->VideoInfoHeader.bmiHeader.biSize;
    // The header starts 208 + 48 bytes into the range, so a plain 40-byte header needs 296 bytes.
    // The sum is made in 64 bits so that a huge biSize cannot wrap.
    if (bitmapSize < kBitmapHeaderBytes ||
        ULONGLONG{callerRange->FormatSize} < ULONGLONG{bitmapSize} + kRangeHeaderBytes + 48) {
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG resultSize = bitmapSize + kFormatBeforeBitmap;  // fits: FormatSize is larger

    // The fixed part of the result, built first: a result that pin creation would refuse is no
    // match, whatever the buffer.
    KS_DATAFORMAT_VIDEOINFOHEADER head;
    std::memcpy(&head.DataFormat, &own->DataRange, sizeof(KSDATAFORMAT));
    std::memcpy(&head.VideoInfoHeader, &caller->VideoInfoHeader, sizeof(KS_VIDEOINFOHEADER));
    head.DataFormat.FormatSize = resultSize;
    KS_VIDEOINFOHEADER& info = head.VideoInfoHeader;
    // Image size and bit rate are recomputed from the caller's dimensions; the values the caller
    // sent are overwritten.
    const ULONG image = VideoImageSize(info.bmiHeader.biCompression, info.bmiHeader.biWidth,
                                       info.bmiHeader.biHeight, info.bmiHeader.biBitCount);
    head.DataFormat.SampleSize = image;
    info.bmiHeader.biSizeImage = image;
    info.dwBitRate = VideoBitRate(image, info.AvgTimePerFrame);
    // FormatSize already counts the bytes after the bitmap header, but head does not hold them.
    // ValidateVideoFormat must therefore read nothing beyond the fixed part.
    if (!NT_SUCCESS(ValidateVideoFormat(&head.DataFormat, own, nullptr)))
        return STATUS_NO_MATCH;

    *dataSize = resultSize;
    // An empty buffer is a size query. The required size has been stored by now, for this answer
    // and for the one below.
    if (bufferSize == 0)
        return STATUS_BUFFER_OVERFLOW;
    if (bufferSize < resultSize || data == nullptr)
        return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<UCHAR*>(data);
    // The fixed part is 152 bytes, and biSize - 40 more follow: a 52-byte header brings 12, a
    // 40-byte one none.
    std::memcpy(out, &head, sizeof(head));
    // Whatever follows the caller's bitmap header (colour masks, a palette) comes along.
    std::memcpy(
        out + sizeof(head),
        reinterpret_cast<const UCHAR*>(&caller->VideoInfoHeader) + sizeof(KS_VIDEOINFOHEADER),
        kInfoBeforeBitmap + bitmapSize - sizeof(KS_VIDEOINFOHEADER));
    return STATUS_SUCCESS;
}

// STATUS_INVALID_PARAMETER marks a format that contradicts itself, STATUS_NO_MATCH one that this
// range does not cover. The result is written only on success and may be null when just the
// verdict is wanted.
NTSTATUS ValidateVideoFormat(const KSDATAFORMAT* format, const KS_DATARANGE_VIDEO* range,
                             ValidatedVideoFormat* result) {
    if (format == nullptr || format->Specifier != KSDATAFORMAT_SPECIFIER_VIDEOINFO ||
        format->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
        return STATUS_NO_MATCH;
    }
    const auto* f = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
    const KS_VIDEOINFOHEADER& info = f->VideoInfoHeader;
    const KS_BITMAPINFOHEADER& bmi = info.bmiHeader;
    const KS_BITMAPINFOHEADER& own = range->VideoInfoHeader.bmiHeader;
    const ULONG bitmapSize = bmi.biSize;
    if (bitmapSize < kBitmapHeaderBytes ||
        ULONGLONG{format->FormatSize} < ULONGLONG{bitmapSize} + kFormatBeforeBitmap) {
        return STATUS_INVALID_PARAMETER;
    }
    // The pixel format is the compression and its bit count together: a bit count the format
    // does not have describes lines the board would not write.
    if (bmi.biCompression != own.biCompression || bmi.biBitCount != own.biBitCount)
        return STATUS_NO_MATCH;

    // The bitmap: the buffer's whole picture. Its height's sign only says which line comes first;
    // the magnitude is taken in 64 bits so that the most negative height cannot overflow.
    const LONGLONG bitmapWidth = bmi.biWidth;
    const LONGLONG bitmapHeight = bmi.biHeight < 0 ? -LONGLONG{bmi.biHeight} : bmi.biHeight;
    // The upper bound stops the one magnitude, 2147483648, that would not survive the casts back
    // to LONG below.
    if (bitmapWidth <= 0 || bitmapHeight <= 0 || bitmapHeight > 0x7FFFFFFF)
        return STATUS_INVALID_PARAMETER;

    const KS_VIDEO_STREAM_CONFIG_CAPS& caps = range->ConfigCaps;
    if (caps.OutputGranularityX <= 0 || caps.OutputGranularityY <= 0)
        return STATUS_NO_MATCH;
    const KS_RECT& target = info.rcTarget;
    LONGLONG width = bitmapWidth;
    LONGLONG height = bitmapHeight;
    // An empty or inverted target rectangle means that the picture fills the whole bitmap.
    if (target.left < target.right && target.top < target.bottom) {
        // The picture goes to this part of the bitmap: it must lie inside it and start on the
        // format's granularity (chroma samples cover whole pixel groups).
        if (target.left < 0 || target.top < 0 || target.right > bitmapWidth ||
            target.bottom > bitmapHeight || target.left % caps.OutputGranularityX != 0 ||
            target.top % caps.OutputGranularityY != 0) {
            return STATUS_INVALID_PARAMETER;
        }
        width = LONGLONG{target.right} - target.left;
        height = LONGLONG{target.bottom} - target.top;
    }
    // The size limits apply to the picture, while the bitmap around it only has to be aligned. A
    // 1920-wide target in a 2048-wide bitmap can pass under a maximum of 1920.
    if (width < caps.MinOutputSize.cx || width > caps.MaxOutputSize.cx ||
        height < caps.MinOutputSize.cy || height > caps.MaxOutputSize.cy ||
        width % caps.OutputGranularityX != 0 || height % caps.OutputGranularityY != 0 ||
        bitmapWidth % caps.OutputGranularityX != 0 || bitmapHeight % caps.OutputGranularityY != 0) {
        return STATUS_NO_MATCH;
    }
    if (info.AvgTimePerFrame < caps.MinFrameInterval ||
        info.AvgTimePerFrame > caps.MaxFrameInterval) {
        return STATUS_NO_MATCH;
    }
    // The buffer holds the whole bitmap, not only the target.
    const ULONG image = VideoImageSize(bmi.biCompression, static_cast<LONG>(bitmapWidth),
                                       static_cast<LONG>(bitmapHeight), bmi.biBitCount);
    // 0 means the bitmap does not fit 32 bits. A biSizeImage above the computed size is accepted,
    // but the result reports the computed one.
    if (image == 0 || bmi.biSizeImage < image)
        return STATUS_INVALID_PARAMETER;
    if (result != nullptr) {
        result->width = static_cast<LONG>(width);
        result->height = static_cast<LONG>(height);
        result->bitmapWidth = static_cast<LONG>(bitmapWidth);
        result->bitmapHeight = static_cast<LONG>(bitmapHeight);
        result->imageSize = image;
    }
    return STATUS_SUCCESS;
}
