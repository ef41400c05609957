// The timer queue on the board's time base: a free-running 64-bit counter in 100 ns units whose
// compare register raises an interrupt. The alarm is the compare value; the device's DPC calls
// Fire with the counter value the interrupt routine latched.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/core/support/timer_queue.h"

class HardwareClockQueue final : public TimerQueue {
  public:
    HardwareClockQueue() = default;
    ~HardwareClockQueue() override;

    // The board's registers; null while the board is not mapped (the alarm is then not set and
    // the clock reads 0).
    void Attach(RegisterAccess* registers);

    // Signals the entries due at `now` (a latched counter value). DISPATCH_LEVEL.
    void FireAt(LONGLONG now) { Fire(now); }

    // The counter, read so that a carry between the two halves cannot tear the value.
    static ULONG64 ReadCounter(const RegisterBlock& timeBase);
    // Loads the counter (high word, then low word).
    static void WriteCounter(const RegisterBlock& timeBase, ULONG64 value);
    // Sets the compare value (high word, then low word).
    static void WriteCompare(const RegisterBlock& timeBase, ULONG64 value);

  protected:
    void SetAlarm(LONGLONG time) override;
    LONGLONG Now() override;
    // Sets the entry's owner event.
    void Signal(TimerEntry* entry) override;

  private:
    RegisterBlock TimeBase() const;

    RegisterAccess* volatile registers_ = nullptr;
};
