// The friendly names of a channel's filters, from the name templates of the settings.
#pragma once

#include "driver/settings/settings_values.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

// Expands a filter name template into `name` (`characters` units, at most kFilterNameCharacters
// are used): the first "%b" becomes the board index as two digits, then the first "%c" the
// channel number, then the first "%n" the model name. A replacement that would not fit is
// skipped. The template is text, never a format: any other '%' stays as it is, and nothing the
// user stores can make the expansion read arguments that are not there. A template longer than
// 63 characters is cut to 63. STATUS_INVALID_PARAMETER for null arguments or no room.
NTSTATUS ExpandFilterName(PCWSTR nameTemplate, ULONG boardIndex, ULONG channelNumber,
                          PCWSTR modelName, PWSTR name, SIZE_T characters);
