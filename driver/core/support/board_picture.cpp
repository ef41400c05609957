#include "driver/core/support/board_picture.h"

bool BoardPicture::Allocate(RangeAllocator& allocator, ULONG width, ULONG height, ULONG stride) {
    Free();
    allocator_ = &allocator;
    width_ = width;
    height_ = height;
    stride_ = stride;
    if (width == 0 || height == 0 || ULONG64{stride} < ULONG64{width} * 4)
        return false;
    SpinLockGuard guard(allocator.Lock());
    return allocator.Allocate(ULONG64{height} * stride, &block_);
}

void BoardPicture::Free() {
    if (allocator_ == nullptr || !block_.Held())
        return;
    SpinLockGuard guard(allocator_->Lock());
    allocator_->Free(&block_);
}
