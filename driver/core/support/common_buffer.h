// A common buffer of the DMA adapter: contiguous in the bus address space, shared by the driver
// and the board for its lifetime. PASSIVE_LEVEL.
#pragma once

#include "platform/kernel/dma.h"

class CommonBuffer {
  public:
    CommonBuffer() = default;
    ~CommonBuffer() { Free(); }
    CommonBuffer(const CommonBuffer&) = delete;
    CommonBuffer& operator=(const CommonBuffer&) = delete;

    // Allocates `length` bytes rounded up to whole pages of 4096. STATUS_INVALID_PARAMETER for a
    // null adapter, a zero length, a length that does not round within 32 bits or a buffer
    // already allocated; STATUS_INSUFFICIENT_RESOURCES when the adapter refuses.
    NTSTATUS Allocate(PDMA_ADAPTER adapter, ULONG length, bool cached);
    void Free();

    bool IsAllocated() const { return address_ != nullptr; }
    PVOID Address() const { return address_; }
    PHYSICAL_ADDRESS LogicalAddress() const { return logical_; }
    ULONG Length() const { return length_; }

  private:
    PDMA_ADAPTER adapter_ = nullptr;
    ULONG length_ = 0;
    PVOID address_ = nullptr;
    PHYSICAL_ADDRESS logical_{};
    bool cached_ = false;
};
