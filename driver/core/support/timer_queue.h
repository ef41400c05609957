// A queue of timer entries ordered by due time, on a clock that a subclass supplies.
//
// The entries sit in a binary min-heap whose capacity is fixed when the queue is created. The
// queue keeps one alarm set, through SetAlarm, for the earliest due time (or none, -1); when the
// alarm goes off the subclass calls Fire, which signals every entry that is due. An alarm for a
// time that has already passed is never left to the clock: whenever the queue sets one it reads
// Now() afterwards and fires what is due itself, so an entry scheduled in the past is signalled
// at once even on a clock whose alarms only trigger on an exact match.
//
// Heap order: the parent of position i is (i - 1) / 2, its children 2i + 1 and 2i + 2. Ties keep
// the existing order: an entry moves above its parent only when strictly earlier; sifting down
// takes the earlier child (the right one when both are due together) and stops when that child
// is not strictly earlier.
//
// Every operation takes the queue's spin lock and may run up to DISPATCH_LEVEL. SetAlarm, Now and
// Signal are called with that lock held (at DISPATCH_LEVEL) and must not call back into the queue.
#pragma once

#include "driver/core/support/object_pool.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/status.h"

struct TimerEntry {
    LIST_ENTRY PoolLink;
    // Links the entry into a subclass's list of signalled entries, under the queue's lock; null
    // when it is on none. Freeing the entry unlinks it.
    LIST_ENTRY SignalLink;
    LONG HeapIndex;  // -1 when not queued
    LONGLONG DueTime;
    PVOID Owner;  // what Signal wakes (an event)
};

class TimerQueue {
  public:
    static constexpr LONGLONG kNoAlarm = -1;
    static constexpr ULONG kMaxCapacity = 65536;

    TimerQueue() = default;
    // Frees the heap and the entries without touching the clock: a subclass stops its alarm
    // (Reset) before it goes away.
    virtual ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Allocates the heap for `capacity` entries (1 to kMaxCapacity). STATUS_INVALID_PARAMETER
    // for another capacity or a queue already created; STATUS_INSUFFICIENT_RESOURCES when the
    // pool refuses.
    NTSTATUS Create(ULONG capacity);
    bool IsCreated() const { return heap_ != nullptr; }

    // A new entry that Signal will pass `owner` with; null once `capacity` entries exist.
    TimerEntry* AllocateEntry(PVOID owner);
    // Cancels the entry, takes it off any signalled list and frees it. Null is ignored.
    void FreeEntry(TimerEntry* entry);

    // Queues the entry for `time`. False when the entry is already queued, the heap is full or
    // the time is negative. When the entry becomes the earliest, the alarm is set for it.
    bool Schedule(LONGLONG time, TimerEntry* entry);
    // Takes the entry out of the queue; when it was the earliest the alarm moves to the next
    // entry (or is cleared). False when it was not queued.
    bool Cancel(TimerEntry* entry);
    // Signals every entry due at or before `now`, earliest first, then sets the alarm for the
    // earliest entry left (or clears it).
    void Fire(LONGLONG now);
    // Clears the alarm and frees every entry and the heap; Create may be called again.
    void Reset();

  protected:
    // Arms the clock's alarm for `time`, or disarms it for kNoAlarm.
    virtual void SetAlarm(LONGLONG time) = 0;
    virtual LONGLONG Now() = 0;
    // The entry is due and has left the queue.
    virtual void Signal(TimerEntry* entry) = 0;

    KSPIN_LOCK& Lock() { return lock_; }

  private:
    static bool Earlier(const TimerEntry* a, const TimerEntry* b) {
        return a->DueTime < b->DueTime;
    }
    void Place(ULONG position, TimerEntry* entry);
    void Swap(ULONG a, ULONG b);
    void SiftUp(ULONG position);
    void SiftDown(ULONG position);
    void RemoveAt(ULONG position);
    void SignalDueLocked(LONGLONG now);
    void ArmLocked();
    void ReleaseStorage();

    KSPIN_LOCK lock_{};
    TimerEntry** heap_ = nullptr;
    ULONG capacity_ = 0;
    ULONG count_ = 0;
    ObjectPool entries_;
};
