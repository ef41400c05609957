// The board's transfer engines: engines 0 and 1 write pictures from board memory into host memory
// (one per transfer path), engine 2 reads host pages into board memory for picture uploads. Each
// runs one transfer program at a time; an engine is enabled before its program is built, loaded
// with StartTransfer, and stopped after use.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/video/transfer_program.h"
#include "platform/kernel/status.h"

inline constexpr ULONG kTransferEngineCount = 3;
// Register block of an engine in the register window.
constexpr ULONG TransferEngineBase(ULONG engine) {
    return 0x340 + 0x40 * engine;
}

namespace TransferEngineRegister {
inline constexpr ULONG kControl = 4;  // 1 enables the engine, 0 stops it
inline constexpr ULONG kStatus = 8;
inline constexpr ULONG kProgramLow = 12;
inline constexpr ULONG kProgramHigh = 16;
inline constexpr ULONG kProgramLength = 20;  // written last: starts the program
inline constexpr ULONG kResult = 24;         // tag word of the last descriptor that interrupted
}  // namespace TransferEngineRegister

// Status register: read bits, and the values written to it.
inline constexpr ULONG kTransferStatusBusy = 1u << 0;
inline constexpr ULONG kTransferStatusResultLatched = 1u << 2;
inline constexpr ULONG kTransferAcknowledgeInterrupt = 2;
inline constexpr ULONG kTransferClearResult = 4;

// How long StopTransferEngine waits for the engine to go idle.
inline constexpr ULONG kTransferStopPollMicroseconds = 10;
inline constexpr ULONG kTransferStopTimeoutMicroseconds = 100000;

// A latched result word as the progress callbacks receive it.
struct TransferResult {
    bool completed;  // the program's final descriptor was reached
    ULONG tag;       // line tag of the group that interrupted
};
constexpr TransferResult DecodeTransferResult(ULONG word) {
    return {(word & kDescriptorTagFinal) != 0, word & kDescriptorTagMask};
}

// Every operation fails with STATUS_INVALID_PARAMETER for an engine number of 3 or more.
NTSTATUS EnableTransferEngine(RegisterAccess& registers, ULONG engine);
// Loads a built program: its bus address, then its length, which starts it.
// STATUS_INVALID_PARAMETER for a program without descriptors (never built, or its build failed) or
// longer than its buffer.
NTSTATUS StartTransfer(RegisterAccess& registers, ULONG engine, const TransferProgram& program);
// Stops the engine and waits until it is idle; STATUS_IO_DEVICE_ERROR when it stays busy.
NTSTATUS StopTransferEngine(RegisterAccess& registers, ULONG engine);
// Clears a latched result and a pending interrupt (after a stop, and at shut-down).
NTSTATUS ClearTransferEngine(RegisterAccess& registers, ULONG engine);
// Interrupt time: acknowledges the engine's interrupt and returns its latched result word, or 0
// when none is latched. Engine 2 reports no result and always gives 0.
ULONG AcknowledgeTransferInterrupt(RegisterAccess& registers, ULONG engine);
