#include "driver/core/support/common_buffer.h"

NTSTATUS CommonBuffer::Allocate(PDMA_ADAPTER adapter, ULONG length, bool cached) {
    if (adapter == nullptr || address_ != nullptr || length == 0)
        return STATUS_INVALID_PARAMETER;
    const ULONG64 rounded = (ULONG64{length} + PAGE_SIZE - 1) & ~ULONG64{PAGE_SIZE - 1};
    if (rounded > 0xFFFFFFFFu)
        return STATUS_INVALID_PARAMETER;
    PHYSICAL_ADDRESS logical{};
    PVOID address = adapter->DmaOperations->AllocateCommonBuffer(
        adapter, static_cast<ULONG>(rounded), &logical, cached ? TRUE : FALSE);
    if (address == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    adapter_ = adapter;
    length_ = static_cast<ULONG>(rounded);
    address_ = address;
    logical_ = logical;
    cached_ = cached;
    return STATUS_SUCCESS;
}

void CommonBuffer::Free() {
    if (address_ == nullptr)
        return;
    adapter_->DmaOperations->FreeCommonBuffer(adapter_, length_, logical_, address_,
                                              cached_ ? TRUE : FALSE);
    address_ = nullptr;
    logical_.QuadPart = 0;
    length_ = 0;
    adapter_ = nullptr;
}
