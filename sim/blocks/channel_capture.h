// Channel capture engines and processing outputs (window offsets 0x2000 to 0x25FF). Channel c's
// registers start at 0x2000 (c = 0) or 0x2200 + 128 c; register 12 of each is its event status:
// the engine sets bits, the driver writes the value read back to clear them, and any set bit
// drives interrupt source 6. The registers are stored here; VideoBlock (sim/video/video_block.h)
// adds the capture engines, processing outputs and upload window behind them.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/register_block.h"

namespace qn::sim {

class ChannelCaptureBlock : public RegisterFile {
  public:
    static constexpr uint32_t kBase = 0x2000;
    static constexpr uint32_t kSize = 0x600;
    static constexpr uint32_t kEventStatus = 12;
    static constexpr unsigned kChannels = 8;
    static constexpr unsigned kInterruptBit = 6;

    explicit ChannelCaptureBlock(const Wiring& wiring)
        : RegisterFile("channel capture", kSize, wiring) {}

    // Offset of channel c's register r inside this block.
    static constexpr uint32_t ChannelOffset(unsigned c, uint32_t r) {
        return (c == 0 ? 0 : 0x200 + 128 * c) + r;
    }

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    void RaiseEvents(unsigned channel, uint32_t bits);
    uint32_t Events(unsigned channel) const { return events_[channel]; }

  private:
    int ChannelOfEventRegister(uint32_t offset) const;
    void UpdateSource();

    std::array<uint32_t, kChannels> events_{};
};

}  // namespace qn::sim
