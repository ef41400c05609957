// One buffer of a running video pin: the leading buffer of the pin's queue is filled from a ring
// frame through a transfer path (straight into the buffer, or through the path's scratch frame
// when the buffer is tiled graphics memory), then time-stamped and completed.
#include "driver/streaming/video/streaming_host.h"
#include "driver/streaming/video/video_pin.h"
#include "driver/streaming/video/video_stream_worker.h"

namespace {

// A buffer the engine can fill: one with data and with mappings left.
bool Fillable(const KSSTREAM_POINTER& pointer) {
    const KSSTREAM_HEADER* header = pointer.StreamHeader;
    return header != nullptr && header->Data != nullptr && header->FrameExtent != 0 &&
           pointer.Offset != nullptr && pointer.Offset->Mappings != nullptr &&
           pointer.Offset->Remaining != 0;
}

StreamProcessing ProcessingOf(const VideoProcessingSettings& s) {
    StreamProcessing p;
    p.crop = KS_RECT{s.cropLeft, s.cropTop, s.cropRight, s.cropBottom};
    p.aspectX = s.aspectX > 0 ? static_cast<ULONG>(s.aspectX) : 0;
    p.aspectY = s.aspectY > 0 ? static_cast<ULONG>(s.aspectY) : 0;
    p.colourFormat = s.colorFormat > 0 ? static_cast<ULONG>(s.colorFormat) : 0;
    p.quantizationRange = s.quantizationRange > 0 ? static_cast<ULONG>(s.quantizationRange) : 0;
    p.saturationRange = s.saturationRange > 0 ? static_cast<ULONG>(s.saturationRange) : 0;
    p.deinterlaceMode = s.deinterlaceMode > 0 ? static_cast<ULONG>(s.deinterlaceMode) : 0;
    p.aspectConversionMode = s.aspectConversion > 0 ? static_cast<ULONG>(s.aspectConversion) : 0;
    return p;
}

// Bytes the buffer's remaining mappings cover, in 64 bits.
ULONGLONG MappedBytes(const KSSTREAM_POINTER_OFFSET& offset) {
    ULONGLONG bytes = 0;
    for (ULONG i = 0; i < offset.Remaining; ++i)
        bytes += offset.Mappings[i].ByteCount;
    return bytes;
}

}  // namespace

void VideoStream::DeliverFrame(ULONG ringIndex, bool lowLatency) {
    PKSSTREAM_POINTER pointer =
        KsPinGetLeadingEdgeStreamPointer(pin_->Pin(), KSSTREAM_POINTER_STATE_LOCKED);
    if (pointer == nullptr) {
        ++counts_.skippedNoBuffer;
        return;
    }
    while (!Fillable(*pointer)) {
        if (pointer->StreamHeader != nullptr)
            pointer->StreamHeader->DataUsed = 0;
        if (!NT_SUCCESS(KsStreamPointerAdvance(pointer))) {
            KsStreamPointerUnlock(pointer, FALSE);
            ++counts_.skippedNoBuffer;
            return;
        }
    }

    // The format as it is now: a format change while the pin runs may have replaced it, and the
    // buffers queued before it may be too small for the new one.
    const VideoPinFormat format = pin_->Format();
    KSSTREAM_HEADER* header = pointer->StreamHeader;
    if (header->FrameExtent < format.frameBytes ||
        MappedBytes(*pointer->Offset) < format.frameBytes) {
        CompleteEmpty(pointer);
        return;
    }

    const PictureControls controls = filter_->Controls();
    const VideoProcessingSettings processing = filter_->StreamProcessing(pin_->StreamSlot());

    TransferRequest request;
    request.channel = channel_;
    request.ringIndex = ringIndex;
    request.allowStatusPicture = true;
    request.mappings = pointer->Offset->Mappings;
    request.mappingCount = pointer->Offset->Remaining;
    request.data = static_cast<UCHAR*>(header->Data);
    request.length = header->FrameExtent;
    request.fourcc = format.pixelCode;
    request.width = format.width > 0 ? static_cast<ULONG>(format.width) : 0;
    request.height = format.height > 0 ? static_cast<ULONG>(format.height) : 0;
    request.stride = format.stride;
    request.bitCount = format.bitCount;
    request.bottomUp = format.bottomUp;
    request.target = format.target;
    request.adjustments = PictureAdjustments{controls.brightness, controls.contrast,
                                             controls.saturation, controls.hue};
    request.processing = ProcessingOf(processing);
    request.stopRequested = &stop_;
    request.stopEvent = &stopping_;

    TransferPathHost& host = host_->TransferPaths();
    // Which input frame the buffer gets, when it gets one (a status picture is none).
    RingFrame ring;
    CaptureChannel* channel = host_->CaptureEngine(channel_);
    const bool fromInput = host.SignalState(channel_) == kSignalLocked && channel != nullptr &&
                           NT_SUCCESS(channel->ReadRingFrame(ringIndex, &ring));

    const bool tiled =
        tilingDetection_ && request.mappingCount == 1 &&
        tiling_.IsTiled(host, request.data, request.length, request.stride, request.mappings[0]);
    // The stream's overlay stays as chosen until the transfer has ended.
    StreamOverlay* overlay = filter_->Overlay(pin_->StreamSlot());
    TransferOverlay chosen;
    const bool overlaid = overlay != nullptr && overlay->SelectForFrame(&chosen, request.width, request.height);
    request.overlay = overlaid ? &chosen : nullptr;
    const NTSTATUS status =
        RunTransfer(host, tiled ? TransferRoute::kCopy : TransferRoute::kDirect, request);
    if (overlaid)
        overlay->EndFrame();
    if (!NT_SUCCESS(status)) {
        // The buffer goes back without a picture: nothing is claimed that was not written.
        CompleteEmpty(pointer);
        return;
    }
    if (fromInput) {
        TrackInputFrame(&tracker_, &inputCounts_, ring.sequence, ring.startTime[0], pacer_.duration,
                        lowLatency);
    } else {
        tracker_ = {};
    }
    CompleteFrame(pointer, format.frameBytes);
}

void VideoStream::CompleteEmpty(PKSSTREAM_POINTER pointer) {
    KSSTREAM_HEADER* header = pointer->StreamHeader;
    header->DataUsed = 0;
    header->OptionsFlags = 0;
    ++pacer_.dropped;
    ++counts_.emptyBuffers;
    PublishCounters();
    KsStreamPointerUnlock(pointer, TRUE);
}

void VideoStream::CompleteFrame(PKSSTREAM_POINTER pointer, ULONG dataUsed) {
    FrameStamping stamping;
    stamping.capturePin = pin_->StreamSlot() == kCaptureStreamSlot;
    PIKSREFERENCECLOCK clock = pin_->Clock();
    stamping.hasClock = clock != nullptr;
    stamping.timestampMode = timestampMode_;
    if (clock != nullptr) {
        LONGLONG systemTime = 0;
        stamping.clockTime = clock->GetCorrelatedTime(&systemTime);
    }
    stamping.offsetMilliseconds = timestampOffset_;
    stamping.duration = pacer_.duration;
    StampCompletedFrame(pointer->StreamHeader, dataUsed, stamping, &pacer_);
    // The pin's counters include the frame before the application has it.
    PublishCounters();
    KsStreamPointerUnlock(pointer, TRUE);
}
