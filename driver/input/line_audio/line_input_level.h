// The line-input audio of a board (classes 1, 2, 3 and each channel of class 17): the codec on
// the I2C bus and the level of its two channels as the input object last applied it.
#pragma once

#include "driver/input/status/input_host.h"
#include "platform/kernel/dispatcher.h"

// Levels the codec can apply, hundredths of a dB.
inline constexpr LONG kLineInputLevelMin = -3450;
inline constexpr LONG kLineInputLevelMax = 1200;
inline constexpr ULONG kLineInputChannels = 2;

class LineInputLevel {
  public:
    LineInputLevel();
    ~LineInputLevel();
    LineInputLevel(const LineInputLevel&) = delete;
    LineInputLevel& operator=(const LineInputLevel&) = delete;

    // Opens and programs the codec at `wiring`; true when it acknowledged its initialisation.
    bool Start(InputHost* host, const LineAudioWiring& wiring);
    // Closes the codec; may be called more than once.
    void Stop();
    bool Acknowledged() const { return acknowledged_; }

    // dB in 16.16 fixed point; channels 0 and 1 only. Clamped to the codec's range and applied
    // when the level changes.
    void SetVolume(ULONG channel, LONG volume);
    // The level applied to a channel, dB in 16.16 fixed point; 0 for other channels.
    LONG Volume(ULONG channel);

  private:
    KMUTEX mutex_{};
    InputHost* host_ = nullptr;
    LineAudioCodec* codec_ = nullptr;
    bool acknowledged_ = false;
    LONG hundredths_[kLineInputChannels]{};
};
