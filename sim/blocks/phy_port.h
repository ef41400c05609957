// PHY register port (window offset 0x800 on boards with the board-register HDMI receiver):
// indirect access to the 16-bit registers of the HDMI PHY lanes.
//
//   +4  lane: writing it starts a write of +20 to register +16 of that lane
//   +8  lane: writing it starts a read of register +16 of that lane into +20
//   +12 bit 0 set when the access is done
//   +16 register number (16 bits), +20 data (16 bits)
#pragma once

#include <cstdint>
#include <map>

#include "sim/core/register_block.h"

namespace qn::sim {

class PhyRegisterPort : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x800;
    static constexpr uint32_t kWriteLane = 4, kReadLane = 8, kDone = 12, kRegister = 16, kData = 20;
    static constexpr unsigned kLanes = 4;
    static constexpr int64_t kAccessTime = 20;  // 2 us

    explicit PhyRegisterPort(const Wiring& wiring)
        : RegisterBlock("PHY register port", 0x40, wiring) {}

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    uint16_t Get(unsigned lane, uint16_t reg) const;
    void Set(unsigned lane, uint16_t reg, uint16_t value) { regs_[Key(lane, reg)] = value; }

  private:
    static uint32_t Key(unsigned lane, uint16_t reg) { return lane << 16 | reg; }
    void Start(uint32_t offset, uint32_t lane);

    std::map<uint32_t, uint16_t> regs_;
    uint16_t reg_ = 0;
    uint16_t data_ = 0;
    bool busy_ = false;
};

}  // namespace qn::sim
