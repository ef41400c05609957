// The audio capture filter of a channel: its intersection handler, the volume and mute nodes'
// properties (kept in the channel settings, the volume also handed to the input that applies
// part of it), and the automation tables of its nodes and its capture pin.
#pragma once

#include "driver/core/support/ks_context.h"
#include "driver/streaming/audio/audio_host.h"
#include "platform/ks/ks.h"

inline constexpr ULONG kAudioMuteNode = 0;
inline constexpr ULONG kAudioVolumeNode = 1;
// Node volumes, dB in 16.16: -90 dB to +10 dB in steps of 0.5 dB.
inline constexpr LONG kAudioVolumeMinimum = -0x5A0000;
inline constexpr LONG kAudioVolumeMaximum = 0xA0000;
inline constexpr LONG kAudioVolumeStep = 0x8000;

class AudioFilterContext : public FilterContext {
  public:
    // `host` is the device that published the filter (null fails the initialisation).
    AudioFilterContext(ULONG channel, AudioHost* host) : channel_(channel), host_(host) {}
    ~AudioFilterContext() override = default;

    NTSTATUS Initialize(PIRP irp) override;
    NTSTATUS Intersect(PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange, PKSDATARANGE ownRange,
                       ULONG bufferSize, PVOID data, PULONG dataSize) override;
    // The audio nodes' properties; anything else is STATUS_INVALID_PARAMETER.
    NTSTATUS HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) override;

    ULONG Channel() const { return channel_; }
    AudioHost* Host() const { return host_; }

  private:
    NTSTATUS NodeProperty(PIRP irp, PKSIDENTIFIER request, PVOID data);

    ULONG channel_;
    AudioHost* host_;
};

extern const KSAUTOMATION_TABLE kAudioMuteNodeAutomation;
extern const KSAUTOMATION_TABLE kAudioVolumeNodeAutomation;
extern const KSAUTOMATION_TABLE kAudioPinAutomation;
extern const KSPIN_DISPATCH kAudioPinDispatch;
