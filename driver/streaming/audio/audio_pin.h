// The audio capture pin: its connection format, the pin-state logic that holds the board's audio
// capture engine from acquire to stop and runs the stream in the run state, the pin's framing,
// and the position property.
#pragma once

#include "driver/core/support/ks_context.h"
#include "driver/streaming/audio/audio_filter.h"
#include "driver/streaming/audio/audio_format.h"
#include "platform/kernel/spinlock.h"

class AudioStream;

class AudioPinContext final : public PinContext {
  public:
    explicit AudioPinContext(KSPIN* pin);
    ~AudioPinContext() override;

    NTSTATUS Initialize(PIRP irp) override;
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    NTSTATUS SetDataFormat(const KSDATARANGE* range) override;
    NTSTATUS HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) override;
    void PowerSleep() override;
    void PowerWake() override;

    KSPIN* Pin() const { return pin_; }
    AudioFilterContext* Filter() const { return filter_; }
    const AudioPinFormat& Format() const { return format_; }
    // The graph's clock while the pin is past stop; null when the graph has none.
    PIKSREFERENCECLOCK Clock() const { return clock_.Get(); }
    // Bytes delivered since the pin last started, published by the stream.
    void SetBytePosition(ULONGLONG bytes);
    ULONGLONG BytePosition();

  private:
    NTSTATUS Start(bool fresh);
    void Stop();
    void ReleaseEngine();

    KSPIN* pin_;
    AudioFilterContext* filter_ = nullptr;
    AudioPinFormat format_;
    KSPIN_LOCK lock_{};  // guards bytePosition_
    ULONGLONG bytePosition_ = 0;
    PinReferenceClock clock_;
    AudioStream* stream_ = nullptr;
    bool engineHeld_ = false;
    bool stoppedBySleep_ = false;
};
