// A timer queue on a clock that tests move by hand: its alarm only goes off when the test calls
// Fire, and it records every alarm the queue sets and every entry it signals.
//
// Driver classes are built without RTTI, so a class derived from one must be too: this one lives
// in a source file of its own built that way.
#pragma once

#include <vector>

#include "driver/core/support/timer_queue.h"

class ManualQueue final : public TimerQueue {
  public:
    ManualQueue();
    ~ManualQueue() override;

    LONGLONG now = 0;
    std::vector<LONGLONG> alarms;
    std::vector<TimerEntry*> signalled;

  protected:
    void SetAlarm(LONGLONG time) override;
    LONGLONG Now() override;
    void Signal(TimerEntry* entry) override;
};
