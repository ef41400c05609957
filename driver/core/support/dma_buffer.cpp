#include "driver/core/support/dma_buffer.h"

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"

NTSTATUS DmaBuffer::CreateFromNonPaged(PDMA_ADAPTER adapter, PDEVICE_OBJECT device, ULONG length) {
    if (adapter == nullptr || length == 0 || mdl_ != nullptr)
        return STATUS_INVALID_PARAMETER;
    adapter_ = adapter;
    device_ = device;
    length_ = length;
    address_ = ExAllocatePoolWithTag(NonPagedPoolCacheAligned, length, kDriverPoolTag);
    if (address_ == nullptr) {
        Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    ownsMemory_ = true;
    return DescribeAndMap(TRUE);
}

NTSTATUS DmaBuffer::CreateFromMdl(PDMA_ADAPTER adapter, PDEVICE_OBJECT device, PMDL mdl,
                                  ULONG length) {
    if (adapter == nullptr || mdl == nullptr || length == 0 || mdl_ != nullptr ||
        length > MmGetMdlByteCount(mdl) ||
        (mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)) == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    adapter_ = adapter;
    device_ = device;
    length_ = length;
    mdl_ = mdl;
    if ((mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) {
        address_ = mdl->MappedSystemVa;
    } else {
        address_ = MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE,
                                                NormalPagePriority);
        if (address_ == nullptr) {
            Release();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        mappedPages_ = true;
    }
    return Map();
}

NTSTATUS DmaBuffer::CreateFromBuffer(PDMA_ADAPTER adapter, PDEVICE_OBJECT device, PVOID address,
                                     ULONG length) {
    if (adapter == nullptr || address == nullptr || length == 0 || mdl_ != nullptr)
        return STATUS_INVALID_PARAMETER;
    adapter_ = adapter;
    device_ = device;
    length_ = length;
    address_ = address;
    return DescribeAndMap(FALSE);
}

NTSTATUS DmaBuffer::DescribeAndMap(BOOLEAN chargeQuota) {
    mdl_ = IoAllocateMdl(address_, length_, FALSE, chargeQuota, nullptr);
    if (mdl_ == nullptr) {
        Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    ownsMdl_ = true;
    MmBuildMdlForNonPagedPool(mdl_);
    return Map();
}

NTSTATUS DmaBuffer::Map() {
    DMA_OPERATIONS& ops = *adapter_->DmaOperations;
    PVOID start = MmGetMdlVirtualAddress(mdl_);
    NTSTATUS status =
        ops.CalculateScatterGatherList(adapter_, mdl_, start, length_, &listBufferSize_, nullptr);
    if (NT_SUCCESS(status)) {
        listBuffer_ = ExAllocatePoolWithTag(NonPagedPoolNx, listBufferSize_, kDriverPoolTag);
        if (listBuffer_ == nullptr)
            status = STATUS_INSUFFICIENT_RESOURCES;
    }
    if (NT_SUCCESS(status)) {
        KeInitializeEvent(&listReady_, NotificationEvent, FALSE);
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        status = ops.BuildScatterGatherList(adapter_, device_, mdl_, start, length_, ListBuilt,
                                            this, FALSE, listBuffer_, listBufferSize_);
        KeLowerIrql(irql);
        if (NT_SUCCESS(status))
            KeWaitForSingleObject(&listReady_, Executive, KernelMode, FALSE, nullptr);
    }
    if (!NT_SUCCESS(status))
        Release();
    return status;
}

void DmaBuffer::ListBuilt(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
    auto* buffer = static_cast<DmaBuffer*>(context);
    buffer->list_ = list;
    KeSetEvent(&buffer->listReady_, 0, FALSE);
}

void DmaBuffer::Release() {
    if (list_ != nullptr)
        adapter_->DmaOperations->PutScatterGatherList(adapter_, list_, FALSE);
    list_ = nullptr;
    if (listBuffer_ != nullptr)
        ExFreePoolWithTag(listBuffer_, kDriverPoolTag);
    listBuffer_ = nullptr;
    listBufferSize_ = 0;
    if (mappedPages_)
        MmUnmapLockedPages(address_, mdl_);
    mappedPages_ = false;
    if (ownsMdl_ && mdl_ != nullptr)
        IoFreeMdl(mdl_);
    ownsMdl_ = false;
    mdl_ = nullptr;
    if (ownsMemory_ && address_ != nullptr)
        ExFreePoolWithTag(address_, kDriverPoolTag);
    ownsMemory_ = false;
    address_ = nullptr;
    length_ = 0;
    adapter_ = nullptr;
    device_ = nullptr;
}
