// The line-input codecs of the input objects, over the bus layer's programming of the chip: what
// the device hands out from InputHost::OpenLineAudioCodec.
#pragma once

#include "driver/board/bus/i2c_bus.h"
#include "driver/input/line_audio/line_audio_section.h"
#include "driver/input/status/input_host.h"

class LineCodecPort final : public LineAudioCodec {
  public:
    // `delays` provides the sleeps of the codec's start sequence.
    LineCodecPort(I2cAccess* bus, RegisterAccess* delays, const LineAudioWiring& wiring)
        : section_(bus, delays, wiring.port, wiring.addressFlag, wiring.modeFlag) {}

    bool Initialize() override { return section_.Initialize(); }
    void ApplyVolumes(LONG channel0, LONG channel1) override {
        section_.SetVolume(0, channel0);
        section_.SetVolume(1, channel1);
    }

  private:
    LineAudioSection section_;
};

// A port from the pool (null when none can be had, or without a bus); freed by CloseLineCodecPort.
LineAudioCodec* OpenLineCodecPort(I2cAccess* bus, RegisterAccess* delays,
                                  const LineAudioWiring& wiring);
void CloseLineCodecPort(LineAudioCodec* codec);
