/*
 * Runs deferred procedure calls one at a time, first in, first out, on a host thread that the
 * first insertion starts. KeInsertQueueDpc links the caller's own KDPC into the list and signals
 * an event; RunDpcs wakes, empties the list and calls each routine at DISPATCH_LEVEL with the
 * queue lock released. Once a DPC is initialised, its Inserted flag changes only under that lock,
 * and insertion and removal both decide by it.
 */
#include "platform/kernel/dpc.h"

#include <mutex>
#include <thread>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/src/scheduler.h"

namespace {

struct DpcQueue {
    std::mutex lock;
    KDPC* head = nullptr;
    KDPC* tail = nullptr;
    bool started = false;
    KEVENT work{};
    DpcQueue() { KeInitializeEvent(&work, SynchronizationEvent, FALSE); }
};

DpcQueue& Q() {
    // Never freed, so the detached DPC thread can still use the queue while static destructors run
    // at exit.
    static auto* q = new DpcQueue;
    return *q;
}

void RunDpcs() {
    DpcQueue& q = Q();
    DISPATCHER_HEADER* header = &q.work.Header;
    for (;;) {
        KWAIT_BLOCK block{};
        plat::detail::WaitAnyInternal(1, &header, &block, plat::detail::kNoDeadline);
        // Setting an event that is already signalled adds nothing, so one wake-up can stand for
        // several insertions and the list must be drained before the next wait.
        for (;;) {
            PKDEFERRED_ROUTINE routine;
            PVOID context, a1, a2;
            KDPC* dpc;
            {
                std::lock_guard lk(q.lock);
                dpc = q.head;
                if (dpc == nullptr)
                    break;
                q.head = dpc->Next;
                if (q.head == nullptr)
                    q.tail = nullptr;
                // Unlinking and copying finish before the lock is dropped, and dpc is not
                // dereferenced after the call, so the routine may queue the same DPC again or free
                // it.
                dpc->Next = nullptr;
                dpc->Inserted = 0;
                routine = dpc->DeferredRoutine;
                context = dpc->DeferredContext;
                a1 = dpc->SystemArgument1;
                a2 = dpc->SystemArgument2;
            }
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            routine(dpc, context, a1, a2);
            if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
                plat::BugCheck(IRQL_NOT_LESS_OR_EQUAL, "DPC routine returned at another IRQL");
            }
            KeLowerIrql(old);
        }
    }
}

}  // namespace

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID deferredContext) {
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = deferredContext;
    dpc->SystemArgument1 = nullptr;
    dpc->SystemArgument2 = nullptr;
    dpc->Next = nullptr;
    dpc->Inserted = 0;
    dpc->Initialized = 1;
}

BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2) {
    if (dpc == nullptr || dpc->Initialized != 1 || dpc->DeferredRoutine == nullptr) {
        plat::BugCheck(PLATFORM_MISUSE, "KeInsertQueueDpc on an uninitialised DPC");
    }
    DpcQueue& q = Q();
    bool start = false;
    {
        std::lock_guard lk(q.lock);
        // A DPC that is still waiting keeps the arguments of its first insertion.
        if (dpc->Inserted)
            return FALSE;
        dpc->Inserted = 1;
        dpc->SystemArgument1 = systemArgument1;
        dpc->SystemArgument2 = systemArgument2;
        dpc->Next = nullptr;
        if (q.tail != nullptr) {
            q.tail->Next = dpc;
        } else {
            q.head = dpc;
        }
        q.tail = dpc;
        // Decided under the lock, so two racing first insertions start one thread.
        if (!q.started)
            start = q.started = true;
    }
    if (start) {
        plat::detail::ThreadRecord* record = plat::detail::PrepareThread("DPC");
        std::thread([record] {
            plat::detail::AdoptThread(record);
            RunDpcs();
        }).detach();
    }
    plat::detail::SetEventInternal(&q.work);
    return TRUE;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc) {
    DpcQueue& q = Q();
    std::lock_guard lk(q.lock);
    // FALSE can also mean that the thread has already taken the DPC and its routine is still
    // running; KeFlushQueuedDpcs waits for that.
    if (!dpc->Inserted)
        return FALSE;
    KDPC* prev = nullptr;
    for (KDPC* p = q.head; p != nullptr; prev = p, p = p->Next) {
        if (p != dpc)
            continue;
        if (prev != nullptr) {
            prev->Next = p->Next;
        } else {
            q.head = p->Next;
        }
        // If the only entry goes, prev is null and the tail becomes null too, which the next
        // insertion relies on to set the head.
        if (q.tail == p)
            q.tail = prev;
        p->Next = nullptr;
        p->Inserted = 0;
        return TRUE;
    }
    return FALSE;
}

namespace {
void SignalFlushed(PKDPC, PVOID context, PVOID, PVOID) {
    plat::detail::SetEventInternal(static_cast<KEVENT*>(context));
}
}  // namespace

void KeFlushQueuedDpcs() {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "KeFlushQueuedDpcs");
    // The queue runs in order on one thread: once a marker queued now has run, so has every DPC
    // queued before it.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The queue points into this stack frame until the marker has run, so the wait below must have
    // no timeout.
    KDPC marker;
    KeInitializeDpc(&marker, SignalFlushed, &done);
    KeInsertQueueDpc(&marker, nullptr, nullptr);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
}
