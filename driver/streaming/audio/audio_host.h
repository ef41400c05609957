// What a channel's audio filter and its pin need of the device that publishes them: the channel
// settings, the device's start, the channel notifiers, the channels' input objects, the audio
// capture engine's reference count and the audio ring the engine writes. The device implements
// it, so audio code never sees the device object itself.
#pragma once

#include "driver/core/service/channel_notifier.h"
#include "driver/input/status/input_object.h"
#include "driver/settings/channel_settings.h"
#include "platform/kernel/dispatcher.h"

inline constexpr ULONG kAudioRingBlocks = 32;

class AudioHost {
  public:
    virtual ChannelSettings& Settings() = 0;
    // Signalled while the device runs.
    virtual PKEVENT DeviceStartedEvent() = 0;
    virtual ChannelNotifierSet& Notifiers() = 0;
    // A channel's input object; null outside start and stop.
    virtual InputObject* ChannelInput(ULONG channel) = 0;
    // The engine runs while the count is above zero (any level up to DISPATCH_LEVEL).
    virtual void AcquireCaptureEngine() = 0;
    virtual void ReleaseCaptureEngine() = 0;
    // The newest complete block of the ring (0 to 31), or -1 while the engine is stopped.
    virtual LONG AudioWriteIndex() const = 0;
    // The ring's memory (32 blocks of 6160 bytes), null while the device has none.
    virtual const UCHAR* AudioRingMemory() const = 0;
    // The interface format the engine was last started with: how the words in the ring are
    // justified (the input may already report another until the engine is started again).
    virtual AudioInputFormat CaptureEngineFormat() = 0;
    // Whether the board's engine writes 16 words a frame.
    virtual bool WideAudioEngine() const = 0;

  protected:
    ~AudioHost() = default;
};
