#include "driver/streaming/video/video_filter.h"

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

void VideoFilterContext::StoreStreamStatus(ULONG slot, const StreamFormatStatus& status) {
    if (slot > 1)
        return;
    KMutexGuard guard(slots_[slot].mutex);
    SpinLockGuard lock(lock_);
    slots_[slot].status = status;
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

void VideoFilterContext::SetStreamProcessing(ULONG slot, const VideoProcessingSettings& settings) {
    if (slot > 1)
        return;
    SpinLockGuard lock(lock_);
    slots_[slot].processing = settings;
}
