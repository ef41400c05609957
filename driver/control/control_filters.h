// The filter contexts that carry the control protocol: the video capture filter's (the
// streaming filter with its client session) and the audio capture filter's (a client session
// only). Requests of the six custom sets go first to the filter's session, then to the stream
// items (video filter only), then to the device handler; the administrator-only parts of the
// catalogue are refused to anyone else before any of them runs.
#pragma once

#include "driver/control/control_host.h"
#include "driver/control/filter_control_context.h"
#include "driver/control/standard_video_properties.h"
#include "driver/core/support/ks_context.h"
#include "driver/streaming/audio/audio_filter.h"
#include "driver/streaming/video/video_filter.h"

class ControlledVideoFilter final : public VideoFilterContext {
  public:
    ControlledVideoFilter(KSFILTER* filter, ULONG channel, StreamingHost* streaming,
                          ControlHost* control)
        : VideoFilterContext(filter, channel, streaming),
          control_(control),
          session_(control, channel),
          standard_(control, channel) {}

    NTSTATUS HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) override;

  private:
    ControlHost* control_;
    FilterControlContext session_;
    StandardVideoProperties standard_;
};

class AudioControlFilter final : public AudioFilterContext {
  public:
    AudioControlFilter(ULONG channel, AudioHost* audio, ControlHost* control)
        : AudioFilterContext(channel, audio), control_(control), session_(control, channel) {}

    NTSTATUS Initialize(PIRP irp) override {
        return control_ != nullptr ? AudioFilterContext::Initialize(irp)
                                   : STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) override;

  private:
    ControlHost* control_;
    FilterControlContext session_;
};

// The Create dispatches of a channel's video and audio capture filters.
NTSTATUS CreateControlledVideoFilter(KSFILTER* filter, PIRP irp, ULONG channel,
                                     StreamingHost* streaming, ControlHost* control);
NTSTATUS CreateAudioControlFilter(KSFILTER* filter, PIRP irp, ULONG channel, AudioHost* audio,
                                  ControlHost* control);

// How long a request waits for the device to finish starting before it is refused.
inline constexpr LONGLONG kStartWait100ns = 5 * 10'000'000LL;
