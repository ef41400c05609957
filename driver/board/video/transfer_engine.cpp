/*
 * Drives the transfer engines purely through register reads and writes and keeps no state between
 * calls, so the caller has to keep the order: enable, start, then stop and clear after use. Each
 * function checks the engine number before it forms a register address, so a bad number touches no
 * register.
 */
#include "driver/board/video/transfer_engine.h"

namespace {

ULONG Register(ULONG engine, ULONG offset) {
    return TransferEngineBase(engine) + offset;
}

}  // namespace

NTSTATUS EnableTransferEngine(RegisterAccess& registers, ULONG engine) {
    if (engine >= kTransferEngineCount)
        return STATUS_INVALID_PARAMETER;
    registers.WriteRegister(Register(engine, TransferEngineRegister::kControl), 1);
    return STATUS_SUCCESS;
}

NTSTATUS StartTransfer(RegisterAccess& registers, ULONG engine, const TransferProgram& program) {
    // A failed build leaves the length at 0, so a half-made program is refused here as well.
    if (engine >= kTransferEngineCount || program.descriptors == nullptr || program.length == 0 ||
        program.length > program.capacity) {
        return STATUS_INVALID_PARAMETER;
    }
    const auto address = static_cast<ULONGLONG>(program.busAddress.QuadPart);
    // Both address halves must be in place before the length, because the length write starts the
    // engine on whatever address it then holds.
    registers.WriteRegister(Register(engine, TransferEngineRegister::kProgramLow),
                            static_cast<ULONG>(address));
    registers.WriteRegister(Register(engine, TransferEngineRegister::kProgramHigh),
                            static_cast<ULONG>(address >> 32));
    registers.WriteRegister(Register(engine, TransferEngineRegister::kProgramLength),
                            program.length);
    return STATUS_SUCCESS;
}

NTSTATUS StopTransferEngine(RegisterAccess& registers, ULONG engine) {
    if (engine >= kTransferEngineCount)
        return STATUS_INVALID_PARAMETER;
    registers.WriteRegister(Register(engine, TransferEngineRegister::kControl), 0);
    // The status is read before the time is checked, so the engine gets one last look after the
    // full wait: at most 10001 reads and 10000 delays of 10 microseconds.
    for (ULONG waited = 0;; waited += kTransferStopPollMicroseconds) {
        const ULONG status =
            registers.ReadRegister(Register(engine, TransferEngineRegister::kStatus));
        if ((status & kTransferStatusBusy) == 0)
            return STATUS_SUCCESS;
        if (waited >= kTransferStopTimeoutMicroseconds)
            return STATUS_IO_DEVICE_ERROR;
        registers.DelayMicroseconds(kTransferStopPollMicroseconds);
    }
}

NTSTATUS ClearTransferEngine(RegisterAccess& registers, ULONG engine) {
    if (engine >= kTransferEngineCount)
        return STATUS_INVALID_PARAMETER;
    const ULONG status = Register(engine, TransferEngineRegister::kStatus);
    registers.WriteRegister(status, kTransferClearResult);
    registers.WriteRegister(status, kTransferAcknowledgeInterrupt);
    return STATUS_SUCCESS;
}

ULONG AcknowledgeTransferInterrupt(RegisterAccess& registers, ULONG engine) {
    if (engine >= kTransferEngineCount)
        return 0;
    const ULONG status = Register(engine, TransferEngineRegister::kStatus);
    registers.WriteRegister(status, kTransferAcknowledgeInterrupt);
    // Engine 2 leaves only after the acknowledge above, so its interrupt does not stay pending.
    if (engine == 2)
        return 0;
    // Built programs number their line tags from 1, so a return of 0 cannot be mistaken for a
    // result.
    if ((registers.ReadRegister(status) & kTransferStatusResultLatched) == 0)
        return 0;
    return registers.ReadRegister(Register(engine, TransferEngineRegister::kResult));
}
