// The PHY register port of the board-register HDMI receiver: indirect access to the 16-bit
// registers of the PHY lanes.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/status.h"

namespace PhyPortRegister {
inline constexpr ULONG kWriteLane = 4;  // writing the lane starts a write
inline constexpr ULONG kReadLane = 8;   // writing the lane starts a read
inline constexpr ULONG kDone = 12;      // bit 0 set when the access is done
inline constexpr ULONG kRegister = 16;
inline constexpr ULONG kData = 20;
}  // namespace PhyPortRegister

// How long an access is polled (1 us apart) before it is given up.
inline constexpr ULONG kPhyPortPollLimit = 1000;

class PhyPort {
  public:
    PhyPort() = default;
    explicit PhyPort(RegisterAccess* access) : block_(access, BlockBase::kHdmiPhyPort) {}

    // STATUS_IO_DEVICE_ERROR when the access does not finish; STATUS_NO_SUCH_DEVICE without the
    // port; STATUS_INVALID_PARAMETER for a missing output.
    NTSTATUS Read(ULONG lane, USHORT reg, USHORT* value) const;
    // Waits for the write to finish, so that the next access finds the port idle.
    NTSTATUS Write(ULONG lane, USHORT reg, USHORT value) const;

  private:
    NTSTATUS AwaitDone() const;

    RegisterBlock block_;
};
