// Interrupt request levels, kept per thread. Blocking above APC_LEVEL stops the system.
#pragma once

#include "platform/kernel/types.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
// Device interrupts are delivered at this level (one level serves every device here).
inline constexpr KIRQL DEVICE_LEVEL = 5;
inline constexpr KIRQL HIGH_LEVEL = 31;

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
void KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();

namespace plat {
// Stops the system when the current IRQL is above `max` (used by calls that may block).
void CheckIrqlAtMost(KIRQL max, const char* what);
}  // namespace plat
