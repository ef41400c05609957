// Spin locks. Acquiring raises the IRQL to DISPATCH_LEVEL; a lock taken twice by one thread or
// released by a thread that does not hold it stops the system.
#pragma once

#include "platform/kernel/irql.h"
#include "platform/kernel/types.h"

struct KSPIN_LOCK {
    volatile ULONG_PTR Owner;  // 0 when free, otherwise the owning thread's tag
};
using PKSPIN_LOCK = KSPIN_LOCK*;

void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);
BOOLEAN KeTestSpinLock(PKSPIN_LOCK lock);

namespace plat::detail {
// The raw lock without IRQL changes (interrupt spin locks use it at device level).
void SpinAcquire(PKSPIN_LOCK lock);
void SpinRelease(PKSPIN_LOCK lock);
}  // namespace plat::detail

// Holds a spin lock for a scope.
class SpinLockGuard {
  public:
    explicit SpinLockGuard(KSPIN_LOCK& lock) : lock_(lock) { KeAcquireSpinLock(&lock_, &irql_); }
    ~SpinLockGuard() { KeReleaseSpinLock(&lock_, irql_); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

  private:
    KSPIN_LOCK& lock_;
    KIRQL irql_ = PASSIVE_LEVEL;
};
