// A register accessor whose only registers are a 64-bit counter split in two words that carries
// from the low into the high word between two reads, as a free-running counter does. Built without
// RTTI, as the driver class it derives from is.
#pragma once

#include "driver/board/registers/register_access.h"

namespace qn::test {

class CarryingCounter final : public RegisterAccess {
  public:
    // The counter starts at `start` and moves by `step` on every read of either word.
    CarryingCounter(ULONG64 start, ULONG64 step) : value_(start), step_(step) {}

    ULONG ReadRegister(ULONG offset) override;
    void WriteRegister(ULONG, ULONG) override {}
    void SleepMilliseconds(ULONG) override {}
    void WaitMicroseconds(ULONG) override {}
    void DelayMicroseconds(ULONG) override {}

  private:
    ULONG64 value_;
    ULONG64 step_;
};

}  // namespace qn::test
