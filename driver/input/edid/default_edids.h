// The four built-in EDIDs a board presents when the user stored none; the board model picks the
// kind (0 for most models, 1 for the 4K I2C-receiver models, 2 for the 4K-plus models, 3 for the
// 4K DVI model).
#pragma once

#include "platform/kernel/types.h"

inline constexpr ULONG kDefaultEdidKinds = 4;
inline constexpr ULONG kDefaultEdidBytes = 256;

// The 256 bytes of the default EDID of `kind`; a kind outside 0..3 gives kind 0.
const UCHAR* DefaultEdid(LONG kind);
