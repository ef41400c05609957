// The configuration space of a PCI function, reached through the top of its device stack.
// PASSIVE_LEVEL.
#pragma once

#include "platform/kernel/io.h"

inline constexpr ULONG kPciConfigSpaceBytes = 4096;

// Reads or writes `length` bytes at `offset` of the configuration space of the function whose
// stack `device` belongs to. STATUS_INVALID_PARAMETER for a null device or buffer, a zero length
// or a range beyond the 4 KiB space; STATUS_INSUFFICIENT_RESOURCES when no request can be built;
// otherwise the status the stack completed the request with.
NTSTATUS PciConfigRead(PDEVICE_OBJECT device, PVOID buffer, ULONG offset, ULONG length);
NTSTATUS PciConfigWrite(PDEVICE_OBJECT device, const void* buffer, ULONG offset, ULONG length);
