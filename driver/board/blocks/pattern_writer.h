// The pattern-write engines (one per transfer path): each writes one 32-bit pattern to a host bus
// address and interrupts when done (sources 11 and 12).
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/status.h"

namespace PatternWriterRegister {
inline constexpr ULONG kAcknowledge = 4;  // write 2: acknowledge the interrupt
inline constexpr ULONG kStart = 8;        // write 1: start the write
inline constexpr ULONG kAddressLow = 12;
inline constexpr ULONG kAddressHigh = 16;
inline constexpr ULONG kPattern = 20;
}  // namespace PatternWriterRegister

// STATUS_INVALID_PARAMETER for a path other than 0 or 1.
NTSTATUS StartPatternWrite(RegisterAccess* access, ULONG path, ULONGLONG busAddress, ULONG pattern);
// Interrupt level, and at stop.
NTSTATUS AcknowledgePatternWrite(RegisterAccess* access, ULONG path);
