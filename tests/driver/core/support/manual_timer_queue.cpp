#include "tests/driver/core/support/manual_timer_queue.h"

ManualQueue::ManualQueue() = default;

ManualQueue::~ManualQueue() {
    Reset();
}

void ManualQueue::SetAlarm(LONGLONG time) {
    alarms.push_back(time);
}

LONGLONG ManualQueue::Now() {
    return now;
}

void ManualQueue::Signal(TimerEntry* entry) {
    signalled.push_back(entry);
}
