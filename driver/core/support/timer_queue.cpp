#include "driver/core/support/timer_queue.h"

#include <cstddef>

#include "driver/core/support/pool_tags.h"

TimerQueue::~TimerQueue() {
    ReleaseStorage();
}

NTSTATUS TimerQueue::Create(ULONG capacity) {
    if (heap_ != nullptr || capacity == 0 || capacity > kMaxCapacity)
        return STATUS_INVALID_PARAMETER;
    KeInitializeSpinLock(&lock_);
    NTSTATUS status =
        entries_.Initialize(sizeof(TimerEntry), offsetof(TimerEntry, PoolLink), capacity);
    if (!NT_SUCCESS(status))
        return status;
    auto** heap = static_cast<TimerEntry**>(ExAllocatePoolWithTag(
        NonPagedPoolNx, SIZE_T{capacity} * sizeof(TimerEntry*), kDriverPoolTag));
    if (heap == nullptr) {
        entries_.Delete();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    SpinLockGuard guard(lock_);
    heap_ = heap;
    capacity_ = capacity;
    count_ = 0;
    return STATUS_SUCCESS;
}

TimerEntry* TimerQueue::AllocateEntry(PVOID owner) {
    if (heap_ == nullptr)
        return nullptr;
    return entries_.Allocate<TimerEntry>([&](TimerEntry& e) {
        e.HeapIndex = -1;
        e.Owner = owner;
    });
}

void TimerQueue::FreeEntry(TimerEntry* entry) {
    if (entry == nullptr)
        return;
    Cancel(entry);
    {
        SpinLockGuard guard(lock_);
        if (entry->SignalLink.Flink != nullptr)
            RemoveEntryList(&entry->SignalLink);
    }
    entries_.Free(entry);
}

bool TimerQueue::Schedule(LONGLONG time, TimerEntry* entry) {
    if (entry == nullptr || time < 0)
        return false;
    SpinLockGuard guard(lock_);
    if (heap_ == nullptr || entry->HeapIndex != -1 || count_ == capacity_)
        return false;
    entry->DueTime = time;
    Place(count_++, entry);
    SiftUp(count_ - 1);
    if (entry->HeapIndex == 0)
        ArmLocked();
    return true;
}

bool TimerQueue::Cancel(TimerEntry* entry) {
    if (entry == nullptr)
        return false;
    SpinLockGuard guard(lock_);
    if (heap_ == nullptr || entry->HeapIndex < 0)
        return false;
    const auto position = static_cast<ULONG>(entry->HeapIndex);
    RemoveAt(position);
    if (position == 0)
        ArmLocked();
    return true;
}

void TimerQueue::Fire(LONGLONG now) {
    SpinLockGuard guard(lock_);
    if (heap_ == nullptr)
        return;
    SignalDueLocked(now);
    ArmLocked();
}

void TimerQueue::Reset() {
    {
        SpinLockGuard guard(lock_);
        if (heap_ != nullptr) {
            while (count_ > 0)
                RemoveAt(count_ - 1);
            SetAlarm(kNoAlarm);
        }
    }
    ReleaseStorage();
}

void TimerQueue::ReleaseStorage() {
    TimerEntry** heap = nullptr;
    {
        // Detach the heap first: an alarm that fires from now on finds nothing to touch.
        SpinLockGuard guard(lock_);
        heap = heap_;
        heap_ = nullptr;
        capacity_ = 0;
        count_ = 0;
        // Entries still on a subclass's signalled list leave it before they are freed.
        if (entries_.IsInitialized()) {
            SpinLockGuard poolGuard(entries_.Lock());
            entries_.ForEachLocked<TimerEntry>([](TimerEntry& e) {
                if (e.SignalLink.Flink != nullptr)
                    RemoveEntryList(&e.SignalLink);
            });
        }
    }
    entries_.Delete();
    if (heap != nullptr)
        ExFreePoolWithTag(heap, kDriverPoolTag);
}

void TimerQueue::Place(ULONG position, TimerEntry* entry) {
    heap_[position] = entry;
    entry->HeapIndex = static_cast<LONG>(position);
}

void TimerQueue::Swap(ULONG a, ULONG b) {
    TimerEntry* moving = heap_[a];
    Place(a, heap_[b]);
    Place(b, moving);
}

void TimerQueue::SiftUp(ULONG position) {
    while (position > 0) {
        const ULONG parent = (position - 1) / 2;
        if (!Earlier(heap_[position], heap_[parent]))
            return;
        Swap(position, parent);
        position = parent;
    }
}

void TimerQueue::SiftDown(ULONG position) {
    for (;;) {
        const ULONG left = 2 * position + 1;
        if (left >= count_)
            return;
        const ULONG right = left + 1;
        ULONG child = left;
        if (right < count_ && !Earlier(heap_[left], heap_[right]))
            child = right;  // the right child on equality
        if (!Earlier(heap_[child], heap_[position]))
            return;
        Swap(position, child);
        position = child;
    }
}

void TimerQueue::RemoveAt(ULONG position) {
    TimerEntry* removed = heap_[position];
    removed->HeapIndex = -1;
    TimerEntry* last = heap_[--count_];
    heap_[count_] = nullptr;
    if (position == count_)
        return;
    Place(position, last);
    if (position > 0 && Earlier(last, heap_[(position - 1) / 2])) {
        SiftUp(position);
    } else {
        SiftDown(position);
    }
}

void TimerQueue::SignalDueLocked(LONGLONG now) {
    while (count_ > 0 && heap_[0]->DueTime <= now) {
        TimerEntry* due = heap_[0];
        RemoveAt(0);
        Signal(due);
    }
}

void TimerQueue::ArmLocked() {
    for (;;) {
        if (count_ == 0) {
            SetAlarm(kNoAlarm);
            return;
        }
        const LONGLONG due = heap_[0]->DueTime;
        SetAlarm(due);
        // Read the clock after the alarm is set: a time that has passed by now may never match.
        const LONGLONG now = Now();
        if (now < due)
            return;
        SignalDueLocked(now);
    }
}
