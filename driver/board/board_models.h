// Identifying the board: its identity registers, read from the global block, and the model table
// that turns the board id (and, for some models, the hardware revision) into the capabilities
// the rest of the driver works from.
#pragma once

#include "driver/board/board_info.h"
#include "driver/board/register_access.h"
#include "platform/kernel/status.h"

// Identity registers of the global block.
namespace GlobalRegister {
inline constexpr ULONG kRevision = 0;
inline constexpr ULONG kFirmwareVersion = 4;
inline constexpr ULONG kBoardId = 8;
inline constexpr ULONG kLocation = 12;  // bits 3..0 channel index, 7..4 board index
inline constexpr ULONG kStatus = 16;    // bit 1 ready, bit 2 not ready
inline constexpr ULONG kPciAddress = 20;
inline constexpr ULONG kStopControl = 36;
inline constexpr ULONG kTotalMemory = 40;
inline constexpr ULONG kFrameStores = 44;
inline constexpr ULONG kFrameStoreBytes = 48;
inline constexpr ULONG kCoreClock = 60;
}  // namespace GlobalRegister

inline constexpr ULONG kGlobalStatusReady = 1u << 1;
inline constexpr ULONG kGlobalStatusNotReady = 1u << 2;
inline constexpr ULONG kGlobalStatusPackedFrames = 1u << 31;

// Number of board ids the driver knows.
inline constexpr ULONG kKnownBoardModels = 22;

// Reads the identity registers through `global` (the global block) into the identity fields of
// `info`: board id, revision, firmware version, core clock (0 reads as 125 MHz), channel and
// board index, PCI bus and device. Leaves the capability fields alone.
void ReadBoardIdentity(const RegisterBlock& global, BoardInfo* info);

// Resets the capability fields of `info` to their defaults and applies the model table row of
// its board id and revision. STATUS_INTERNAL_ERROR for an id the table does not know (the
// capabilities are then the defaults).
NTSTATUS SelectBoardModel(BoardInfo* info);

// Both, in that order.
NTSTATUS IdentifyBoard(const RegisterBlock& global, BoardInfo* info);
