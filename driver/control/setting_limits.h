// Whether a value a client stores through a property keeps the limits the registry's value of
// the same setting is held to, so that it reads the same after a restart. Checked against the
// settings catalogue itself: a value that loading would change is refused.
#pragma once

#include "driver/settings/settings_values.h"
#include "platform/kernel/types.h"

// True when every catalogued setting whose field lies in the `length` bytes at `offset` of
// `candidate` holds a value that loading it back from the registry would keep unchanged.
bool SettingsKeepLimits(const SettingsValues& candidate, ULONG offset, ULONG length);
