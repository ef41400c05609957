// Pool tags of the driver's memory.
#pragma once

#include "platform/kernel/types.h"

// Every block the driver allocates directly.
inline constexpr ULONG kDriverPoolTag = PoolTag("QUEN");
// Entries of the driver's lookaside lists.
inline constexpr ULONG kLookasidePoolTag = PoolTag("NPBP");
