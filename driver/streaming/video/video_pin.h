// The capture and preview pins of a video filter: format validation and what a pin derives from
// its format, the pin-state logic that starts and stops the stream engine, the allocator framing
// and the dropped-frames property.
#pragma once

#include "driver/core/support/ks_context.h"
#include "driver/streaming/video/video_filter.h"
#include "driver/streaming/video/video_ranges.h"
#include "platform/kernel/spinlock.h"
#include "shared/dropped_frames_detail.h"

// What the pin's format says about the buffers it fills.
struct VideoPinFormat {
    ULONG pixelCode = 0;  // four-character code the board produces
    ULONG bitCount = 0;
    ULONG stride = 0;  // bytes per line of the first plane
    LONG width = 0;
    LONG height = 0;  // absolute value of biHeight
    ULONG firstPlaneSize = 0;
    bool bottomUp = false;
    KS_RECT target{};  // the part of the buffer that receives the picture
    LONGLONG frameDuration = 0;
    ULONG imageSize = 0;   // biSizeImage
    ULONG frameBytes = 0;  // bytes one frame fills: the whole bitmap of the format
};

class VideoStream;

class VideoPinContext final : public PinContext {
  public:
    VideoPinContext(KSPIN* pin, ULONG streamSlot);
    ~VideoPinContext() override;

    NTSTATUS Initialize(PIRP irp) override;
    void Close() override;
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    NTSTATUS SetDataFormat(const KSDATARANGE* range) override;
    NTSTATUS HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) override;
    void PowerSleep() override;
    void PowerWake() override;

    KSPIN* Pin() const { return pin_; }
    VideoFilterContext* Filter() const { return filter_; }
    ULONG StreamSlot() const { return slot_; }
    // A copy of the current format: a format change may replace it while the pin runs.
    VideoPinFormat Format();
    bool Streaming() const { return streaming_; }
    // The graph's clock while the pin is past stop; null when the graph has none.
    PIKSREFERENCECLOCK Clock() const { return clock_.Get(); }

    // What the stream engine counted, published and read as one record.
    void PublishCounters(const DroppedFramesDetail& counts);
    DroppedFramesDetail Counters();
    // The stream engine's state while the pin streams (owned by the engine).
    VideoStream* stream = nullptr;

  private:
    NTSTATUS ApplyFormat(const KSDATAFORMAT* format, const ValidatedVideoFormat& size);
    NTSTATUS Start();
    void Stop();

    KSPIN* pin_;
    ULONG slot_;
    VideoFilterContext* filter_ = nullptr;
    KSPIN_LOCK lock_{};  // guards format_ and the counters
    VideoPinFormat format_;
    DroppedFramesDetail counts_{};
    PinReferenceClock clock_;
    bool streaming_ = false;
    bool stoppedBySleep_ = false;
};

// The pixel code of a format's compression, bit count and (for bit fields) colour masks.
ULONG PixelCodeOf(ULONG compression, ULONG bitCount, const ULONG* masks);

extern const KSPIN_DISPATCH kVideoPinDispatch;
extern const KSAUTOMATION_TABLE kVideoPinAutomation;

// The analog-video-in pin carries no data: what arrives is dropped.
NTSTATUS AnalogVideoInProcess(KSPIN* pin);
