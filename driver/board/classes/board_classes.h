// Building and tearing down the input objects of a device: the board class that BoardInfo names,
// one object (or, on the six-channel board, one per channel), and the levels of the line inputs.
#pragma once

#include "driver/board/models/board_info.h"
#include "driver/input/status/input_object.h"

inline constexpr ULONG kBoardClassCount = 18;

// Builds the input objects of `board.boardClass` into `slots` (channel j in slot j) and applies
// the stored audio volumes of each channel. On failure the slots built so far stay filled for
// DestroyInputObjects: STATUS_INSUFFICIENT_RESOURCES when an object or its timer cannot be had,
// STATUS_INVALID_PARAMETER for a class or channel count the family does not have.
NTSTATUS CreateInputObjects(const BoardInfo& board, InputHost* host,
                            InputObject* (&slots)[kInputObjectSlots]);

// Closes and frees every object in `slots` and empties them.
void DestroyInputObjects(InputObject* (&slots)[kInputObjectSlots]);

// Which pair of the video and audio filters' property tables a board class uses: 0 for classes
// 0, 5, 8, 13, 16 and 17; 1 for classes 1, 2, 4 and 7; 2 for the others.
ULONG PropertyTableVariant(ULONG boardClass);
