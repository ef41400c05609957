// A filter's pinned user buffers: ranges of the client's memory whose pages stay locked and
// mapped for the board's DMA until the client unpins them or closes the filter. A buffer is known
// by its user address; each is bounded in size and a filter holds a bounded number of them.
#pragma once

#include "driver/control/control_host.h"
#include "driver/core/support/dma_buffer.h"
#include "platform/kernel/list.h"
#include "platform/kernel/memory.h"

class PinnedBuffers {
  public:
    // Limits of one filter: so that one client cannot lock the machine's memory.
    static constexpr ULONG kMaxBuffers = 16;
    static constexpr ULONG kMaxBufferBytes = 256u << 20;

    PinnedBuffers() { InitializeListHead(&head_); }
    ~PinnedBuffers() { UnpinAll(); }
    PinnedBuffers(const PinnedBuffers&) = delete;
    PinnedBuffers& operator=(const PinnedBuffers&) = delete;

    // Locks `bytes` bytes at `address` for write access and maps them through `host`.
    // STATUS_INVALID_PARAMETER for an empty or oversized range, one past the address space, or an
    // address already pinned; STATUS_INSUFFICIENT_RESOURCES when the filter holds its limit or
    // memory is short; the probe's or the mapping's status otherwise. A failure leaves nothing.
    NTSTATUS Pin(ControlHost& host, ULONG64 address, ULONG bytes);
    // STATUS_INVALID_PARAMETER when no buffer is pinned at `address`; STATUS_DEVICE_BUSY while a
    // capture request uses it.
    NTSTATUS Unpin(ULONG64 address);
    void UnpinAll();

    // The mapping of the buffer pinned at `address` when it holds at least `bytes`, counted as
    // in use until Release; null when there is none.
    const DmaBuffer* Acquire(ULONG64 address, ULONG bytes);
    void Release(ULONG64 address);
    ULONG Count() const { return count_; }

  private:
    struct Buffer {
        LIST_ENTRY link;
        ULONG64 address;
        PMDL mdl;
        ULONG users;  // capture requests that write into it
        DmaBuffer mapping;
    };
    Buffer* FindBuffer(ULONG64 address);
    static void Free(Buffer* buffer);

    LIST_ENTRY head_;
    ULONG count_ = 0;
};
