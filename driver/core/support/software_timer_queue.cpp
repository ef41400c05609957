#include "driver/core/support/software_timer_queue.h"

#include "platform/kernel/time.h"

SoftwareTimerQueue::~SoftwareTimerQueue() {
    Destroy();
}

NTSTATUS SoftwareTimerQueue::Create(ULONG capacity, PKEVENT owner) {
    if (created_)
        return STATUS_INVALID_PARAMETER;
    KeInitializeTimer(&timer_);
    KeInitializeDpc(&dpc_, AlarmDpc, this);
    InitializeListHead(&due_);
    owner_ = owner;
    const NTSTATUS status = TimerQueue::Create(capacity);
    created_ = NT_SUCCESS(status);
    return status;
}

void SoftwareTimerQueue::Destroy() {
    if (!created_)
        return;
    created_ = false;
    // Once the queue is empty and detached, an alarm DPC still on its way finds nothing to do;
    // flushing waits for it before the timer and DPC go away.
    Reset();
    KeCancelTimer(&timer_);
    KeRemoveQueueDpc(&dpc_);
    KeFlushQueuedDpcs();
}

TimerEntry* SoftwareTimerQueue::PopDue() {
    SpinLockGuard guard(Lock());
    if (IsListEmpty(&due_))
        return nullptr;
    return CONTAINING_RECORD(RemoveHeadList(&due_), TimerEntry, SignalLink);
}

LONGLONG SoftwareTimerQueue::CurrentMilliseconds() {
    LARGE_INTEGER frequency;
    const LONGLONG ticks = KeQueryPerformanceCounter(&frequency).QuadPart;
    const LONGLONG perSecond = frequency.QuadPart;
    return ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
}

void SoftwareTimerQueue::SetAlarm(LONGLONG time) {
    if (time == kNoAlarm) {
        KeCancelTimer(&timer_);
        return;
    }
    const LONGLONG wait = time - Now();
    if (wait > 0) {
        KeSetTimer(&timer_, MakeLargeInteger(RelativeMilliseconds(wait)), &dpc_);
        return;
    }
    // Not in the future: run the alarm's DPC at once.
    KeCancelTimer(&timer_);
    KeInsertQueueDpc(&dpc_, nullptr, nullptr);
}

void SoftwareTimerQueue::Signal(TimerEntry* entry) {
    if (entry->SignalLink.Flink == nullptr)
        InsertTailList(&due_, &entry->SignalLink);
    PKEVENT event = owner_ != nullptr ? owner_ : static_cast<PKEVENT>(entry->Owner);
    if (event != nullptr)
        KeSetEvent(event, 0, FALSE);
}

void SoftwareTimerQueue::AlarmDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* queue = static_cast<SoftwareTimerQueue*>(context);
    queue->Fire(queue->CurrentMilliseconds());
}
