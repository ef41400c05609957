// A pool of interchangeable hardware units (one or two), handed out by index.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/status.h"

class UnitPool {
  public:
    static constexpr ULONG kMaxUnits = 2;

    // Every unit 0 to count - 1 free. STATUS_INVALID_PARAMETER for a count other than 1 or 2.
    NTSTATUS Initialize(ULONG count);
    // A free unit's index, waiting while none is free. PASSIVE_LEVEL.
    ULONG Acquire();
    // Puts a unit back and wakes a waiter. An index out of range, or of a unit that is free
    // already, is ignored. Up to DISPATCH_LEVEL.
    void Release(ULONG index);

  private:
    KSPIN_LOCK lock_{};
    KEVENT available_{};  // auto-reset: wakes one waiter per release
    ULONG count_ = 0;
    ULONG freeMask_ = 0;  // bit i set: unit i is free
};
