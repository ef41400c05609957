// Kernel timers: waitable, one-shot or periodic, optionally queuing a DPC when they expire.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/dpc.h"

struct KTIMER {
    DISPATCHER_HEADER Header;
    LONG Period;  // milliseconds, 0 for one-shot
    PKDPC Dpc;
};
using PKTIMER = KTIMER*;

void KeInitializeTimer(PKTIMER timer);
void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
// Due time as for waits (negative relative, positive absolute). Returns TRUE when the timer was
// already set (it is then set anew).
BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc);
// TRUE when the timer was set. A DPC that it already queued still runs.
BOOLEAN KeCancelTimer(PKTIMER timer);
BOOLEAN KeReadStateTimer(PKTIMER timer);
