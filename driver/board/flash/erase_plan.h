// How an erase of a byte range is cut into the flash's erase units: the range is widened to whole
// 4 KiB sectors, and each step erases a 64 KiB block where one starts and fits, otherwise a sector.
#pragma once

#include "platform/kernel/types.h"

inline constexpr ULONG kFlashSectorBytes = 0x1000;
inline constexpr ULONG kFlashBlockBytes = 0x10000;
inline constexpr ULONG kFlashPageBytes = 0x100;

struct EraseStep {
    ULONG address;
    bool block;  // a 64 KiB block; otherwise a 4 KiB sector
};

// Steps through the erase units of [offset, offset + length). The end is computed in 64 bits, so
// a range that runs past 4 GiB still ends (and its steps stop at the 32-bit address space). An
// empty range erases nothing, wherever it starts.
class ErasePlan {
  public:
    ErasePlan(ULONG offset, ULONG length);
    // The next unit; false when the range is covered.
    bool Next(EraseStep* step);

  private:
    ULONG64 next_;
    ULONG64 end_;
};

// The length of the first program piece at `offset` of a `count`-byte write: no piece crosses a
// 256-byte page boundary.
constexpr ULONG ProgramPieceBytes(ULONG offset, ULONG count) {
    const ULONG room = kFlashPageBytes - (offset & (kFlashPageBytes - 1));
    return count < room ? count : room;
}
