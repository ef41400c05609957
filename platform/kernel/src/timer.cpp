#include "platform/kernel/timer.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/src/deadline_queue.h"
#include "platform/kernel/src/scheduler.h"
#include "platform/kernel/time.h"

namespace {

// Timers that are set, with the id of their pending expiry. Expiry and cancel both run under this
// lock, so once KeCancelTimer returns the timer is not being fired.
struct TimerTable {
    std::mutex lock;
    std::unordered_map<KTIMER*, uint64_t> pending;
};

TimerTable& T() {
    static auto* t = new TimerTable;
    return *t;
}

void Arm(KTIMER* timer, int64_t due);

// `id` is read under the table lock: Arm writes it there after queuing the action, which may
// already be running.
void Expire(KTIMER* timer, const std::shared_ptr<uint64_t>& idHolder, int64_t due) {
    TimerTable& t = T();
    std::lock_guard lk(t.lock);
    const uint64_t id = *idHolder;
    auto it = t.pending.find(timer);
    if (it == t.pending.end() || it->second != id)
        return;  // cancelled or set anew meanwhile
    t.pending.erase(it);
    if (timer->Period > 0)
        Arm(timer, due + int64_t{timer->Period} * 10000);
    // The DPC is queued before waiters wake, so a waiter that flushes DPCs also waits for it.
    if (timer->Dpc != nullptr) {
        LARGE_INTEGER now;
        KeQuerySystemTime(&now);
        KeInsertQueueDpc(
            timer->Dpc, reinterpret_cast<PVOID>(static_cast<uintptr_t>(now.u.LowPart)),
            reinterpret_cast<PVOID>(static_cast<uintptr_t>(static_cast<ULONG>(now.u.HighPart))));
    }
    plat::detail::SignalObject(&timer->Header);
}

// Called with the table lock held.
void Arm(KTIMER* timer, int64_t due) {
    auto& queue = plat::detail::TimerQueueThread();
    uint64_t* slot = &T().pending[timer];
    // The id is known only after Add, and the action must carry it: reserve through a holder.
    auto holder = std::make_shared<uint64_t>(0);
    *slot = queue.Add(due, [timer, holder, due] { Expire(timer, holder, due); });
    *holder = *slot;
}

}  // namespace

void KeInitializeTimer(PKTIMER timer) {
    KeInitializeTimerEx(timer, NotificationTimer);
}

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type) {
    plat::detail::InitializeHeader(
        &timer->Header,
        type == NotificationTimer ? TimerNotificationObject : TimerSynchronizationObject, 0);
    timer->Period = 0;
    timer->Dpc = nullptr;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc) {
    return KeSetTimerEx(timer, dueTime, 0, dpc);
}

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc) {
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "KeSetTimerEx");
    if (timer == nullptr || timer->Header.Initialized != 1 || period < 0) {
        plat::BugCheck(PLATFORM_MISUSE, "KeSetTimerEx on an uninitialised timer");
    }
    int64_t due = plat::detail::DeadlineFor(&dueTime);
    TimerTable& t = T();
    std::lock_guard lk(t.lock);
    BOOLEAN wasSet = FALSE;
    auto it = t.pending.find(timer);
    if (it != t.pending.end()) {
        plat::detail::TimerQueueThread().Remove(it->second);
        t.pending.erase(it);
        wasSet = TRUE;
    }
    plat::detail::ResetObject(&timer->Header);
    timer->Period = period;
    timer->Dpc = dpc;
    Arm(timer, due);
    return wasSet;
}

BOOLEAN KeCancelTimer(PKTIMER timer) {
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "KeCancelTimer");
    TimerTable& t = T();
    std::lock_guard lk(t.lock);
    auto it = t.pending.find(timer);
    if (it == t.pending.end())
        return FALSE;
    plat::detail::TimerQueueThread().Remove(it->second);
    t.pending.erase(it);
    return TRUE;
}

BOOLEAN KeReadStateTimer(PKTIMER timer) {
    return timer->Header.SignalState != 0 ? TRUE : FALSE;
}
