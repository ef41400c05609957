// What an input object needs from the device that owns it: the channel notifiers, timer items of
// the device's software timer queue, the settings values the objects read and write, the line-input
// audio codecs on the board's I2C bus, and the register window. The device object implements it;
// tests supply their own.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/input/status/input_status.h"
#include "platform/kernel/types.h"

struct TimerEntry;
struct CustomTiming;
struct CustomResolution;
class I2cAccess;
class SerialBus16;

// The settings of the analog inputs, as stored (the receiver clamps them).
struct AnalogInputSettings {
    ULONG syncSliceLevel = 365;     // "VideoSyncSliceLevel"
    bool hpSyncMeter = true;        // "EnableHPSyncMeter"
    ULONG vadThreshold = 64;        // "VADThresold"
    bool autoHAlign = true;         // "AutoHAlign"
    ULONG samplingPhase = 32;       // "SamplingPhase"
    bool autoSamplingPhase = true;  // "AutoSamplingPhaseAdjust"
};

// Where a line-input codec sits on the board's I2C bus.
struct LineAudioWiring {
    UCHAR port;
    bool addressFlag;  // device address 0x36 instead of 0x34
    bool modeFlag;
};

// The line-input audio codec of a board with line audio, as the bus layer programs it (start
// sequence, level registers); the input objects decide the levels.
class LineAudioCodec {
  public:
    virtual ~LineAudioCodec() = default;
    // Runs the codec's start sequence (both channels unmuted at 0 dB); true when the codec
    // acknowledged the last write of it.
    virtual bool Initialize() = 0;
    // Applies both channel volumes, in hundredths of a dB (-3450 to 1200).
    virtual void ApplyVolumes(LONG channel0, LONG channel1) = 0;
};

class InputHost {
  public:
    virtual ~InputHost() = default;

    // Raises notification bits on a channel's notifier (any IRQL up to DISPATCH_LEVEL).
    virtual void Notify(ULONG channel, ULONG64 bits) = 0;

    // A timer item whose expiry the service thread hands to OnInputTimer of `owner`; null when
    // none can be had.
    virtual TimerEntry* AllocateTimer(PVOID owner) = 0;
    virtual void FreeTimer(TimerEntry* timer) = 0;
    // Cancels the item and queues it again to expire `milliseconds` from now.
    virtual void ArmTimer(TimerEntry* timer, ULONG milliseconds) = 0;
    virtual void CancelTimer(TimerEntry* timer) = 0;

    // Settings of the channel (raw values; the input objects clamp them).
    virtual ULONG FrameDurationChangeThreshold(ULONG channel) = 0;
    virtual ULONG InputSourceScanPeriod(ULONG channel) = 0;
    virtual ULONG InputSourceScanKeepDuration(ULONG channel) = 0;
    virtual InputOverrides VideoInputOverrides(ULONG channel) = 0;
    // The stored "AudioVolumeDB%d" of the channel, dB in 16.16 fixed point.
    virtual LONG StoredAudioVolume(ULONG channel, ULONG index) = 0;
    // Stores "EDIDData" / "EnableHDCP" / "SamplingPhase" and marks the settings for saving.
    virtual void StoreEdid(ULONG channel, const UCHAR* bytes, ULONG length) = 0;
    virtual void StoreHdcpEnable(ULONG channel, bool enable) = 0;
    virtual void StoreSamplingPhase(ULONG channel, ULONG phase) = 0;
    // The stored "EDIDData" (the model's default when the user set none), copied into `bytes` up
    // to `capacity`; returns the bytes copied. And the stored "EnableHDCP".
    virtual ULONG StoredEdid(ULONG /*channel*/, UCHAR* /*bytes*/, ULONG /*capacity*/) { return 0; }
    virtual bool StoredHdcpEnable(ULONG /*channel*/) { return false; }

    // The analog inputs' settings, and the stored "CustomVideoTimings" and
    // "CustomVideoResolutions": up to `capacity` records copied from record `first` on; each
    // returns how many records the list holds in all.
    virtual AnalogInputSettings AnalogSettings(ULONG /*channel*/) { return AnalogInputSettings{}; }
    virtual ULONG CopyCustomTimings(ULONG /*channel*/, ULONG /*first*/, CustomTiming* /*out*/,
                                    ULONG /*capacity*/) {
        return 0;
    }
    virtual ULONG CopyCustomResolutions(ULONG /*channel*/, ULONG /*first*/,
                                        CustomResolution* /*out*/, ULONG /*capacity*/) {
        return 0;
    }

    // The codec at `wiring`, or null when it cannot be reached. Closed with CloseLineAudioCodec.
    // By default a port on the board's I2C bus (see line_codec_port.h).
    virtual LineAudioCodec* OpenLineAudioCodec(const LineAudioWiring& wiring);
    virtual void CloseLineAudioCodec(LineAudioCodec* codec);

    // Time code read from the input's ancillary data (frames, seconds, minutes, hours), for the
    // channel's capture engine to keep with the frame being captured.
    virtual void StoreTimeCode(ULONG /*channel*/, const UCHAR (&/*code*/)[4]) {}

    // The device's register accessor (null when the window is not mapped).
    virtual RegisterAccess* Registers() = 0;
    // The board's I2C master (null on a board without one).
    virtual I2cAccess* I2c() = 0;
    // The 16-bit serial bus of the older SDI receivers (null on a board without one).
    virtual SerialBus16* SdiSerialBus() { return nullptr; }
};
