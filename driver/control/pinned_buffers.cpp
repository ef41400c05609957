#include "driver/control/pinned_buffers.h"

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"

NTSTATUS PinnedBuffers::Pin(ControlHost& host, ULONG64 address, ULONG bytes) {
    if (address == 0 || bytes == 0 || bytes > kMaxBufferBytes || address > ~ULONG64{0} - bytes ||
        address > static_cast<ULONG64>(~ULONG_PTR{0}) - bytes || FindBuffer(address) != nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    if (count_ >= kMaxBuffers)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* buffer = new (NonPagedPoolNx, kDriverPoolTag) Buffer{};
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    buffer->address = address;
    buffer->mdl = IoAllocateMdl(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(address)), bytes,
                                FALSE, FALSE, nullptr);
    if (buffer->mdl == nullptr) {
        Free(buffer);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = MmProbeAndLockPagesChecked(buffer->mdl, UserMode, IoWriteAccess);
    if (!NT_SUCCESS(status)) {
        IoFreeMdl(buffer->mdl);
        buffer->mdl = nullptr;
        Free(buffer);
        return status;
    }
    status = host.MapClientBuffer(buffer->mdl, bytes, &buffer->mapping);
    if (!NT_SUCCESS(status)) {
        Free(buffer);
        return status;
    }
    InsertTailList(&head_, &buffer->link);
    ++count_;
    return STATUS_SUCCESS;
}

NTSTATUS PinnedBuffers::Unpin(ULONG64 address) {
    Buffer* buffer = FindBuffer(address);
    if (buffer == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (buffer->users != 0)
        return STATUS_DEVICE_BUSY;
    RemoveEntryList(&buffer->link);
    --count_;
    Free(buffer);
    return STATUS_SUCCESS;
}

void PinnedBuffers::UnpinAll() {
    while (!IsListEmpty(&head_)) {
        Buffer* buffer = CONTAINING_RECORD(head_.Flink, Buffer, link);
        RemoveEntryList(&buffer->link);
        --count_;
        Free(buffer);
    }
}

const DmaBuffer* PinnedBuffers::Acquire(ULONG64 address, ULONG bytes) {
    Buffer* buffer = FindBuffer(address);
    if (buffer == nullptr || buffer->mapping.Length() < bytes)
        return nullptr;
    ++buffer->users;
    return &buffer->mapping;
}

void PinnedBuffers::Release(ULONG64 address) {
    Buffer* buffer = FindBuffer(address);
    if (buffer != nullptr && buffer->users != 0)
        --buffer->users;
}

PinnedBuffers::Buffer* PinnedBuffers::FindBuffer(ULONG64 address) {
    for (PLIST_ENTRY e = head_.Flink; e != &head_; e = e->Flink) {
        Buffer* buffer = CONTAINING_RECORD(e, Buffer, link);
        if (buffer->address == address)
            return buffer;
    }
    return nullptr;
}

// The mapping goes first (it holds the scatter-gather list over the locked pages), then the pages
// and their MDL.
void PinnedBuffers::Free(Buffer* buffer) {
    buffer->mapping.Release();
    if (buffer->mdl != nullptr) {
        MmUnlockPages(buffer->mdl);
        IoFreeMdl(buffer->mdl);
    }
    PoolDelete(buffer, kDriverPoolTag);
}
