// Host memory that the board writes into: the memory, an MDL describing it and the
// scatter-gather list the DMA adapter built over it. All calls need PASSIVE_LEVEL.
#pragma once

#include "platform/kernel/dma.h"
#include "platform/kernel/memory.h"

class DmaBuffer {
  public:
    DmaBuffer() = default;
    ~DmaBuffer() { Release(); }
    DmaBuffer(const DmaBuffer&) = delete;
    DmaBuffer& operator=(const DmaBuffer&) = delete;

    // Each Create fails with STATUS_INVALID_PARAMETER for a null adapter or buffer, a zero
    // length or a buffer already created; with STATUS_INSUFFICIENT_RESOURCES when memory, an MDL
    // or the list cannot be had; or with the adapter's status. A failure leaves nothing behind.

    // Allocates `length` bytes of cache-aligned non-paged memory, zeroed, and maps them.
    NTSTATUS CreateFromNonPaged(PDMA_ADAPTER adapter, PDEVICE_OBJECT device, ULONG length);
    // Maps the first `length` bytes of a caller's MDL (whose pages are locked or which describes
    // non-paged memory), mapping its pages to a system address when they have none. The MDL
    // stays the caller's; STATUS_INVALID_PARAMETER for a length beyond it or unlocked pages.
    NTSTATUS CreateFromMdl(PDMA_ADAPTER adapter, PDEVICE_OBJECT device, PMDL mdl, ULONG length);
    // Describes existing non-paged memory with an MDL of its own and maps it. The memory stays
    // the caller's and must outlive the buffer.
    NTSTATUS CreateFromBuffer(PDMA_ADAPTER adapter, PDEVICE_OBJECT device, PVOID address,
                              ULONG length);
    // Puts the list back and frees what the buffer owns. Safe to call more than once.
    void Release();

    bool IsMapped() const { return list_ != nullptr; }
    PVOID Address() const { return address_; }
    ULONG Length() const { return length_; }
    PMDL Mdl() const { return mdl_; }
    // The bus addresses of the buffer's bytes, in order.
    PSCATTER_GATHER_LIST List() const { return list_; }

  private:
    // Describes the non-paged memory at address_ with an MDL of the buffer's own, then maps it.
    NTSTATUS DescribeAndMap(BOOLEAN chargeQuota);
    NTSTATUS Map();
    static void ListBuilt(PDEVICE_OBJECT device, PIRP irp, PSCATTER_GATHER_LIST list,
                          PVOID context);

    PDMA_ADAPTER adapter_ = nullptr;
    PDEVICE_OBJECT device_ = nullptr;
    ULONG length_ = 0;
    PVOID address_ = nullptr;
    PMDL mdl_ = nullptr;
    PVOID listBuffer_ = nullptr;
    ULONG listBufferSize_ = 0;
    PSCATTER_GATHER_LIST list_ = nullptr;
    KEVENT listReady_{};
    bool ownsMdl_ = false;
    bool ownsMemory_ = false;
    bool mappedPages_ = false;  // the buffer mapped the caller's MDL to a system address
};
