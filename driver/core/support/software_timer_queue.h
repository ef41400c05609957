// A timer queue on the performance counter in milliseconds, with a kernel timer and DPC as its
// alarm. Entries that come due move to the queue's due list, and the owner event is set (or, for
// a queue without an owner, the event the entry was allocated with). The service thread takes
// them from the due list with PopDue.
#pragma once

#include "driver/core/support/timer_queue.h"
#include "platform/kernel/timer.h"

class SoftwareTimerQueue final : public TimerQueue {
  public:
    SoftwareTimerQueue() = default;
    ~SoftwareTimerQueue() override;

    // Creates the queue for `capacity` entries; `owner` (optional) is set whenever an entry
    // comes due. PASSIVE_LEVEL.
    NTSTATUS Create(ULONG capacity, PKEVENT owner);
    // Stops the alarm, waits out a DPC in progress and frees everything. PASSIVE_LEVEL.
    void Destroy();

    // The next entry on the due list, oldest first, or null. The entry may be scheduled again.
    TimerEntry* PopDue();

    // Milliseconds of the performance counter.
    static LONGLONG CurrentMilliseconds();

  protected:
    void SetAlarm(LONGLONG time) override;
    LONGLONG Now() override { return CurrentMilliseconds(); }
    void Signal(TimerEntry* entry) override;

  private:
    static void AlarmDpc(PKDPC dpc, PVOID context, PVOID, PVOID);

    KTIMER timer_{};
    KDPC dpc_{};
    LIST_ENTRY due_{&due_, &due_};
    PKEVENT owner_ = nullptr;
    bool created_ = false;
};
