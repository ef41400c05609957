#include "driver/board/flash/erase_plan.h"

ErasePlan::ErasePlan(ULONG offset, ULONG length)
    : next_(offset & ~ULONG64{kFlashSectorBytes - 1}),
      end_((ULONG64{offset} + length + kFlashSectorBytes - 1) & ~ULONG64{kFlashSectorBytes - 1}) {
    if (end_ > 0x100000000ull)
        end_ = 0x100000000ull;
    // Widening an empty range would erase the sector around its offset.
    if (length == 0)
        end_ = next_;
}

bool ErasePlan::Next(EraseStep* step) {
    if (next_ >= end_)
        return false;
    step->address = static_cast<ULONG>(next_);
    step->block = end_ - next_ >= kFlashBlockBytes && (next_ & (kFlashBlockBytes - 1)) == 0;
    next_ += step->block ? kFlashBlockBytes : kFlashSectorBytes;
    return true;
}
