// Fan PWM (window offset 0x4C0): +0 presence, +4 period in core clocks with bit 31 enable,
// +8 compare (on-time in core clocks).
#pragma once

#include "sim/core/register_block.h"

namespace qn::sim {

class FanBlock : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x4C0;
    static constexpr uint32_t kPresence = 0, kPeriod = 4, kCompare = 8;
    static constexpr uint32_t kPresent = 0x00010001, kEnable = 1u << 31;

    explicit FanBlock(const Wiring& wiring) : RegisterBlock("fan", 0x40, wiring) {}

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    bool Running() const { return (period_ & kEnable) != 0 && (period_ & ~kEnable) != 0; }
    uint32_t PeriodClocks() const { return period_ & ~kEnable; }
    uint32_t CompareClocks() const { return compare_; }
    // On-time in percent of the period, rounded down; 0 while the fan is not running.
    unsigned DutyPercent() const;

  private:
    uint32_t period_ = 0;
    uint32_t compare_ = 0;
};

}  // namespace qn::sim
