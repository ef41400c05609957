// The platform clock as a driver sees it.
#pragma once

#include "platform/kernel/types.h"

// Counter at 10 MHz (one tick per 100 ns).
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency);
// 100 ns units since 1 January 1601 (UTC).
void KeQuerySystemTime(PLARGE_INTEGER currentTime);
void KeQuerySystemTimePrecise(PLARGE_INTEGER currentTime);
// 100 ns units since the platform started.
ULONGLONG KeQueryInterruptTime();
ULONG KeQueryTimeIncrement();

// Relative time-out helpers (negative 100 ns units, as waits expect).
constexpr LONGLONG RelativeMilliseconds(LONGLONG ms) {
    return -ms * 10000;
}
constexpr LONGLONG RelativeMicroseconds(LONGLONG us) {
    return -us * 10;
}
