/*
 * Hands out free units as set bits of a mask, with an auto-reset event to wake threads that found
 * the mask empty.
 */
#include "driver/core/support/unit_pool.h"

NTSTATUS UnitPool::Initialize(ULONG count) {
    if (count == 0 || count > kMaxUnits)
        return STATUS_INVALID_PARAMETER;
    KeInitializeSpinLock(&lock_);
    KeInitializeEvent(&available_, SynchronizationEvent, FALSE);
    count_ = count;
    // Two units give (1 << 2) - 1 = 3, so bits 0 and 1 are set.
    freeMask_ = (1u << count) - 1;
    return STATUS_SUCCESS;
}

ULONG UnitPool::Acquire() {
    for (;;) {
        {
            SpinLockGuard guard(lock_);
            if (freeMask_ != 0) {
                ULONG index = 0;
                while ((freeMask_ & (1u << index)) == 0)
                    ++index;
                freeMask_ &= ~(1u << index);
                // Two releases can meet one set event: pass the wake-up on while units remain.
                if (freeMask_ != 0)
                    KeSetEvent(&available_, 0, FALSE);
                return index;
            }
        }
        // The wait must stay outside the spin lock, and the mask is checked again after it because
        // another thread may have taken the unit.
        KeWaitForSingleObject(&available_, Executive, KernelMode, FALSE, nullptr);
    }
}

void UnitPool::Release(ULONG index) {
    SpinLockGuard guard(lock_);
    if (index >= count_ || (freeMask_ & (1u << index)) != 0)
        return;
    freeMask_ |= 1u << index;
    KeSetEvent(&available_, 0, FALSE);
}
