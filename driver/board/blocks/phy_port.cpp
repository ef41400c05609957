/*
 * Reaches the PHY lane registers indirectly: a call writes the register number, then the lane,
 * which starts the access, and polls until the port reports it done.
 */
#include "driver/board/blocks/phy_port.h"

NTSTATUS PhyPort::AwaitDone() const {
    for (ULONG i = 0; i < kPhyPortPollLimit; ++i) {
        const ULONG done = block_.Read(PhyPortRegister::kDone);
        // All ones has bit 0 set too, so this test must come before the done test.
        if (done == 0xFFFFFFFFu)
            return STATUS_IO_DEVICE_ERROR;  // the board no longer answers
        if ((done & 1) != 0)
            return STATUS_SUCCESS;
        block_.Access()->WaitMicroseconds(1);
    }
    return STATUS_IO_DEVICE_ERROR;
}

NTSTATUS PhyPort::Read(ULONG lane, USHORT reg, USHORT* value) const {
    if (value == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (!block_.Present())
        return STATUS_NO_SUCH_DEVICE;
    block_.Write16(PhyPortRegister::kRegister, reg);
    block_.Write(PhyPortRegister::kReadLane, lane);
    const NTSTATUS status = AwaitDone();
    // After a failed access the caller's value stays untouched.
    if (NT_SUCCESS(status))
        *value = block_.Read16(PhyPortRegister::kData);
    return status;
}

NTSTATUS PhyPort::Write(ULONG lane, USHORT reg, USHORT value) const {
    if (!block_.Present())
        return STATUS_NO_SUCH_DEVICE;
    block_.Write16(PhyPortRegister::kRegister, reg);
    block_.Write16(PhyPortRegister::kData, value);
    // Starts the write, so register number and data must already be there.
    block_.Write(PhyPortRegister::kWriteLane, lane);
    return AwaitDone();
}
