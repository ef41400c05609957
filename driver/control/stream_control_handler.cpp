#include "driver/control/stream_control_handler.h"

#include "driver/control/setting_limits.h"
#include "shared/control/stream_records.h"

namespace {

struct StreamItem {
    SettingsStream preset;  // index into the settings' presets
    ULONG slot;             // the filter's stream slot
    ULONG offset;           // the item's place among the stream's six ids
};

StreamItem StreamOf(ULONG id) {
    const bool capture = id < KSPROPERTY_CAPTURE_PREVIEW_STREAM_STATUS;
    return {capture ? kCaptureStream : kPreviewStream,
            capture ? kCaptureStreamSlot : kPreviewStreamSlot,
            id - (capture ? KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS
                          : KSPROPERTY_CAPTURE_PREVIEW_STREAM_STATUS)};
}

// Item offsets within a stream's six ids.
enum : ULONG { kStatus, kProcessingPreset, kProcessing, kOsdPreset, kOsd, kOverlay };

control::StreamStatus WireStatus(const StreamFormatStatus& s) {
    control::StreamStatus wire{};
    wire.active = s.active ? 1 : 0;
    wire.width = s.outputWidth;
    wire.height = s.outputHeight;
    wire.frameDuration = s.frameDuration < 0              ? 0
                         : s.frameDuration > 0xFFFFFFFFll ? 0xFFFFFFFFu
                                                          : static_cast<uint32_t>(s.frameDuration);
    wire.pixelFormat = s.pixelCode;
    wire.aspectX = static_cast<int32_t>(s.aspectX);
    wire.aspectY = static_cast<int32_t>(s.aspectY);
    wire.colorFormat = static_cast<int32_t>(s.colorFormat);
    wire.quantizationRange = static_cast<int32_t>(s.quantizationRange);
    wire.saturationRange = static_cast<int32_t>(s.saturationRange);
    return wire;
}

// A processing record obeys the limits of the stream's stored preset in the registry.
bool ProcessingKeepsLimits(ControlHost& host, SettingsStream preset,
                           const VideoProcessingSettings& record) {
    SettingsValues candidate = host.Settings().Values();
    candidate.presets[preset].processing = record;
    return SettingsKeepLimits(candidate,
                              offsetof(SettingsValues, presets) + preset * sizeof(StreamPreset) +
                                  offsetof(StreamPreset, processing),
                              sizeof(VideoProcessingSettings));
}

bool OsdKeepsLimits(ControlHost& host, SettingsStream preset, const OsdSettings& record) {
    // The path must end within the record.
    // The record is byte-packed: its characters are read as bytes, never through a reference.
    const auto* path = reinterpret_cast<const UCHAR*>(&record) + offsetof(OsdSettings, path);
    bool terminated = false;
    for (ULONG i = 0; i < kOsdPathCharacters && !terminated; ++i)
        terminated = path[2 * i] == 0 && path[2 * i + 1] == 0;
    if (!terminated || record.enabled > 1)
        return false;
    SettingsValues candidate = host.Settings().Values();
    candidate.presets[preset].osd = record;
    return SettingsKeepLimits(candidate,
                              offsetof(SettingsValues, presets) + preset * sizeof(StreamPreset) +
                                  offsetof(StreamPreset, osd),
                              sizeof(OsdSettings));
}

}  // namespace

NTSTATUS HandleStreamControl(ControlHost& host, VideoFilterContext& filter,
                             ControlRequest& request) {
    const StreamItem stream = StreamOf(request.Id());
    switch (stream.offset) {
        case kStatus:
            return request.Reply(WireStatus(filter.StreamStatus(stream.slot)));
        case kProcessingPreset: {
            if (request.get) {
                return request.Reply(host.Settings().Inspect(
                    [&](const SettingsValues& v) { return v.presets[stream.preset].processing; }));
            }
            VideoProcessingSettings record{};
            if (!request.Payload(&record) || !ProcessingKeepsLimits(host, stream.preset, record))
                return STATUS_INVALID_PARAMETER;
            host.Settings().Update(
                [&](SettingsValues& v) { v.presets[stream.preset].processing = record; });
            return STATUS_SUCCESS;
        }
        case kProcessing: {
            if (request.get)
                return request.Reply(filter.StreamProcessing(stream.slot));
            VideoProcessingSettings record{};
            if (!request.Payload(&record) || !ProcessingKeepsLimits(host, stream.preset, record))
                return STATUS_INVALID_PARAMETER;
            return filter.SetStreamProcessing(stream.slot, record);
        }
        case kOsdPreset: {
            if (request.get) {
                return request.Reply(host.Settings().Inspect(
                    [&](const SettingsValues& v) { return v.presets[stream.preset].osd; }));
            }
            OsdSettings record{};
            if (!request.Payload(&record) || !OsdKeepsLimits(host, stream.preset, record))
                return STATUS_INVALID_PARAMETER;
            host.Settings().Update(
                [&](SettingsValues& v) { v.presets[stream.preset].osd = record; });
            return STATUS_SUCCESS;
        }
        case kOsd: {
            if (request.get)
                return request.Reply(filter.LiveOsd(stream.slot));
            OsdSettings record{};
            if (!request.Payload(&record) || !OsdKeepsLimits(host, stream.preset, record))
                return STATUS_INVALID_PARAMETER;
            // The record is kept even when its picture cannot be loaded; the load's status is
            // the answer.
            return filter.SetLiveOsd(stream.slot, record);
        }
        case kOverlay: {
            if (request.get)
                return request.Reply(filter.LiveOverlay(stream.slot));
            control::OverlaySettings record{};
            if (!request.Payload(&record))
                return STATUS_INVALID_PARAMETER;
            return filter.SetLiveOverlay(stream.slot, record, host.OverlayImageList());
        }
        default:
            return STATUS_NOT_IMPLEMENTED;
    }
}
