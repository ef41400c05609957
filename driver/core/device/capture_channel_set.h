// The device's channel capture engines: one CaptureChannel per channel over its part of the frame
// memory, set up at board initialisation and dropped at shut-down. The set is also what the
// device's video completion pass runs the channels' frame-status words through.
#pragma once

#include "driver/board/video/capture_engine.h"
#include "driver/core/device/device_hooks.h"

class CaptureChannelSet final : public DeviceInterruptHooks {
  public:
    CaptureChannelSet() = default;
    CaptureChannelSet(const CaptureChannelSet&) = delete;
    CaptureChannelSet& operator=(const CaptureChannelSet&) = delete;

    // Reads the ring geometry from the global block (stores per channel, at most 8; bytes per
    // store; the layout bit that says whether half-size copies follow the full stores) and sets
    // up `channels` channels. Channel c keeps its stores at c x stores x bytes; its half-size
    // stores, when the board has them, at stores x channels x bytes + c x stores x (bytes / 4).
    // STATUS_INVALID_PARAMETER for more than 8 channels; STATUS_DEVICE_CONFIGURATION_ERROR when
    // the board reports no stores or a layout beyond 4 GiB. PASSIVE_LEVEL; the DPC must not run
    // the set meanwhile (it ignores it until the set is ready).
    NTSTATUS Initialize(RegisterAccess* registers, ULONG channels, ULONG pixelAlignment);
    // The DPC leaves the channels alone from now on. Called after the interrupt path is quiet.
    void Reset();

    // Null for a channel the set does not have or while it is not set up.
    CaptureChannel* Channel(ULONG channel);
    ULONG Count() const;

    // ---- DeviceInterruptHooks ----
    void AckInputInterrupt(ULONG) override {}
    // Stops the channel's engine; reconfiguration (by the service thread) starts it again.
    ULONG64 ResetCapture(ULONG channel) override;
    ULONG64 HandleFrameEvents(ULONG channel, ULONG status) override;

  private:
    CaptureChannel channels_[kCaptureChannelCount];
    volatile LONG ready_ = 0;  // channels set up
};
