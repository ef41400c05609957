// A picture held in the board's memory: 32-bit pixels, rows `Stride` bytes apart, in a block of
// a RangeAllocator. Status pictures, OSD pictures and overlay images are board pictures; each
// belongs to whoever allocated it, who frees it before the allocator is reset.
#pragma once

#include "driver/core/support/range_allocator.h"

class BoardPicture {
  public:
    BoardPicture() = default;
    BoardPicture(const BoardPicture&) = delete;
    BoardPicture& operator=(const BoardPicture&) = delete;

    // Records the geometry and allocates height x stride bytes from `allocator` under its lock,
    // giving back any block held before. False, with nothing allocated, for a zero width or
    // height, a stride below width x 4, or a block the allocator cannot give. Sizes are computed
    // in 64 bits. Up to DISPATCH_LEVEL; the allocator's lock must not be held.
    bool Allocate(RangeAllocator& allocator, ULONG width, ULONG height, ULONG stride);
    // Gives the block back to its allocator under its lock (nothing when none is held).
    void Free();

    bool HasBlock() const { return block_.Held(); }
    // The board address of the first pixel (0 when no block is held).
    ULONG64 Address() const { return block_.Address; }
    ULONG64 Bytes() const { return block_.Size; }
    ULONG Width() const { return width_; }
    ULONG Height() const { return height_; }
    ULONG Stride() const { return stride_; }

  private:
    RangeAllocator* allocator_ = nullptr;
    ULONG width_ = 0;
    ULONG height_ = 0;
    ULONG stride_ = 0;
    RangeAllocation block_;
};
