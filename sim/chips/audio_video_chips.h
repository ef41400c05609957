// The smaller chips on the I2C bus: the line-input audio codec and the composite video decoder.
#pragma once

#include <cstdint>

#include "sim/chips/register_map_device.h"

namespace qn::sim {

// Stereo audio ADC of the line input (0x34, or 0x36 with its address pin high). Registers 0 and 3
// hold the left and right input level: bits 4..0 an index in 1.5 dB steps from -34.5 dB, bit 7
// mute.
class LineAudioCodec : public RegisterMapDevice {
  public:
    static constexpr uint8_t kLeftLevel = 0, kRightLevel = 3;

    explicit LineAudioCodec(uint8_t address);

    uint8_t LevelIndex(unsigned channel) const { return Get(0, Level(channel)) & 0x1F; }
    bool Muted(unsigned channel) const { return (Get(0, Level(channel)) & 0x80) != 0; }

  protected:
    bool OnWrite(int map, uint8_t reg, uint8_t value) override;

  private:
    static uint8_t Level(unsigned channel) { return channel == 0 ? kLeftLevel : kRightLevel; }
};

// Standard-definition composite decoder (0x40, or 0x42 with its address pin high). Register 0x10
// bit 0 locked and bits 6..4 the detected standard, 0x13 bit 2 a 625-line signal; 0x11 reads the
// chip's identity. Writing bit 7 of 0x0F resets every register.
class CompositeDecoder : public RegisterMapDevice {
  public:
    static constexpr uint8_t kStatus = 0x10, kIdentity = 0x11, kStandard = 0x13, kControl = 0x0F;
    static constexpr uint8_t kIdentityValue = 0x53;

    explicit CompositeDecoder(uint8_t address);

    unsigned Resets() const { return resets_; }

  protected:
    bool OnWrite(int map, uint8_t reg, uint8_t value) override;

  private:
    unsigned resets_ = 0;
};

}  // namespace qn::sim
