// What the board layer needs of the device to reach the board's registers: 32-bit reads and
// writes by offset into the register window, and short delays for polls. The device's services
// provide it; tests may provide their own.
#pragma once

#include "platform/kernel/types.h"

class RegisterAccess {
  public:
    virtual ~RegisterAccess() = default;
    virtual ULONG ReadRegister(ULONG offset) = 0;
    virtual void WriteRegister(ULONG offset, ULONG value) = 0;
    // Busy-waits above APC level, otherwise waits.
    virtual void DelayMicroseconds(ULONG microseconds) = 0;
};
