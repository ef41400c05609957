// Identifying the board: its identity registers, read from the global block, and the model table
// that turns the board id (and, for some models, the hardware revision) into the capabilities
// the rest of the driver works from.
#pragma once

#include "driver/board/models/board_info.h"
#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/status.h"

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
