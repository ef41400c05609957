/*
 * Models control bits changed through set and clear registers, status bits driven from the
 * simulation side, and latched events. Both control paths end in ChangeControl, which tells the
 * observers about real changes. Events gather in events_ until the driver writes their bits back,
 * and the interrupt line follows whether any remain.
 */
#include "sim/blocks/front_end_control.h"

namespace qn::sim {

uint32_t FrontEndControl::Read(uint32_t offset) {
    switch (offset) {
        case kStatus:
            return status_;
        case kSet:
        case kClear:
            return control_;
        case kInterruptStatus:
            return events_;
        default:
            // Offsets must stay below the block's 0x80 bytes, since the index is not checked here.
            return plain_[offset / 4];
    }
}

void FrontEndControl::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kStatus:
            wiring().Violation("write to the read-only front-end status", kBase + offset, value);
            return;
        case kSet:
            ChangeControl(control_ | value);
            return;
        case kClear:
            ChangeControl(control_ & ~value);
            return;
        case kInterruptStatus:
            events_ &= ~value;
            wiring().Signal(kInterruptBit, events_ != 0);
            return;
        default:
            plain_[offset / 4] = value;
            return;
    }
}

// The new value is stored before the observers run, so ControlBits() already agrees with their
// second argument. Setting a bit that is already set notifies nobody.
void FrontEndControl::ChangeControl(uint32_t next) {
    const uint32_t before = control_;
    control_ = next;
    if (before == next)
        return;
    for (auto& observer : observers_)
        observer(before, next);
}

void FrontEndControl::SetStatusBits(uint32_t mask, bool on) {
    status_ = on ? status_ | mask : status_ & ~mask;
}

void FrontEndControl::RaiseEvent(uint32_t bits) {
    events_ |= bits;
    wiring().Signal(kInterruptBit, events_ != 0);
}

}  // namespace qn::sim
