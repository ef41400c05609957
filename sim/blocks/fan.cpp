/*
 * Stores the PWM period and on-time and derives the duty from them. The on-time is checked against
 * the period held at that moment, so the driver should write the period first.
 */
#include "sim/blocks/fan.h"

namespace qn::sim {

uint32_t FanBlock::Read(uint32_t offset) {
    switch (offset) {
        case kPresence:
            return kPresent;
        case kPeriod:
            return period_;
        case kCompare:
            return compare_;
        default:
            return 0;
    }
}

void FanBlock::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kPeriod:
            period_ = value;
            return;
        case kCompare:
            // With no period set there is nothing to compare against. A value that is too long is
            // reported and still stored.
            if (PeriodClocks() != 0 && value > PeriodClocks()) {
                wiring().Violation("fan on-time longer than the PWM period", kBase + offset, value);
            }
            compare_ = value;
            return;
        default:
            return;
    }
}

unsigned FanBlock::DutyPercent() const {
    if (!Running())
        return 0;
    // Running() rules out a zero divisor. The product needs 64 bits: 50,000,000 clocks times 100
    // exceeds 32 bits.
    return static_cast<unsigned>(static_cast<uint64_t>(compare_) * 100 / PeriodClocks());
}

}  // namespace qn::sim
