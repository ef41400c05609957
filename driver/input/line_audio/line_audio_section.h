// The line-input audio codec: a stereo ADC on the I2C bus (0x34, or 0x36 with the address flag)
// with an input level and a mute per channel. Volumes are kept in hundredths of a dB.
#pragma once

#include "driver/board/bus/i2c_bus.h"
#include "driver/board/registers/register_access.h"

inline constexpr UCHAR kLineCodecAddress = 0x34;
inline constexpr UCHAR kLineCodecAlternateAddress = 0x36;
inline constexpr LONG kLineVolumeMinimum = -3450;  // index 0
inline constexpr LONG kLineVolumeMaximum = 1200;   // index 31
inline constexpr LONG kLineVolumeStep = 150;       // 1.5 dB

// The level register value for a volume: index = (volume + 34.5 dB) / 1.5 dB, 0..31, and bit 7
// for mute.
constexpr UCHAR LineLevelValue(LONG hundredthsDb, bool muted) {
    LONG index = (hundredthsDb - kLineVolumeMinimum) / kLineVolumeStep;
    index = index < 0 ? 0 : index > 31 ? 31 : index;
    return static_cast<UCHAR>(index + (muted ? 128 : 0));
}

class LineAudioSection {
  public:
    // `delays` provides the sleeps of the programming sequence.
    LineAudioSection(I2cAccess* bus, RegisterAccess* delays, ULONG port, bool addressFlag,
                     bool modeFlag)
        : bus_(bus),
          delays_(delays),
          port_(port),
          address_(addressFlag ? kLineCodecAlternateAddress : kLineCodecAddress),
          modeFlag_(modeFlag) {}

    // Wakes and configures the codec, then applies zero volumes unmuted. Returns whether the
    // codec acknowledged its last configuration write (whether line audio is offered).
    bool Initialize();
    // Channel 0 or 1; other channels are ignored (false). The volume is stored clamped.
    bool SetVolume(ULONG channel, LONG hundredthsDb);
    bool SetMute(ULONG channel, bool muted);
    LONG Volume(ULONG channel) const { return channel < 2 ? volume_[channel] : 0; }
    bool Muted(ULONG channel) const { return channel < 2 && muted_[channel]; }
    // Writes both channels' levels; true when both writes were acknowledged.
    bool ApplyVolumes();

    UCHAR Address() const { return address_; }
    ULONG Port() const { return port_; }

  private:
    bool Write(UCHAR reg, UCHAR value) { return bus_->WriteByte(port_, address_, reg, value); }
    void Sleep(ULONG milliseconds) {
        if (delays_ != nullptr)
            delays_->SleepMilliseconds(milliseconds);
    }

    I2cAccess* bus_;
    RegisterAccess* delays_;
    ULONG port_;
    UCHAR address_;
    bool modeFlag_;
    LONG volume_[2] = {};
    bool muted_[2] = {};
};
