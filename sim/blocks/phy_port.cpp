/*
 * Runs one indirect PHY access at a time against a sparse map of lane registers. The driver loads
 * the register number, and the data for a write, then writes the lane to start. The access takes
 * effect when the timeline event fires, so read data is valid once the done bit is back.
 */
#include "sim/blocks/phy_port.h"

namespace qn::sim {

// Lane and register share one key, so lane 2 register 0x15 is stored under 0x20015. A register
// that was never set reads as 0.
uint16_t PhyRegisterPort::Get(unsigned lane, uint16_t reg) const {
    auto it = regs_.find(Key(lane, reg));
    return it == regs_.end() ? 0 : it->second;
}

uint32_t PhyRegisterPort::Read(uint32_t offset) {
    switch (offset) {
        case kDone:
            return busy_ ? 0 : 1;
        case kRegister:
            return reg_;
        case kData:
            return data_;
        default:
            return 0;
    }
}

void PhyRegisterPort::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kWriteLane:
        case kReadLane:
            Start(offset, value);
            return;
        case kRegister:
        case kData:
            // The change is reported and still made, but the running access keeps the values it
            // started with.
            if (busy_) {
                wiring().Violation("PHY port register changed while an access runs", kBase + offset,
                                   value);
            }
            (offset == kRegister ? reg_ : data_) = static_cast<uint16_t>(value);
            return;
        default:
            return;
    }
}

void PhyRegisterPort::Start(uint32_t offset, uint32_t lane) {
    // A second start is dropped, not queued.
    if (busy_) {
        wiring().Violation("PHY access started before the previous one was done", kBase + offset,
                           lane);
        return;
    }
    if (lane >= kLanes) {
        wiring().Violation("PHY access to a lane that does not exist", kBase + offset, lane);
        return;
    }
    busy_ = true;
    const bool write = offset == kWriteLane;
    const uint16_t reg = reg_;
    const uint16_t data = data_;
    // Register and data are captured by value, so later port writes cannot alter this access. The
    // block must outlive the event because it captures this.
    wiring().timeline->After(kAccessTime, [this, write, lane, reg, data] {
        if (write) {
            Set(lane, reg, data);
        } else {
            data_ = Get(lane, reg);
        }
        busy_ = false;
    });
}

}  // namespace qn::sim
