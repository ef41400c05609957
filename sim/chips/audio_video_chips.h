// The smaller chips on the I2C bus: the line-input audio codec and the composite video decoder.
#pragma once

#include <cstdint>

#include "sim/chips/register_map_device.h"
#include "sim/signal/tv_signal.h"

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
// bit 0 locked and bits 6..4 the detected standard (0 NTSC-M, 1 NTSC-4.43, 2 PAL-M, 3 PAL-60,
// 4 PAL-B/G/H/I/D, 5 SECAM, 6 PAL-N, 7 SECAM-60; without a colour burst the line count's
// default, NTSC-M or PAL-B/G/H/I/D), 0x13 bit 2 a 625-line signal; both read 0 until the decoder
// has locked. 0x11 reads the chip's identity. Writing bit 7 of 0x0F resets every register and
// starts the lock again.
class CompositeDecoder : public RegisterMapDevice {
  public:
    static constexpr uint8_t kStatus = 0x10, kIdentity = 0x11, kStandard = 0x13, kControl = 0x0F;
    static constexpr uint8_t kIdentityValue = 0x53;

    explicit CompositeDecoder(uint8_t address);

    unsigned Resets() const { return resets_; }
    // The signal at the decoder's input (null: nothing plugged in).
    void ConnectSignal(const TvSignal* signal) { input_.Connect(signal); }
    bool Locked() const { return input_.Locked(); }

  protected:
    bool OnWrite(int map, uint8_t reg, uint8_t value) override;
    uint8_t OnRead(int map, uint8_t reg) override;

  private:
    unsigned resets_ = 0;
    TvInput input_;
};

}  // namespace qn::sim
