/*
 * Turns the format a client connects with into the picture layout that frame delivery uses, and
 * starts and stops the stream as KS changes the pin's state. Creation and later format changes
 * both end in ApplyFormat, which stores the layout under the pin's spinlock and then publishes the
 * output size and colour values in the filter's slot. The same lock guards the counters that the
 * dropped-frames property reads. Power sleep stops a running stream and wake starts it again.
 */
#include "driver/streaming/video/video_pin.h"

#include <cstddef>
#include <cstring>

#include "driver/board/video/pixel_formats.h"
#include "driver/streaming/video/video_stream.h"

namespace {

constexpr ULONG kFramingFrames = 10;
constexpr ULONG kBitmapOffset = offsetof(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader.bmiHeader);

bool SameKind(const KSDATAFORMAT& format, const KSDATARANGE& range) {
    return format.MajorFormat == range.MajorFormat && format.SubFormat == range.SubFormat &&
           format.Specifier == range.Specifier;
}

// The first of the pin's ranges that the connection format fits.
NTSTATUS FindRange(KSPIN* pin, const KS_DATARANGE_VIDEO** matched, ValidatedVideoFormat* size) {
    const KSPIN_DESCRIPTOR& d = pin->Descriptor->PinDescriptor;
    NTSTATUS status = STATUS_NO_MATCH;
    for (ULONG i = 0; i < d.DataRangesCount; ++i) {
        const KSDATARANGE* range = d.DataRanges[i];
        if (range->FormatSize < sizeof(KS_DATARANGE_VIDEO) ||
            !SameKind(*pin->ConnectionFormat, *range)) {
            continue;
        }
        const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
        const NTSTATUS attempt = ValidateVideoFormat(pin->ConnectionFormat, video, size);
        if (NT_SUCCESS(attempt)) {
            *matched = video;
            return attempt;
        }
        // Keeps the first specific reason for a refusal, so that later ranges that fail too do not
        // hide it. STATUS_NO_MATCH remains when no range was of the same kind.
        if (status == STATUS_NO_MATCH)
            status = attempt;
    }
    return status;
}

// Euclid's method: 1920 and 1080 leave 840, then 240, 120 and 0, so the result is 120. Two zeros
// give 0, which ApplyFormat checks before it divides.
ULONG Gcd(ULONG a, ULONG b) {
    while (b != 0) {
        const ULONG t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Formats whose first plane holds one byte for each pixel. Their bit count also covers the chroma
// planes, so the general formula would give NV12 at width 1920 and 12 bits a stride of 2880
// instead of 1920.
bool StrideIsWidth(ULONG code) {
    return code == Fourcc::I420 || code == Fourcc::NV21 || code == Fourcc::NV61 ||
           code == Fourcc::NV12 || code == Fourcc::YV12 || code == Fourcc::I422 ||
           code == Fourcc::NV16 || code == Fourcc::YV16;
}

NTSTATUS VideoPinCreate(KSPIN* pin, PIRP irp) {
    const ULONG slot = pin->Descriptor->PinDescriptor.Name != nullptr &&
                               *pin->Descriptor->PinDescriptor.Name == PINNAME_VIDEO_PREVIEW
                           ? kPreviewStreamSlot
                           : kCaptureStreamSlot;
    return CreatePinContext<VideoPinContext>(pin, irp, pin, slot);
}

NTSTATUS VideoPinSetDataFormat(KSPIN* pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM,
                               const KSDATARANGE* range, const KSATTRIBUTE_LIST*) {
    if (range == nullptr || range->FormatSize < sizeof(KS_DATARANGE_VIDEO))
        return STATUS_NO_MATCH;
    if (PinContext* context = PinContextOf(pin))
        return context->SetDataFormat(range);
    // Before the pin exists: only whether the format fits the range.
    return ValidateVideoFormat(pin->ConnectionFormat,
                               reinterpret_cast<const KS_DATARANGE_VIDEO*>(range), nullptr);
}

// KS turns away a shorter output buffer before the handler runs, which is why HandleProperty
// checks the length only for the longer answer.
const KSPROPERTY_ITEM kDroppedFramesItems[] = {
    {KSPROPERTY_DROPPEDFRAMES_CURRENT, &PinContextProperty, sizeof(KSPROPERTY),
     sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S), nullptr, nullptr},
};
const KSPROPERTY_SET kVideoPinSets[] = {
    KsPropertySet(PROPSETID_VIDCAP_DROPPEDFRAMES, kDroppedFramesItems),
};

}  // namespace

const KSPIN_DISPATCH kVideoPinDispatch = {&VideoPinCreate, &PinContextClose, &PinContextProcess,
                                          &VideoPinSetDataFormat, &PinContextSetDeviceState};
const KSAUTOMATION_TABLE kVideoPinAutomation = KsPropertyTable(kVideoPinSets);

// Compression values other than the two RGB kinds are passed through as the pixel code. Masks are
// consulted only for KS_BI_BITFIELDS; an unlisted depth or mask set gives the code UNKN rather
// than a failure.
ULONG PixelCodeOf(ULONG compression, ULONG bitCount, const ULONG* masks) {
    if (compression == KS_BI_RGB) {
        switch (bitCount) {
            case 16:
                return Fourcc::BGR5;
            case 24:
                return Fourcc::BGR;
            case 32:
                return Fourcc::BGRA;
            default:
                return KsFourcc('U', 'N', 'K', 'N');
        }
    }
    if (compression != KS_BI_BITFIELDS)
        return compression;
    // The masks are compared in the order red, green, blue, and the code names the channels from
    // the lowest bits up: 16 bits with red 0xF800, green 0x7E0 and blue 0x1F is BGR6.
    struct MaskCode {
        ULONG bits;
        ULONG r, g, b;
        ULONG code;
    };
    static constexpr MaskCode kMasks[] = {
        {16, 0x1F, 0x7E0, 0xF800, Fourcc::RGB6},
        {16, 0x1F, 0x3E0, 0x7C00, Fourcc::RGB5},
        {16, 0x7C00, 0x3E0, 0x1F, Fourcc::BGR5},
        {16, 0xF800, 0x7E0, 0x1F, Fourcc::BGR6},
        {24, 0xFF0000, 0xFF00, 0xFF, Fourcc::BGR},
        {24, 0xFF, 0xFF00, 0xFF0000, Fourcc::RGB},
        {32, 0xFF0000, 0xFF00, 0xFF, Fourcc::BGRA},
        {32, 0xFF000000, 0xFF0000, 0xFF00, Fourcc::ABGR},
        {32, 0xFF00, 0xFF0000, 0xFF000000, Fourcc::ARGB},
        {32, 0xFF, 0xFF00, 0xFF0000, Fourcc::RGBA},
    };
    if (masks != nullptr) {
        for (const MaskCode& m : kMasks) {
            if (m.bits == bitCount && m.r == masks[0] && m.g == masks[1] && m.b == masks[2])
                return m.code;
        }
    }
    return KsFourcc('U', 'N', 'K', 'N');
}

// Moves past the queued buffers without reading them until there is no next one, so they do not
// pile up on this pin.
NTSTATUS AnalogVideoInProcess(KSPIN* pin) {
    PKSSTREAM_POINTER leading =
        KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    while (leading != nullptr) {
        if (!NT_SUCCESS(KsStreamPointerAdvance(leading))) {
            KsStreamPointerUnlock(leading, FALSE);
            break;
        }
    }
    return STATUS_SUCCESS;
}

VideoPinContext::VideoPinContext(KSPIN* pin, ULONG streamSlot) : pin_(pin), slot_(streamSlot) {
    KeInitializeSpinLock(&lock_);
}

VideoPinContext::~VideoPinContext() {
    Stop();
}

NTSTATUS VideoPinContext::Initialize(PIRP) {
    // ApplyFormat publishes through filter_, so it must be set before a format is applied.
    filter_ = static_cast<VideoFilterContext*>(KsPinGetParentFilter(pin_)->Context);
    if (filter_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    const KS_DATARANGE_VIDEO* range = nullptr;
    ValidatedVideoFormat size;
    NTSTATUS status = FindRange(pin_, &range, &size);
    if (!NT_SUCCESS(status))
        return status;
    status = ApplyFormat(pin_->ConnectionFormat, size);
    if (!NT_SUCCESS(status))
        return status;

    // The pin's own framing: exactly one picture a frame.
    return SetExactPinFraming(pin_, kFramingFrames, format_.imageSize);
}

void VideoPinContext::Close() {
    // The filter is null when initialisation failed at its first step. Otherwise the default
    // status marks the slot as having no pin.
    if (filter_ != nullptr)
        (void)filter_->StoreStreamStatus(slot_, StreamFormatStatus{});
}

NTSTATUS VideoPinContext::SetDataFormat(const KSDATARANGE* range) {
    ValidatedVideoFormat size;
    const NTSTATUS status = ValidateVideoFormat(
        pin_->ConnectionFormat, reinterpret_cast<const KS_DATARANGE_VIDEO*>(range), &size);
    if (!NT_SUCCESS(status))
        return status;
    return ApplyFormat(pin_->ConnectionFormat, size);
}

// Works out the whole layout in a local copy first, so a refused size leaves format_ as it was.
// The layout uses the bitmap size, which decides how lines lie in the buffer, whereas the
// published status uses the output size.
NTSTATUS VideoPinContext::ApplyFormat(const KSDATAFORMAT* format,
                                      const ValidatedVideoFormat& size) {
    const auto* f = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
    const KS_VIDEOINFOHEADER& info = f->VideoInfoHeader;
    const KS_BITMAPINFOHEADER& bmi = info.bmiHeader;

    // Colour masks follow the bitmap header when the format block holds them.
    ULONG masks[3] = {};
    // Summed in 64 bits, because a huge biSize could wrap a 32-bit sum and let the copy read
    // beyond the format block.
    const bool haveMasks =
        ULONGLONG{format->FormatSize} >= ULONGLONG{kBitmapOffset} + bmi.biSize + sizeof(masks);
    if (haveMasks) {
        std::memcpy(masks, reinterpret_cast<const UCHAR*>(format) + kBitmapOffset + bmi.biSize,
                    sizeof(masks));
    }

    // The sizes come from validation, which took them in 64 bits and bounded them.
    VideoPinFormat next;
    next.pixelCode = PixelCodeOf(bmi.biCompression, bmi.biBitCount, haveMasks ? masks : nullptr);
    next.bitCount = bmi.biBitCount;
    next.width = size.bitmapWidth;
    next.height = size.bitmapHeight;
    const ULONGLONG width = static_cast<ULONGLONG>(size.bitmapWidth);
    ULONGLONG stride;
    // P010 and P210 keep each sample in two bytes, so width 1920 gives 3840. Packed lines are
    // padded to a multiple of four bytes: 24 bits at width 1366 is 4098 bytes, which becomes 4100.
    if (StrideIsWidth(next.pixelCode))
        stride = width;
    else if (next.pixelCode == Fourcc::P010 || next.pixelCode == Fourcc::P210)
        stride = width * 2;
    else
        stride = (ULONGLONG{next.bitCount} * width + 31) / 32 * 4;
    const ULONGLONG firstPlane = stride * static_cast<ULONGLONG>(next.height);
    // Both values go into 32-bit fields next and would be cut off without this check.
    if (stride > 0xFFFFFFFFULL || firstPlane > 0xFFFFFFFFULL)
        return STATUS_INVALID_PARAMETER;
    next.stride = static_cast<ULONG>(stride);
    next.firstPlaneSize = static_cast<ULONG>(firstPlane);
    // Only RGB bitmaps use the sign of the height for line order; a positive one means that the
    // bottom line comes first.
    next.bottomUp = IsRgbFormat(next.pixelCode) && bmi.biHeight > 0;
    if (info.rcTarget.left < info.rcTarget.right && info.rcTarget.top < info.rcTarget.bottom)
        next.target = info.rcTarget;
    next.frameDuration = info.AvgTimePerFrame;
    // The size the client states sets the pin's framing, while frameBytes, the size from
    // validation, is what DeliverFrame requires of a buffer.
    next.imageSize = bmi.biSizeImage;
    next.frameBytes = size.imageSize;

    StreamFormatStatus status;
    status.active = true;
    status.outputWidth = size.width;
    status.outputHeight = size.height;
    status.frameDuration = next.frameDuration;
    status.pixelCode = next.pixelCode;
    const ULONG w = static_cast<ULONG>(status.outputWidth);
    const ULONG h = static_cast<ULONG>(status.outputHeight);
    // Reduces the output size to its lowest terms: 1920 by 1080 gives 16:9, and 720 by 576,
    // divided by 144, gives 5:4.
    const ULONG divisor = Gcd(w, h);
    status.aspectX = divisor != 0 ? w / divisor : 0;
    status.aspectY = divisor != 0 ? h / divisor : 0;
    if (IsRgbFormat(next.pixelCode)) {
        status.colorFormat = 1;
        status.quantizationRange = 1;
        status.saturationRange = 1;
    } else {
        // From 720 lines up the picture is taken as BT.709, below that as BT.601, so 1080 lines
        // give 3 and 576 give 2.
        status.colorFormat = status.outputHeight >= 720 ? 3 : 2;
        status.quantizationRange = 2;
        status.saturationRange = 2;
    }
    {
        // A running worker takes its copy of the format under the same lock.
        SpinLockGuard guard(lock_);
        format_ = next;
    }
    // A drawn OSD is made again for the new output; running out of board memory for it fails
    // the format.
    return filter_->StoreStreamStatus(slot_, status);
}

VideoPinFormat VideoPinContext::Format() {
    SpinLockGuard guard(lock_);
    return format_;
}

NTSTATUS VideoPinContext::Start() {
    if (streaming_)
        return STATUS_SUCCESS;
    const NTSTATUS status = StartStreaming(this);
    // Set only on success, so that Stop does not end a stream that never began and a later Start
    // can try again.
    streaming_ = NT_SUCCESS(status);
    return status;
}

void VideoPinContext::Stop() {
    if (!streaming_)
        return;
    StopStreaming(this);
    streaming_ = false;
}

NTSTATUS VideoPinContext::SetDeviceState(KSSTATE to, KSSTATE from) {
    switch (to) {
        case KSSTATE_STOP:
            Stop();
            // Otherwise the next wake would restart a stream that was stopped during sleep.
            stoppedBySleep_ = false;
            PublishCounters(DroppedFramesDetail{});
            clock_.Release();  // the hardware of a video pin needs no release
            return STATUS_SUCCESS;
        case KSSTATE_ACQUIRE:
            // Only on the way up; coming down from pause, the clock taken earlier is kept until
            // the pin stops.
            if (from == KSSTATE_STOP)
                clock_.Take(pin_);  // a graph without a clock is fine
            return STATUS_SUCCESS;
        case KSSTATE_PAUSE:
            if (from == KSSTATE_RUN)
                Stop();
            return STATUS_SUCCESS;
        case KSSTATE_RUN:
            return Start();
    }
    return STATUS_INVALID_PARAMETER;
}

void VideoPinContext::PublishCounters(const DroppedFramesDetail& counts) {
    SpinLockGuard guard(lock_);
    counts_ = counts;
}

DroppedFramesDetail VideoPinContext::Counters() {
    SpinLockGuard guard(lock_);
    return counts_;
}

NTSTATUS VideoPinContext::HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    if (request->Set != PROPSETID_VIDCAP_DROPPEDFRAMES ||
        request->Id != KSPROPERTY_DROPPEDFRAMES_CURRENT || data == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG length =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    DroppedFramesDetail counts;
    ULONG firstPlane;
    {
        // One moment's counts: the picture number and the drop count always agree.
        SpinLockGuard guard(lock_);
        counts = counts_;
        firstPlane = format_.firstPlaneSize;
    }
    auto* out = static_cast<KSPROPERTY_DROPPEDFRAMES_CURRENT_S*>(data);
    out->Property = *request;
    // With 100 frames delivered and 3 dropped, the picture number is 103 and the drop count 3.
    out->PictureNumber = static_cast<LONGLONG>(counts.delivered + counts.dropped);
    out->DropCount = static_cast<LONGLONG>(counts.dropped);
    out->AverageFrameSize = firstPlane;
    ULONG returned = sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S);
    // A caller with room for more also learns what was lost and why.
    if (length >= sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S) + sizeof(DroppedFramesDetail)) {
        std::memcpy(static_cast<UCHAR*>(data) + sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S), &counts,
                    sizeof(counts));
        returned += sizeof(DroppedFramesDetail);
    }
    // The I/O manager returns this many bytes to the caller, so it must include the extra counts
    // when they were written.
    irp->IoStatus.Information = returned;
    return STATUS_SUCCESS;
}

void VideoPinContext::PowerSleep() {
    // The stop is remembered only when a stream was running, so that waking does not start a pin
    // that was idle.
    if (streaming_) {
        Stop();
        stoppedBySleep_ = true;
    }
}

void VideoPinContext::PowerWake() {
    if (stoppedBySleep_) {
        // Cleared first, so a second wake without a sleep in between does nothing.
        stoppedBySleep_ = false;
        Start();
    }
}
