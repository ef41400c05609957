/*
 * Implements spin locks as one owner word that is zero when the lock is free and otherwise holds a
 * tag of the owning thread. The tag lets a second acquire by the owner, or a release by another
 * thread, end in a bug check. The ordinary calls also raise the interrupt level to DISPATCH_LEVEL
 * and lower it again, while the DPC-level pair leaves it alone.
 */
#include "platform/kernel/spinlock.h"

#include <sched.h>

#include "platform/kernel/bugcheck.h"

namespace {
// A distinct non-zero tag per thread.
ULONG_PTR ThreadTag() {
    static thread_local char marker;
    return reinterpret_cast<ULONG_PTR>(&marker) | 1;
}
}  // namespace

namespace plat::detail {
void SpinAcquire(PKSPIN_LOCK lock) {
    const ULONG_PTR me = ThreadTag();
    // A relaxed read is enough, since no other thread stores this tag.
    if (__atomic_load_n(&lock->Owner, __ATOMIC_RELAXED) == me) {
        plat::BugCheck(SPIN_LOCK_ALREADY_OWNED, "spin lock acquired twice by one thread");
    }
    for (;;) {
        ULONG_PTR expected = 0;
        // A failed exchange overwrites expected, hence its reset on each round; acquire ordering
        // pairs with the release store in SpinRelease.
        if (__atomic_compare_exchange_n(&lock->Owner, &expected, me, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED)) {
            return;
        }
        while (__atomic_load_n(&lock->Owner, __ATOMIC_RELAXED) != 0)
            sched_yield();
    }
}

void SpinRelease(PKSPIN_LOCK lock) {
    if (__atomic_load_n(&lock->Owner, __ATOMIC_RELAXED) != ThreadTag()) {
        plat::BugCheck(SPIN_LOCK_NOT_OWNED, "spin lock released by a thread that does not hold it");
    }
    __atomic_store_n(&lock->Owner, 0, __ATOMIC_RELEASE);
}
}  // namespace plat::detail

void KeInitializeSpinLock(PKSPIN_LOCK lock) {
    lock->Owner = 0;
}

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql) {
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock");
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    plat::detail::SpinAcquire(lock);
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql) {
    // The lock is freed before the level drops, the reverse of the acquire order.
    plat::detail::SpinRelease(lock);
    KeLowerIrql(newIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        plat::BugCheck(IRQL_NOT_GREATER_OR_EQUAL,
                       "KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
    }
    plat::detail::SpinAcquire(lock);
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
    plat::detail::SpinRelease(lock);
}

BOOLEAN KeTestSpinLock(PKSPIN_LOCK lock) {
    return __atomic_load_n(&lock->Owner, __ATOMIC_RELAXED) == 0 ? TRUE : FALSE;
}
