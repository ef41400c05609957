// The standard picture-control and analog-video-decoder properties of a channel's video capture
// filter. The picture controls (brightness, contrast, hue, saturation) live in the filter, where
// every frame reads them; a change is also stored in the channel's settings and marked for
// saving, and the filter starts from the stored values only when "PersistAmpSettings" is on. The
// decoder reports what the channel's input object reports; its standard is only remembered.
#pragma once

#include "driver/control/control_host.h"
#include "driver/streaming/video/video_filter.h"
#include "platform/ks/ks.h"

// One picture control: its property id, range (step 1), default, setting and live value.
struct ProcAmpControl {
    ULONG id;
    LONG minimum;
    LONG maximum;
    LONG defaultValue;
    LONG SettingsValues::*setting;
    LONG PictureControls::*live;
};
inline constexpr ProcAmpControl kProcAmpControls[] = {
    {0, -100, 100, 0, &SettingsValues::brightness, &PictureControls::brightness},
    {1, 50, 200, 100, &SettingsValues::contrast, &PictureControls::contrast},
    {2, -90, 90, 0, &SettingsValues::hue, &PictureControls::hue},
    {3, 0, 200, 100, &SettingsValues::saturation, &PictureControls::saturation},
};

// The analog standards a decoder reports it can take (every standard bit).
inline constexpr ULONG kDecoderStandardsSupported = 0x1FFFFF;
inline constexpr ULONG kDecoderHSyncPerVSync = 6;

class StandardVideoProperties {
  public:
    StandardVideoProperties(ControlHost* host, ULONG channel) : host_(host), channel_(channel) {}

    // STATUS_NOT_FOUND when the request is of neither set.
    NTSTATUS Handle(VideoFilterContext& filter, PIRP irp, PKSIDENTIFIER request, PVOID data);

  private:
    NTSTATUS ProcAmp(VideoFilterContext& filter, PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS Decoder(PIRP irp, PKSIDENTIFIER request, PVOID data);

    ControlHost* host_;
    ULONG channel_;
    volatile ULONG standard_ = 0;  // the decoder standard last set
};
