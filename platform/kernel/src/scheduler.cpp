/*
 * Blocks and wakes threads on dispatcher objects under one global lock, and drives their time-outs
 * from a virtual or a real clock. A wait first tries to consume a signalled object; failing that,
 * it links a wait block to each object and sleeps on the thread's own condition variable until a
 * signal or its deadline wakes it. On the virtual clock the count of running threads decides when
 * time moves: at zero it jumps to the earliest deadline. Every path that blocks, wakes or ends a
 * thread must therefore keep that count exact. The clock is chosen before platform threads start.
 */
#include "platform/kernel/src/scheduler.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/time.h"

namespace plat::detail {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Dispatcher {
    std::mutex lock;  // guards every dispatcher object and every ThreadRecord's wait state
    bool virtualClock = true;
    int64_t virtualNow = 0;
    SteadyClock::time_point realStart = SteadyClock::now();
    // System time at realStart in 100 ns units; adding Now() to it gives the current system time
    // on the real clock.
    int64_t realBootSystemTime = 0;
    // HoldTime adds to this as well, without a thread behind it.
    int running = 0;  // registered threads that are not blocked
    ThreadRecord* threads = nullptr;
    int threadCount = 0;
};

Dispatcher& D() {
    static auto* d = new Dispatcher;  // outlives every thread; never destroyed
    return *d;
}

// Owns the record of a thread that registered itself; unregisters at thread exit.
struct ThreadSlot {
    ThreadRecord* record = nullptr;
    ~ThreadSlot() {
        if (record != nullptr)
            ExitThread();
    }
};
thread_local ThreadSlot t_slot;

// Needs the dispatcher lock on the virtual clock. On the real clock, 1 ms after realStart is
// 1000000 ns, which gives 10000 units.
int64_t NowLocked(Dispatcher& d) {
    if (d.virtualClock)
        return d.virtualNow;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - d.realStart)
               .count() /
           100;
}

void LinkThread(Dispatcher& d, ThreadRecord* r) {
    r->next = d.threads;
    r->prev = nullptr;
    if (d.threads != nullptr)
        d.threads->prev = r;
    d.threads = r;
    ++d.threadCount;
    // A new record counts as running at once, so virtual time cannot jump before its thread gets
    // going.
    ++d.running;
}

// Ends a thread's wait; needs the lock. The waker raises the running count, not the woken thread:
// otherwise the count could still be zero before that thread resumes, and virtual time would jump
// past work it is about to do.
void Wake(Dispatcher& d, ThreadRecord* t, NTSTATUS result) {
    t->woken = true;
    t->result = result;
    ++d.running;
    t->cv.notify_one();
}

std::string DescribeBlockedThreads(Dispatcher& d) {
    std::string s = "every platform thread is blocked and nothing can wake one:\n";
    for (ThreadRecord* t = d.threads; t != nullptr; t = t->next) {
        s += "  thread '" + (t->name.empty() ? std::string("(unnamed)") : t->name) + "'" +
             (t->blocked ? " blocked without a deadline\n" : " running\n");
    }
    return s;
}

// With the virtual clock, when no registered thread is running, moves time to the earliest
// deadline and wakes the threads due then.
void AdvanceIfIdle(Dispatcher& d, bool reportDeadlock) {
    // On the real clock nothing is done here, because each waiter times itself out in Block.
    if (!d.virtualClock || d.running > 0)
        return;
    int64_t earliest = kNoDeadline;
    for (ThreadRecord* t = d.threads; t != nullptr; t = t->next) {
        if (t->blocked && !t->woken && t->deadline < earliest)
            earliest = t->deadline;
    }
    if (earliest == kNoDeadline) {
        // Platform threads idle for ever once the host threads are done; only a host thread
        // waiting for ever makes a deadlock.
        bool hostWaiting = false;
        for (ThreadRecord* t = d.threads; t != nullptr; t = t->next) {
            // A thread in an OutsideWait can be released by something the dispatcher does not see,
            // so it does not count towards a deadlock.
            if (t->host && t->blocked && !t->woken && !t->outside)
                hostWaiting = true;
        }
        if (reportDeadlock && hostWaiting) {
            std::fprintf(stderr, "%s", DescribeBlockedThreads(d).c_str());
            plat::BugCheck(PLATFORM_MISUSE, "deadlock on the virtual clock");
        }
        return;
    }
    // The clock only moves forward, even if the earliest deadline has already passed.
    if (earliest > d.virtualNow)
        d.virtualNow = earliest;
    // Threads sharing the deadline wake together: at time 0 with deadlines 50, 50 and 80, time
    // becomes 50, two threads wake and the third stays blocked.
    for (ThreadRecord* t = d.threads; t != nullptr; t = t->next) {
        if (t->blocked && !t->woken && t->deadline <= d.virtualNow)
            Wake(d, t, STATUS_TIMEOUT);
    }
}

// Blocks the calling thread until Wake (by a signal or, on the virtual clock, by time).
void Block(Dispatcher& d, std::unique_lock<std::mutex>& lk, ThreadRecord& me) {
    me.blocked = true;
    // The caller has already cleared woken and set the deadline. The count drops before the idle
    // check so that the last thread to block moves time itself; that check may wake this very
    // thread, and the loops below then never sleep.
    --d.running;
    AdvanceIfIdle(d, true);
    if (d.virtualClock) {
        while (!me.woken)
            me.cv.wait(lk);
    } else {
        while (!me.woken) {
            if (me.deadline == kNoDeadline) {
                me.cv.wait(lk);
            } else {
                // Deadlines count 100 ns units from realStart, so 10000 means 1 ms after it.
                auto when = d.realStart + std::chrono::nanoseconds(me.deadline * 100);
                me.cv.wait_until(lk, when);
                // The thread wakes itself through Wake so that the running count is restored as
                // for a signal. A signal that came first has set woken under the lock and keeps
                // its result.
                if (!me.woken && NowLocked(d) >= me.deadline)
                    Wake(d, &me, STATUS_TIMEOUT);
            }
        }
    }
    me.blocked = false;
}

bool IsSignaledFor(const DISPATCHER_HEADER* h, const ThreadRecord* t) {
    if (h->Type == MutantObject) {
        const auto* m = reinterpret_cast<const KMUTEX*>(h);
        // The owner may take its mutex again although the state is 0 while it is held.
        return h->SignalState > 0 || m->OwnerThread == t;
    }
    return h->SignalState != 0;
}

// Applies the side effect of a satisfied wait.
void Consume(DISPATCHER_HEADER* h, ThreadRecord* t) {
    switch (h->Type) {
        case EventSynchronizationObject:
        case TimerSynchronizationObject:
            // Clearing the state lets one signal satisfy one wait, and it ends the loop in
            // SatisfyWaiters.
            h->SignalState = 0;
            break;
        case MutantObject: {
            auto* m = reinterpret_cast<KMUTEX*>(h);
            if (m->OwnerThread == t) {
                ++m->Recursion;
            } else {
                m->OwnerThread = t;
                m->Recursion = 1;
                h->SignalState = 0;
            }
            break;
        }
        // Other types stay signalled, so the same signal goes on to release every remaining
        // waiter.
        default:
            break;
    }
}

// Appends at the tail, which keeps waiters in order of arrival. Needs the lock, as does
// UnlinkBlock.
void LinkBlock(DISPATCHER_HEADER* h, KWAIT_BLOCK* b) {
    b->Next = nullptr;
    b->Prev = h->WaitListTail;
    if (h->WaitListTail != nullptr) {
        h->WaitListTail->Next = b;
    } else {
        h->WaitListHead = b;
    }
    h->WaitListTail = b;
}

void UnlinkBlock(DISPATCHER_HEADER* h, KWAIT_BLOCK* b) {
    if (b->Prev != nullptr) {
        b->Prev->Next = b->Next;
    } else {
        h->WaitListHead = b->Next;
    }
    if (b->Next != nullptr) {
        b->Next->Prev = b->Prev;
    } else {
        h->WaitListTail = b->Prev;
    }
    b->Next = b->Prev = nullptr;
}

// Hands a signalled object to its waiters, oldest first, as long as it stays signalled.
void SatisfyWaiters(Dispatcher& d, DISPATCHER_HEADER* h) {
    // Woken waiters unlink their own blocks later, once they get the lock, so following Next here
    // stays valid.
    for (KWAIT_BLOCK* b = h->WaitListHead; b != nullptr && h->SignalState != 0; b = b->Next) {
        auto* t = static_cast<ThreadRecord*>(b->Thread);
        // A thread waiting on several objects may already have been woken by another one. Skipping
        // it leaves the signal for the next waiter instead of consuming it for a wait that is
        // over.
        if (t->woken)
            continue;
        Consume(h, t);
        // The index tells the waiter which object ended its wait: the third object gives
        // STATUS_WAIT_0 + 2.
        Wake(d, t, STATUS_WAIT_0 + static_cast<NTSTATUS>(b->Index));
    }
}

void CheckHeader(const DISPATCHER_HEADER* h) {
    if (h == nullptr || h->Initialized != 1) {
        plat::BugCheck(PLATFORM_MISUSE,
                       "wait on an object that is not an initialised dispatcher object");
    }
}

}  // namespace

// A thread seen for the first time is registered as a running host thread; the thread-local slot
// removes it again when the thread ends.
ThreadRecord& CurrentThread() {
    if (t_slot.record == nullptr) {
        auto* r = new ThreadRecord;
        Dispatcher& d = D();
        std::lock_guard lk(d.lock);
        LinkThread(d, r);
        t_slot.record = r;
    }
    return *t_slot.record;
}

// Runs on the creating thread. The record counts as running before the new thread exists, which
// holds virtual time still across the start.
ThreadRecord* PrepareThread(const char* name) {
    auto* r = new ThreadRecord;
    r->name = name;
    r->host = false;
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    LinkThread(d, r);
    return r;
}

// Has to run on the new thread before anything there calls CurrentThread, which would otherwise
// register a second record.
void AdoptThread(ThreadRecord* record) {
    t_slot.record = record;
}

void ExitThread() {
    ThreadRecord* r = t_slot.record;
    if (r == nullptr)
        return;
    // Emptying the slot first turns the slot's destructor into a no-op after an explicit call.
    t_slot.record = nullptr;
    Dispatcher& d = D();
    {
        std::lock_guard lk(d.lock);
        if (r->prev != nullptr) {
            r->prev->next = r->next;
        } else {
            d.threads = r->next;
        }
        if (r->next != nullptr)
            r->next->prev = r->prev;
        --d.threadCount;
        --d.running;
        // The leaving thread may have been the last one running, in which case the others'
        // deadlines are now what moves time.
        AdvanceIfIdle(d, false);
    }
    delete r;
}

// Takes the dispatcher lock on the virtual clock. That lock is not recursive, so code already
// holding it uses NowLocked.
int64_t Now() {
    Dispatcher& d = D();
    if (!d.virtualClock)
        return NowLocked(d);
    std::lock_guard lk(d.lock);
    return d.virtualNow;
}

int64_t DeadlineFor(const LARGE_INTEGER* timeout) {
    if (timeout == nullptr)
        return kNoDeadline;
    const int64_t now = Now();
    const int64_t t = timeout->QuadPart;
    if (t <= 0) {
        // Guards the subtraction below against overflow: a relative time reaching beyond
        // kNoDeadline becomes a wait without end. In the normal case, now 100 and time-out -50
        // give deadline 150, and a time-out of 0 gives now, which makes the wait a poll.
        if (t < -(kNoDeadline - now))
            return kNoDeadline;
        return now - t;
    }
    // Absolute system time.
    Dispatcher& d = D();
    const int64_t boot = d.virtualClock ? kVirtualBootSystemTime : d.realBootSystemTime;
    // An absolute time before the present gives a deadline already past, so the wait only polls.
    return t - boot;
}

// Returns the index of the object that ended the wait, or STATUS_TIMEOUT. With a count of 0 it is
// a plain sleep. `blocks` needs `count` entries that stay valid until the return.
NTSTATUS WaitAnyInternal(ULONG count, DISPATCHER_HEADER* const* objects, KWAIT_BLOCK* blocks,
                         int64_t deadline) {
    ThreadRecord& me = CurrentThread();
    Dispatcher& d = D();
    std::unique_lock lk(d.lock);
    // When several objects are signalled, the lowest index wins and only that object is consumed.
    for (ULONG i = 0; i < count; ++i) {
        CheckHeader(objects[i]);
        if (IsSignaledFor(objects[i], &me)) {
            Consume(objects[i], &me);
            return STATUS_WAIT_0 + static_cast<NTSTATUS>(i);
        }
    }
    // Nothing is linked yet, so a poll can leave without undoing anything.
    if (deadline <= NowLocked(d))
        return STATUS_TIMEOUT;
    for (ULONG i = 0; i < count; ++i) {
        blocks[i].Object = objects[i];
        blocks[i].Thread = &me;
        blocks[i].Index = i;
        LinkBlock(objects[i], &blocks[i]);
    }
    // woken is still true from the previous wait, and SatisfyWaiters would skip this thread. The
    // lock is held from the checks above until the condition variable sleeps, so no signal is lost
    // in between.
    me.woken = false;
    me.deadline = deadline;
    Block(d, lk, me);
    // Every block is unlinked, not just the one that was signalled: they may lie in the caller's
    // stack frame, and an object's list must not point there after the return.
    for (ULONG i = 0; i < count; ++i)
        UnlinkBlock(objects[i], &blocks[i]);
    me.deadline = kNoDeadline;
    return me.result;
}

void SetEventInternal(KEVENT* event) {
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    event->Header.SignalState = 1;
    SatisfyWaiters(d, &event->Header);
}

// Used by the thread and timer code to signal their own objects.
void SignalObject(DISPATCHER_HEADER* header) {
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    header->SignalState = 1;
    SatisfyWaiters(d, header);
}

// Threads already woken keep their result; only later waits see the cleared state.
void ResetObject(DISPATCHER_HEADER* header) {
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    header->SignalState = 0;
}

// Takes no lock and empties the waiter list, so it has to run before any thread waits on the
// object.
void InitializeHeader(DISPATCHER_HEADER* header, UCHAR type, LONG state) {
    header->Type = type;
    header->Initialized = 1;
    header->Reserved = 0;
    header->SignalState = state;
    header->WaitListHead = nullptr;
    header->WaitListTail = nullptr;
}

// A later switch of the clock in SelectClock overwrites this value.
void SetRealBootSystemTime(int64_t t) {
    D().realBootSystemTime = t;
}

}  // namespace plat::detail

using namespace plat::detail;

// ---- events ----

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    InitializeHeader(
        &event->Header,
        type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject,
        state ? 1 : 0);
}

LONG KeSetEvent(PRKEVENT event, LONG increment, BOOLEAN wait) {
    UNREFERENCED_PARAMETER(increment);
    UNREFERENCED_PARAMETER(wait);
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
    CheckHeader(&event->Header);
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    // Read before waiters are served. A synchronization event with a waiter is back at 0 by the
    // time this returns.
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    SatisfyWaiters(d, &event->Header);
    return previous;
}

LONG KeResetEvent(PRKEVENT event) {
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent");
    CheckHeader(&event->Header);
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

void KeClearEvent(PRKEVENT event) {
    KeResetEvent(event);
}

LONG KeReadStateEvent(PRKEVENT event) {
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    return event->Header.SignalState;
}

// ---- mutexes ----

void KeInitializeMutex(PRKMUTEX mutex, ULONG level) {
    UNREFERENCED_PARAMETER(level);
    // State 1 means free; taking the mutex sets it to 0.
    InitializeHeader(&mutex->Header, MutantObject, 1);
    mutex->OwnerThread = nullptr;
    mutex->Recursion = 0;
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait) {
    UNREFERENCED_PARAMETER(wait);
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "KeReleaseMutex");
    CheckHeader(&mutex->Header);
    ThreadRecord& me = CurrentThread();
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    if (mutex->OwnerThread != &me) {
        plat::BugCheck(THREAD_NOT_MUTEX_OWNER,
                       "kernel mutex released by a thread that does not own it");
    }
    LONG previous = mutex->Header.SignalState;
    // A mutex taken twice needs two releases; only the second frees it and hands it to the oldest
    // waiter still blocked.
    if (--mutex->Recursion == 0) {
        mutex->OwnerThread = nullptr;
        mutex->Header.SignalState = 1;
        SatisfyWaiters(d, &mutex->Header);
    }
    return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex) {
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    return mutex->Header.SignalState;
}

// ---- waits ----

namespace {
// A zero time-out never blocks, so it is allowed up to DISPATCH_LEVEL; a wait that may block needs
// APC_LEVEL or below.
void CheckWaitIrql(const LARGE_INTEGER* timeout, const char* what) {
    if (timeout != nullptr && timeout->QuadPart == 0) {
        plat::CheckIrqlAtMost(DISPATCH_LEVEL, what);
    } else {
        plat::CheckIrqlAtMost(APC_LEVEL, what);
    }
}
}  // namespace

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout) {
    UNREFERENCED_PARAMETER(reason);
    UNREFERENCED_PARAMETER(mode);
    UNREFERENCED_PARAMETER(alertable);
    CheckWaitIrql(timeout, "KeWaitForSingleObject");
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    KWAIT_BLOCK block{};
    return WaitAnyInternal(1, &header, &block, DeadlineFor(timeout));
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType,
                                  KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                  PLARGE_INTEGER timeout, PKWAIT_BLOCK waitBlockArray) {
    UNREFERENCED_PARAMETER(reason);
    UNREFERENCED_PARAMETER(mode);
    UNREFERENCED_PARAMETER(alertable);
    CheckWaitIrql(timeout, "KeWaitForMultipleObjects");
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr) {
        plat::BugCheck(PLATFORM_MISUSE, "KeWaitForMultipleObjects: bad object count");
    }
    if (count > THREAD_WAIT_OBJECTS && waitBlockArray == nullptr) {
        plat::BugCheck(PLATFORM_MISUSE,
                       "KeWaitForMultipleObjects: more than 3 objects need a wait block array");
    }
    if (waitType != WaitAny) {
        plat::BugCheck(PLATFORM_MISUSE, "KeWaitForMultipleObjects: only WaitAny is supported");
    }
    KWAIT_BLOCK local[THREAD_WAIT_OBJECTS]{};
    // A few objects fit in the local blocks; the caller's array, when given, must outlive the
    // wait.
    KWAIT_BLOCK* blocks = waitBlockArray != nullptr ? waitBlockArray : local;
    DISPATCHER_HEADER* headers[MAXIMUM_WAIT_OBJECTS];
    for (ULONG i = 0; i < count; ++i)
        headers[i] = static_cast<DISPATCHER_HEADER*>(objects[i]);
    return WaitAnyInternal(count, headers, blocks, DeadlineFor(timeout));
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval) {
    UNREFERENCED_PARAMETER(mode);
    UNREFERENCED_PARAMETER(alertable);
    plat::CheckIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
    if (interval == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "KeDelayExecutionThread without an interval");
    // With no objects only time can end the wait, so the result is a time-out and is reported as
    // success.
    WaitAnyInternal(0, nullptr, nullptr, DeadlineFor(interval));
    return STATUS_SUCCESS;
}

void KeStallExecutionProcessor(ULONG microseconds) {
    Dispatcher& d = D();
    if (d.virtualClock) {
        // A busy wait burns time on its processor: the clock moves on by that much at once.
        // (Blocking instead would let a thread spinning for a lock that the staller holds keep
        // the virtual clock from ever moving.)
        std::lock_guard lk(d.lock);
        // 50 microseconds become 500 units. Threads that fall due are woken here because
        // AdvanceIfIdle does nothing while the staller runs.
        d.virtualNow += int64_t{microseconds} * 10;
        for (ThreadRecord* t = d.threads; t != nullptr; t = t->next) {
            if (t->blocked && !t->woken && t->deadline <= d.virtualNow)
                Wake(d, t, STATUS_TIMEOUT);
        }
        return;
    }
    const auto end = SteadyClock::now() + std::chrono::microseconds(microseconds);
    while (SteadyClock::now() < end)
        sched_yield();
}

// ---- time ----

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency) {
    // 10000000 counts a second matches the 100 ns units of Now().
    if (frequency != nullptr)
        frequency->QuadPart = 10000000;
    return MakeLargeInteger(Now());
}

void KeQuerySystemTime(PLARGE_INTEGER currentTime) {
    Dispatcher& d = D();
    const int64_t boot = d.virtualClock ? kVirtualBootSystemTime : d.realBootSystemTime;
    currentTime->QuadPart = boot + Now();
}

void KeQuerySystemTimePrecise(PLARGE_INTEGER currentTime) {
    KeQuerySystemTime(currentTime);
}
ULONGLONG KeQueryInterruptTime() {
    return static_cast<ULONGLONG>(Now());
}
ULONG KeQueryTimeIncrement() {
    return 156250;
}

// ---- host clock control ----

namespace plat::clock {

namespace {
void SelectClock(bool isVirtual) {
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    if (d.virtualClock == isVirtual)
        return;
    // One registered thread is allowed, since the caller may have registered itself already.
    if (d.threadCount > 1) {
        plat::BugCheck(PLATFORM_MISUSE,
                       "the clock can only be chosen before platform threads start");
    }
    d.virtualClock = isVirtual;
    // Real interrupt time restarts at 0 here, and the boot time is taken at the same moment so
    // that their sum gives the system time. virtualNow keeps its value.
    d.realStart = SteadyClock::now();
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The constant is the distance from 1601 to 1970 in 100 ns units, added because system_clock
    // counts from 1970.
    d.realBootSystemTime = 116444736000000000 + sinceEpoch.count() / 100;
}
}  // namespace

void UseVirtualClock() {
    SelectClock(true);
}
void UseRealClock() {
    SelectClock(false);
}
bool IsVirtual() {
    return D().virtualClock;
}
int64_t Now() {
    return plat::detail::Now();
}

void SleepFor(int64_t duration) {
    if (duration <= 0)
        return;
    WaitAnyInternal(0, nullptr, nullptr, plat::detail::Now() + duration);
}

// A time already reached returns at once.
void SleepUntil(int64_t time) {
    WaitAnyInternal(0, nullptr, nullptr, time);
}

void RegisterThread(const char* name) {
    ThreadRecord& r = CurrentThread();
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    // Written under the lock because the deadlock report reads names from other threads.
    r.name = name;
}

// Keeps the idle jump from happening even when every thread is blocked; KeStallExecutionProcessor
// still moves time. Each call needs a matching ReleaseTime.
void HoldTime() {
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    ++d.running;
}

void ReleaseTime() {
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    --d.running;
    // Time may have been due to move during the hold, so the check is made up for here.
    AdvanceIfIdle(d, false);
}

// Marks the caller as blocked while it waits on something outside the dispatcher, so that virtual
// time can go on without it. It has no deadline and no wait blocks, so nothing here wakes it.
OutsideWait::OutsideWait() {
    ThreadRecord& me = CurrentThread();
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    me.blocked = true;
    me.woken = false;
    me.outside = true;
    me.deadline = kNoDeadline;
    --d.running;
    AdvanceIfIdle(d, false);
}

OutsideWait::~OutsideWait() {
    ThreadRecord& me = CurrentThread();
    Dispatcher& d = D();
    std::lock_guard lk(d.lock);
    me.blocked = false;
    me.outside = false;
    // No Wake happened for this thread, so it restores the running count itself; the object must
    // end on the thread that created it.
    ++d.running;
}

}  // namespace plat::clock
