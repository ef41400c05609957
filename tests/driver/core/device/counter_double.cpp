/*
 * Each read returns one half of a stored 64-bit value and then advances the whole value.
 */
#include "tests/driver/core/device/counter_double.h"

#include "driver/board/registers/device_registers.h"

namespace qn::test {

ULONG CarryingCounter::ReadRegister(ULONG offset) {
    ULONG word = 0;
    if (offset == BlockBase::kTimeBase + TimeBaseRegister::kCounterHigh)
        word = static_cast<ULONG>(value_ >> 32);
    else if (offset == BlockBase::kTimeBase + TimeBaseRegister::kCounterLow)
        word = static_cast<ULONG>(value_);
    else
        return 0;
    // From 0xFFFFFFFF with step 1, a low read gives 0xFFFFFFFF and the following high read gives
    // 1.
    value_ += step_;
    return word;
}

}  // namespace qn::test
