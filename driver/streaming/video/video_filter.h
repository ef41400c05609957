// The video capture filter of a channel: its two stream slots (0 preview, 1 capture) with the
// format status each running pin publishes, the stream's live processing and OSD settings and its
// overlay, the picture controls, and the filter's intersection handler for the capture and
// preview pins.
#pragma once

#include "driver/core/support/ks_context.h"
#include "driver/streaming/pictures/stream_overlay.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/spinlock.h"
#include "shared/control/stream_records.h"
#include "shared/stream_settings.h"

class StreamingHost;

inline constexpr ULONG kPreviewStreamSlot = 0;
inline constexpr ULONG kCaptureStreamSlot = 1;

// What a stream's pin derived from its format (all zero while the slot has no pin).
struct StreamFormatStatus {
    bool active = false;
    LONG outputWidth = 0;
    LONG outputHeight = 0;
    LONGLONG frameDuration = 0;
    ULONG pixelCode = 0;
    ULONG aspectX = 0;
    ULONG aspectY = 0;
    ULONG colorFormat = 0;        // 1 RGB, 2 BT.601, 3 BT.709
    ULONG quantizationRange = 0;  // 1 full, 2 limited
    ULONG saturationRange = 0;    // 1 full, 2 limited
};

struct PictureControls {
    LONG contrast = 100;
    LONG brightness = 0;
    LONG saturation = 100;
    LONG hue = 0;
};

class VideoFilterContext : public FilterContext {
  public:
    // `host` is the device that published the filter (null fails the initialisation).
    VideoFilterContext(KSFILTER* filter, ULONG channel, StreamingHost* host);
    ~VideoFilterContext() override = default;

    NTSTATUS Initialize(PIRP irp) override;
    NTSTATUS Intersect(PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange, PKSDATARANGE ownRange,
                       ULONG bufferSize, PVOID data, PULONG dataSize) override;

    ULONG Channel() const { return channel_; }
    StreamingHost* Host() const { return host_; }
    KSFILTER* Filter() const { return filter_; }

    // Stores the stream's status under the slot's mutex and the filter's spinlock; a drawn OSD is
    // then made again for the new output when its size or colour values changed, and the status
    // of that is returned (STATUS_INSUFFICIENT_RESOURCES when board memory runs out).
    NTSTATUS StoreStreamStatus(ULONG slot, const StreamFormatStatus& status);
    StreamFormatStatus StreamStatus(ULONG slot);
    PictureControls Controls();
    // Replaces one picture control under the filter's spinlock; the next frame uses it.
    void SetControl(LONG PictureControls::*control, LONG value);
    // The stream's live processing settings (crop, aspect, colour, deinterlacing, low latency),
    // taken from the channel's stream presets when the filter is created; read and written under
    // the filter's spinlock.
    VideoProcessingSettings StreamProcessing(ULONG slot);
    // Also makes a drawn OSD again when the output's colour values changed.
    NTSTATUS SetStreamProcessing(ULONG slot, const VideoProcessingSettings& settings);

    // The stream's live OSD settings, taken from the presets when the filter is created.
    OsdSettings LiveOsd(ULONG slot);
    // Stores the settings, drops the OSD picture and, when they are enabled, loads and makes it
    // again; the status of that load (the settings are kept either way).
    NTSTATUS SetLiveOsd(ULONG slot, const OsdSettings& settings);
    // A stream starting: its OSD is loaded and made when the live settings enable it (a failure
    // leaves the stream without OSD). A stream stopping: its OSD is dropped.
    void PrepareStreamOsd(ULONG slot);
    void ReleaseStreamOsd(ULONG slot);
    // The stream's client overlay: the record as set (zero until one is), and setting it. A
    // non-zero image must be live in `images` and gains the stream's reference; the image shown
    // before loses it. STATUS_INVALID_PARAMETER for a dead handle, more than four rectangles or
    // an empty or negative one.
    control::OverlaySettings LiveOverlay(ULONG slot);
    NTSTATUS SetLiveOverlay(ULONG slot, const control::OverlaySettings& settings,
                            OverlayImages& images);
    // The stream's overlay, for its frames (null for a slot that does not exist).
    StreamOverlay* Overlay(ULONG slot) { return slot > 1 ? nullptr : &slots_[slot].overlay; }

  private:
    struct StreamSlot {
        KMUTEX mutex;
        StreamFormatStatus status;
        VideoProcessingSettings processing;
        OsdSettings osd;
        control::OverlaySettings client{};
        StreamOverlay overlay;
    };

    // What the slot's OSD is made for now.
    OsdTarget TargetOf(ULONG slot);
    // Follows a change of the target with a drawn OSD; under the slot's mutex.
    NTSTATUS FollowTarget(ULONG slot);

    KSFILTER* filter_;
    ULONG channel_;
    StreamingHost* host_ = nullptr;
    StreamSlot slots_[2];
    KSPIN_LOCK lock_{};
    PictureControls controls_;
};
