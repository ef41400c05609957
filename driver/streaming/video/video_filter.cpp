#include "driver/streaming/video/video_filter.h"

#include <cstddef>
#include <cstring>

#include "driver/streaming/video/streaming_host.h"
#include "driver/streaming/video/video_ranges.h"

VideoFilterContext::VideoFilterContext(KSFILTER* filter, ULONG channel, StreamingHost* host)
    : filter_(filter), channel_(channel), host_(host) {
    for (StreamSlot& slot : slots_)
        KeInitializeMutex(&slot.mutex, 0);
    KeInitializeSpinLock(&lock_);
}

NTSTATUS VideoFilterContext::Initialize(PIRP) {
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    controls_ = host_->Settings().Inspect([](const SettingsValues& v) {
        return v.persistAmpSettings ? PictureControls{v.contrast, v.brightness, v.saturation, v.hue}
                                    : PictureControls{};
    });
    // The capture stream's presets are the settings' first, the preview stream's the second.
    host_->Settings().Inspect([this](const SettingsValues& v) {
        slots_[kCaptureStreamSlot].processing = v.presets[kCaptureStream].processing;
        slots_[kPreviewStreamSlot].processing = v.presets[kPreviewStream].processing;
        slots_[kCaptureStreamSlot].osd = v.presets[kCaptureStream].osd;
        slots_[kPreviewStreamSlot].osd = v.presets[kPreviewStream].osd;
        return 0;
    });
    return STATUS_SUCCESS;
}

NTSTATUS VideoFilterContext::Intersect(PIRP, PKSP_PIN, PKSDATARANGE callerRange,
                                       PKSDATARANGE ownRange, ULONG bufferSize, PVOID data,
                                       PULONG dataSize) {
    if (callerRange == nullptr || ownRange == nullptr || dataSize == nullptr ||
        ownRange->FormatSize < sizeof(KS_DATARANGE_VIDEO)) {
        return STATUS_NO_MATCH;
    }
    return IntersectVideoRange(callerRange, reinterpret_cast<const KS_DATARANGE_VIDEO*>(ownRange),
                               bufferSize, data, dataSize);
}

NTSTATUS VideoFilterContext::StoreStreamStatus(ULONG slot, const StreamFormatStatus& status) {
    if (slot > 1)
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(slots_[slot].mutex);
    {
        SpinLockGuard lock(lock_);
        slots_[slot].status = status;
    }
    return FollowTarget(slot);
}

StreamFormatStatus VideoFilterContext::StreamStatus(ULONG slot) {
    if (slot > 1)
        return {};
    SpinLockGuard lock(lock_);
    return slots_[slot].status;
}

PictureControls VideoFilterContext::Controls() {
    SpinLockGuard lock(lock_);
    return controls_;
}

void VideoFilterContext::SetControl(LONG PictureControls::*control, LONG value) {
    SpinLockGuard lock(lock_);
    controls_.*control = value;
}

VideoProcessingSettings VideoFilterContext::StreamProcessing(ULONG slot) {
    if (slot > 1)
        return {};
    SpinLockGuard lock(lock_);
    return slots_[slot].processing;
}

NTSTATUS VideoFilterContext::SetStreamProcessing(ULONG slot,
                                                 const VideoProcessingSettings& settings) {
    if (slot > 1)
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(slots_[slot].mutex);
    {
        SpinLockGuard lock(lock_);
        slots_[slot].processing = settings;
    }
    return FollowTarget(slot);
}

OsdTarget VideoFilterContext::TargetOf(ULONG slot) {
    SpinLockGuard lock(lock_);
    const StreamSlot& s = slots_[slot];
    if (!s.status.active || s.status.outputWidth <= 0 || s.status.outputHeight <= 0)
        return {};
    auto chosen = [](LONG setting, ULONG fallback) {
        return setting > 0 ? static_cast<ULONG>(setting) : fallback;
    };
    OsdTarget t;
    t.width = static_cast<ULONG>(s.status.outputWidth);
    t.height = static_cast<ULONG>(s.status.outputHeight);
    t.colourFormat = chosen(s.processing.colorFormat, s.status.colorFormat);
    t.quantizationRange = chosen(s.processing.quantizationRange, s.status.quantizationRange);
    t.saturationRange = chosen(s.processing.saturationRange, s.status.saturationRange);
    return t;
}

NTSTATUS VideoFilterContext::FollowTarget(ULONG slot) {
    UploadContext uploads;
    PictureLoadContext context;
    if (host_ == nullptr || !host_->PictureUploads(&uploads, &context))
        return slots_[slot].overlay.Drawn() ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
    return slots_[slot].overlay.Follow(context, TargetOf(slot));
}

OsdSettings VideoFilterContext::LiveOsd(ULONG slot) {
    if (slot > 1)
        return {};
    SpinLockGuard lock(lock_);
    return slots_[slot].osd;
}

NTSTATUS VideoFilterContext::SetLiveOsd(ULONG slot, const OsdSettings& settings) {
    if (slot > 1)
        return STATUS_INVALID_PARAMETER;
    // The file is read before the stream's lock is taken: a slow file holds up no format change
    // and no frame.
    OsdPicture loaded;
    const NTSTATUS loadStatus = settings.enabled != 0 ? loaded.Load(settings) : STATUS_SUCCESS;
    KMutexGuard guard(slots_[slot].mutex);
    {
        SpinLockGuard lock(lock_);
        slots_[slot].osd = settings;
    }
    StreamOverlay& overlay = slots_[slot].overlay;
    overlay.Release();
    if (settings.enabled == 0 || !NT_SUCCESS(loadStatus))
        return loadStatus;
    UploadContext uploads;
    PictureLoadContext context;
    if (host_ == nullptr || !host_->PictureUploads(&uploads, &context))
        return STATUS_INSUFFICIENT_RESOURCES;
    return overlay.Install(context, loaded, TargetOf(slot));
}

void VideoFilterContext::PrepareStreamOsd(ULONG slot) {
    if (slot > 1)
        return;
    const OsdSettings settings = LiveOsd(slot);
    if (settings.enabled == 0)
        return;
    // Read before the stream's lock is taken; a stream starts with or without its OSD.
    OsdPicture loaded;
    if (!NT_SUCCESS(loaded.Load(settings)))
        return;
    KMutexGuard guard(slots_[slot].mutex);
    UploadContext uploads;
    PictureLoadContext context;
    if (host_ == nullptr || !host_->PictureUploads(&uploads, &context))
        return;
    (void)slots_[slot].overlay.Install(context, loaded, TargetOf(slot));
}

void VideoFilterContext::ReleaseStreamOsd(ULONG slot) {
    if (slot > 1)
        return;
    KMutexGuard guard(slots_[slot].mutex);
    slots_[slot].overlay.Release();
}

control::OverlaySettings VideoFilterContext::LiveOverlay(ULONG slot) {
    if (slot > 1)
        return {};
    SpinLockGuard lock(lock_);
    return slots_[slot].client;
}

NTSTATUS VideoFilterContext::SetLiveOverlay(ULONG slot, const control::OverlaySettings& settings,
                                            OverlayImages& images) {
    OverlayRectangle rectangles[kMaximumOverlayRectangles] = {};
    if (slot > 1 || !OverlayRectanglesFrom(reinterpret_cast<const UCHAR*>(&settings) +
                                               offsetof(control::OverlaySettings, rectangles),
                                           settings.rectangleCount, rectangles))
        return STATUS_INVALID_PARAMETER;
    const ULONG64 image = settings.image;
    if (image != 0 && !NT_SUCCESS(images.AddReference(image, nullptr)))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(slots_[slot].mutex);
    const ULONG64 previous =
        slots_[slot].overlay.SetClient(&images, image, rectangles, settings.rectangleCount);
    if (previous != 0)
        (void)images.Release(previous, nullptr);
    SpinLockGuard lock(lock_);
    slots_[slot].client = settings;
    return STATUS_SUCCESS;
}
