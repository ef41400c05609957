/*
 * Simulates device interrupts with one host thread per connected interrupt. Connecting builds a
 * KINTERRUPT, starts its thread and lists it under its vector. RaiseLine and SendMessage go
 * through Deliver, which marks matching entries pending and signals them; each woken thread then
 * calls the driver's routine at DEVICE_LEVEL under the interrupt's spin lock. Disconnecting
 * unlists the entry, stops its thread and frees it, in that order. One mutex guards the lists, the
 * counters and the policy that says which ways of connecting are on offer.
 */
#include "platform/kernel/interrupt.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/interrupts.h"
#include "platform/kernel/src/physical_device.h"
#include "platform/kernel/src/scheduler.h"

struct KINTERRUPT {
    ULONG vector = 0;
    ULONG messageId = 0;
    // Decides which of the two routine pointers is set and called; the other stays null.
    bool message = false;
    PKSERVICE_ROUTINE routine = nullptr;
    PKMESSAGE_SERVICE_ROUTINE messageRoutine = nullptr;
    PVOID context = nullptr;
    KSPIN_LOCK ownLock{};
    // Points either to a lock the caller supplied or to ownLock in this same object.
    PKSPIN_LOCK lock = nullptr;
    std::atomic<bool> pending{false};
    std::atomic<bool> stopping{false};
    KEVENT signal{};
    KEVENT stopped{};
};

namespace {

struct Table {
    std::mutex lock;
    // Connected routines per vector, in connection order; the mutex also keeps a signal and a
    // disconnect apart.
    std::map<ULONG, std::vector<KINTERRUPT*>> byVector;
    std::map<ULONG, uint64_t> delivered;
    uint64_t dropped = 0;
    int connected = 0;
    plat::irq::ConnectPolicy policy;
};

Table& T() {
    static auto* t = new Table;
    return *t;
}

BOOLEAN CallRoutine(KINTERRUPT* i) {
    return i->message ? i->messageRoutine(i, i->context, i->messageId) : i->routine(i, i->context);
}

// Runs the service routine once at device level under the interrupt's spin lock.
void Service(KINTERRUPT* first) {
    KIRQL old;
    // IRQL goes up before the lock is taken, as in KeAcquireInterruptSpinLock. Both use the same
    // lock, which is what keeps KeSynchronizeExecution and the service routine apart.
    KeRaiseIrql(DEVICE_LEVEL, &old);
    plat::detail::SpinAcquire(first->lock);
    // The result is dropped, so on a shared vector a routine that claims the interrupt does not
    // keep the others from running.
    CallRoutine(first);
    plat::detail::SpinRelease(first->lock);
    if (KeGetCurrentIrql() != DEVICE_LEVEL) {
        plat::BugCheck(IRQL_NOT_LESS_OR_EQUAL, "interrupt routine returned at another IRQL");
    }
    KeLowerIrql(old);
}

void InterruptThread(KINTERRUPT* i) {
    DISPATCHER_HEADER* header = &i->signal.Header;
    for (;;) {
        KWAIT_BLOCK block{};
        plat::detail::WaitAnyInternal(1, &header, &block, plat::detail::kNoDeadline);
        // Tested before pending, so a disconnect discards a signal that has not been serviced yet.
        if (i->stopping.load())
            break;
        // The exchange clears pending before the routine runs, so a signal that arrives meanwhile
        // sets it again and causes another pass. Signals that arrive while it is already set
        // merge: three before the thread wakes give one call.
        while (!i->stopping.load() && i->pending.exchange(false))
            Service(i);
    }
    plat::detail::SetEventInternal(&i->stopped);
}

KINTERRUPT* CreateInterrupt(ULONG vector, bool message, ULONG messageId, PKSERVICE_ROUTINE routine,
                            PKMESSAGE_SERVICE_ROUTINE messageRoutine, PVOID context,
                            PKSPIN_LOCK lock) {
    auto* i = new KINTERRUPT;
    i->vector = vector;
    i->message = message;
    i->messageId = messageId;
    i->routine = routine;
    i->messageRoutine = messageRoutine;
    i->context = context;
    KeInitializeSpinLock(&i->ownLock);
    // Interrupts given the same lock never run their routines at the same time; those without one
    // exclude only themselves.
    i->lock = lock != nullptr ? lock : &i->ownLock;
    KeInitializeEvent(&i->signal, SynchronizationEvent, FALSE);
    KeInitializeEvent(&i->stopped, NotificationEvent, FALSE);
    auto* record = plat::detail::PrepareThread(("interrupt " + std::to_string(vector)).c_str());
    // The thread may start before the object is listed; it just waits, because Deliver finds
    // interrupts only through the table.
    std::thread([i, record] {
        plat::detail::AdoptThread(record);
        InterruptThread(i);
    }).detach();
    Table& t = T();
    std::lock_guard lk(t.lock);
    // From here a signal can run the routine, even before the caller has received the interrupt
    // pointer.
    t.byVector[vector].push_back(i);
    ++t.connected;
    return i;
}

// Returns only after the interrupt's thread has left a routine that was still running, so the
// driver can free the service context afterwards. For the same reason a service routine must not
// disconnect its own interrupt: it would wait for itself.
void DestroyInterrupt(KINTERRUPT* i) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "interrupt disconnect");
    {
        Table& t = T();
        std::lock_guard lk(t.lock);
        // Deliver signals while holding this mutex, so once the entry is erased and the lock
        // released, no further signal can touch the object.
        auto& list = t.byVector[i->vector];
        bool found = false;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == i) {
                list.erase(it);
                found = true;
                break;
            }
        }
        if (!found)
            plat::BugCheck(PLATFORM_MISUSE, "disconnect of an interrupt that is not connected");
        --t.connected;
    }
    // Must be set before the signal, because the woken thread reads it to choose between stopping
    // and servicing.
    i->stopping.store(true);
    plat::detail::SetEventInternal(&i->signal);
    // The thread's last touch of the object is signalling `stopped`, under the dispatcher lock
    // that this wait needs again before it returns.
    KeWaitForSingleObject(&i->stopped, Executive, KernelMode, FALSE, nullptr);
    delete i;
}

void Deliver(ULONG vector, bool message, ULONG messageId) {
    Table& t = T();
    // An injected failure loses the whole signal and counts once, however many routines are
    // connected.
    if (plat::faults::ShouldFail(plat::irq::kFaultDeliver)) {
        std::lock_guard lk(t.lock);
        ++t.dropped;
        return;
    }
    std::lock_guard lk(t.lock);
    auto it = t.byVector.find(vector);
    // A signal on a vector that was never connected is ignored and not counted as dropped.
    if (it == t.byVector.end())
        return;
    for (KINTERRUPT* i : it->second) {
        // A line signal reaches each line-based entry on the vector; a message reaches only
        // entries with its id. If one device has messages 0 to 3 on vector 5, SendMessage(5, 2)
        // wakes one thread.
        if (i->message != message || (message && i->messageId != messageId))
            continue;
        // Counts per matching entry, not per signal: two line routines on a vector add 2 for one
        // RaiseLine. Signals that later merge are counted too.
        ++t.delivered[vector];
        // Set before the event, or the thread could wake, find nothing pending and go back to
        // waiting.
        i->pending.store(true);
        plat::detail::SetEventInternal(&i->signal);
    }
}

}  // namespace

namespace plat::irq {
void RaiseLine(uint32_t vector) {
    Deliver(vector, false, 0);
}
void SendMessage(uint32_t vector, uint32_t messageId) {
    Deliver(vector, true, messageId);
}
void SetConnectPolicy(const ConnectPolicy& policy) {
    Table& t = T();
    std::lock_guard lk(t.lock);
    // Affects later connects and routine lookups; existing connections stay as they are.
    t.policy = policy;
}
int ConnectedCount() {
    Table& t = T();
    std::lock_guard lk(t.lock);
    return t.connected;
}
uint64_t DeliveredCount(uint32_t vector) {
    Table& t = T();
    std::lock_guard lk(t.lock);
    auto it = t.delivered.find(vector);
    return it == t.delivered.end() ? 0 : it->second;
}
uint64_t DroppedCount() {
    Table& t = T();
    std::lock_guard lk(t.lock);
    return t.dropped;
}
}  // namespace plat::irq

namespace {
// Returns a copy, so a connect call works with one consistent policy even if another thread
// replaces it meanwhile.
plat::irq::ConnectPolicy Policy() {
    Table& t = T();
    std::lock_guard lk(t.lock);
    return t.policy;
}

// Takes the vector from the device's own record, not from the caller. Message-based connects also
// end up here when the device has no messages to offer.
NTSTATUS ConnectLine(PDEVICE_OBJECT pdo, PKINTERRUPT* out, PKSERVICE_ROUTINE routine, PVOID context,
                     PKSPIN_LOCK lock) {
    const auto* info = plat::detail::PhysicalInfoOf(pdo);
    if (info == nullptr || !info->interrupt.present)
        return STATUS_INVALID_PARAMETER;
    if (out == nullptr || routine == nullptr)
        return STATUS_INVALID_PARAMETER;
    *out = CreateInterrupt(info->interrupt.vector, false, 0, routine, nullptr, context, lock);
    return STATUS_SUCCESS;
}
}  // namespace

NTSTATUS IoConnectInterruptEx(PIO_CONNECT_INTERRUPT_PARAMETERS p) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoConnectInterruptEx");
    if (p == nullptr)
        return STATUS_INVALID_PARAMETER;
    const plat::irq::ConnectPolicy policy = Policy();
    switch (p->Version) {
        case CONNECT_FULLY_SPECIFIED: {
            auto& f = p->FullySpecified;
            if (f.InterruptObject == nullptr || f.ServiceRoutine == nullptr)
                return STATUS_INVALID_PARAMETER;
            *f.InterruptObject = CreateInterrupt(f.Vector, false, 0, f.ServiceRoutine, nullptr,
                                                 f.ServiceContext, f.SpinLock);
            return STATUS_SUCCESS;
        }
        case CONNECT_LINE_BASED:
            if (!policy.lineBased) {
                // Rewritten along with the failure, so the caller can see that a fully specified
                // connect is the one to retry with.
                p->Version = CONNECT_FULLY_SPECIFIED;
                return STATUS_INVALID_PARAMETER;
            }
            return ConnectLine(p->LineBased.PhysicalDeviceObject, p->LineBased.InterruptObject,
                               p->LineBased.ServiceRoutine, p->LineBased.ServiceContext,
                               p->LineBased.SpinLock);
        case CONNECT_MESSAGE_BASED: {
            auto& m = p->MessageBased;
            if (!policy.messageBased) {
                p->Version = CONNECT_FULLY_SPECIFIED;
                return STATUS_INVALID_PARAMETER;
            }
            const auto* info = plat::detail::PhysicalInfoOf(m.PhysicalDeviceObject);
            if (info == nullptr || !info->interrupt.present ||
                m.ConnectionContext.Generic == nullptr) {
                return STATUS_INVALID_PARAMETER;
            }
            // Without usable messages the connect succeeds only through the fallback routine, as
            // an ordinary line interrupt.
            if (!info->interrupt.messageCapable || info->interrupt.messageCount == 0) {
                if (m.FallBackServiceRoutine == nullptr)
                    return STATUS_INVALID_PARAMETER;
                NTSTATUS status =
                    ConnectLine(m.PhysicalDeviceObject, m.ConnectionContext.InterruptObject,
                                m.FallBackServiceRoutine, m.ServiceContext, m.SpinLock);
                // Tells the caller that it received a single interrupt object and not a message
                // table. IoDisconnectInterruptEx chooses by Version, so the caller must pass this
                // value back.
                if (NT_SUCCESS(status))
                    p->Version = CONNECT_LINE_BASED;
                return status;
            }
            if (m.MessageServiceRoutine == nullptr)
                return STATUS_INVALID_PARAMETER;
            const ULONG count = info->interrupt.messageCount;
            // The structure already contains one entry, so 4 messages need room for 3 more. A
            // count of 0 was turned away above, so count - 1 cannot wrap.
            const size_t bytes = sizeof(IO_INTERRUPT_MESSAGE_INFO) +
                                 (count - 1) * sizeof(IO_INTERRUPT_MESSAGE_INFO_ENTRY);
            auto* table = static_cast<IO_INTERRUPT_MESSAGE_INFO*>(::operator new(bytes));
            std::memset(static_cast<void*>(table), 0, bytes);
            table->UnifiedIrql = DEVICE_LEVEL;
            table->MessageCount = count;
            // Each message gets its own interrupt object and thread on the shared vector, told
            // apart by n. If the caller gave no spin lock, each also has its own, and different
            // messages can be serviced at the same time.
            for (ULONG n = 0; n < count; ++n) {
                auto& e = table->MessageInfo[n];
                e.InterruptObject =
                    CreateInterrupt(info->interrupt.vector, true, n, nullptr,
                                    m.MessageServiceRoutine, m.ServiceContext, m.SpinLock);
                e.MessageData = n;
                e.Vector = info->interrupt.vector;
                e.Irql = DEVICE_LEVEL;
                e.Mode = Latched;
                e.Polarity = InterruptActiveHigh;
            }
            *m.ConnectionContext.InterruptMessageTable = table;
            return STATUS_SUCCESS;
        }
        default:
            return STATUS_INVALID_PARAMETER;
    }
}

void IoDisconnectInterruptEx(PIO_DISCONNECT_INTERRUPT_PARAMETERS p) {
    if (p == nullptr || p->ConnectionContext.Generic == nullptr) {
        plat::BugCheck(PLATFORM_MISUSE, "IoDisconnectInterruptEx without a connection");
    }
    // Version must be the one the connect call left behind, since it decides whether the context
    // is read as a table or as a single object.
    if (p->Version == CONNECT_MESSAGE_BASED) {
        IO_INTERRUPT_MESSAGE_INFO* table = p->ConnectionContext.InterruptMessageTable;
        // The table holds the only pointers used here to reach the interrupts, so it is freed
        // last, with the raw delete that matches its raw allocation.
        for (ULONG n = 0; n < table->MessageCount; ++n)
            DestroyInterrupt(table->MessageInfo[n].InterruptObject);
        ::operator delete(table);
        return;
    }
    DestroyInterrupt(p->ConnectionContext.InterruptObject);
}

NTSTATUS IoConnectInterrupt(PKINTERRUPT* interruptObject, PKSERVICE_ROUTINE serviceRoutine,
                            PVOID serviceContext, PKSPIN_LOCK spinLock, ULONG vector, KIRQL irql,
                            KIRQL synchronizeIrql, KINTERRUPT_MODE interruptMode,
                            BOOLEAN shareVector, KAFFINITY processorEnableMask,
                            BOOLEAN floatingSave) {
    // These arguments have no effect: routines run at DEVICE_LEVEL whatever irql says, and a
    // vector accepts further connections whatever shareVector says. The connect policy is not
    // consulted either.
    UNREFERENCED_PARAMETER(irql);
    UNREFERENCED_PARAMETER(synchronizeIrql);
    UNREFERENCED_PARAMETER(interruptMode);
    UNREFERENCED_PARAMETER(shareVector);
    UNREFERENCED_PARAMETER(processorEnableMask);
    UNREFERENCED_PARAMETER(floatingSave);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoConnectInterrupt");
    if (interruptObject == nullptr || serviceRoutine == nullptr)
        return STATUS_INVALID_PARAMETER;
    *interruptObject =
        CreateInterrupt(vector, false, 0, serviceRoutine, nullptr, serviceContext, spinLock);
    return STATUS_SUCCESS;
}

void IoDisconnectInterrupt(PKINTERRUPT interruptObject) {
    DestroyInterrupt(interruptObject);
}

BOOLEAN KeSynchronizeExecution(PKINTERRUPT interrupt, PKSYNCHRONIZE_ROUTINE routine,
                               PVOID synchronizeContext) {
    // Holding the interrupt's lock keeps its service routine out while routine runs. It must not
    // be called from that service routine, which already holds the lock.
    KIRQL old = KeAcquireInterruptSpinLock(interrupt);
    BOOLEAN result = routine(synchronizeContext);
    KeReleaseInterruptSpinLock(interrupt, old);
    return result;
}

KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT interrupt) {
    plat::CheckIrqlAtMost(DEVICE_LEVEL, "KeAcquireInterruptSpinLock");
    KIRQL old;
    KeRaiseIrql(DEVICE_LEVEL, &old);
    plat::detail::SpinAcquire(interrupt->lock);
    // The caller must hand this value to KeReleaseInterruptSpinLock, which restores it.
    return old;
}

void KeReleaseInterruptSpinLock(PKINTERRUPT interrupt, KIRQL oldIrql) {
    // Undoes the acquisition in reverse, so the lock is never held below DEVICE_LEVEL.
    plat::detail::SpinRelease(interrupt->lock);
    KeLowerIrql(oldIrql);
}

PVOID MmGetSystemRoutineAddress(PUNICODE_STRING name) {
    if (name == nullptr || name->Buffer == nullptr)
        return nullptr;
    // Length is in bytes: 40 bytes make the 20 units of IoConnectInterruptEx. The match is exact,
    // including case.
    const std::u16string_view n(name->Buffer, name->Length / sizeof(WCHAR));
    if (n == u"IoConnectInterruptEx") {
        // With connectExAvailable off, both routines look absent, so a driver that probes for them
        // can choose IoConnectInterrupt instead.
        return Policy().connectExAvailable ? reinterpret_cast<PVOID>(&IoConnectInterruptEx)
                                           : nullptr;
    }
    if (n == u"IoDisconnectInterruptEx") {
        return Policy().connectExAvailable ? reinterpret_cast<PVOID>(&IoDisconnectInterruptEx)
                                           : nullptr;
    }
    return nullptr;
}
