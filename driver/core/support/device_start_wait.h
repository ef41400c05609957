// Requests that need a running device wait a while for it to finish starting (or waking) before
// they are refused.
#pragma once

#include "platform/kernel/dispatcher.h"

inline constexpr LONGLONG kDeviceStartWait100ns = 5 * 10'000'000LL;

// True when `started` (signalled while the device runs) is signalled within the wait.
inline bool WaitForDeviceStart(PKEVENT started) {
    LARGE_INTEGER wait;
    wait.QuadPart = -kDeviceStartWait100ns;
    return KeWaitForSingleObject(started, Executive, KernelMode, FALSE, &wait) == STATUS_SUCCESS;
}
