// Driver status codes as the results of the capture-extension interface: the Win32 error a
// status stands for, as a result of facility 7; a status without one keeps its bits with the
// NT facility flag. Every success (including informational codes) is S_OK.
#pragma once

#include "platform/kernel/status.h"
#include "shared/extension/hresult.h"

namespace ui {

ext::HRESULT HresultFromStatus(NTSTATUS status);

}  // namespace ui
