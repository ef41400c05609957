/*
 * Turns a client buffer into the physical pieces a bus master can be given, and undoes that later.
 * Mapping locks the pages through an MDL, gets a scatter-gather list from the device's adapter and
 * cuts its elements into mappings. The MDL and list stay in the MappedBuffer, which silencing and
 * unmapping work from. Unmapping needs the same device and direction as mapping.
 */
#include "platform/ks/src/mappings.h"

#include "platform/kernel/irql.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/src/bus_space.h"
#include "platform/kernel/src/mdl_state.h"
#include "platform/ks/src/device.h"

namespace plat::ks::rt {
namespace {

// Hands the list out through `context`, the address of a local in MapBuffer, so it has to run
// before GetScatterGatherList returns.
void KeepList(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
    *static_cast<PSCATTER_GATHER_LIST*>(context) = list;
}

}  // namespace

// Appends without clearing, so the elements of one list accumulate in order. With 4 KB pages and
// no limit, address 0x1F80 and length 0x1100 give pieces of 0x80, 0x1000 and 0x80 bytes.
void AppendMappings(ULONGLONG address, ULONG length, ULONG maxBytes,
                    std::vector<KSMAPPING>* mappings) {
    while (length > 0) {
        ULONG chunk = PAGE_SIZE - static_cast<ULONG>(address & (PAGE_SIZE - 1));
        if (chunk > length)
            chunk = length;
        // Applied after the page limit, so a capped piece still stays inside its page; the next
        // one starts mid-page.
        if (maxBytes != 0 && chunk > maxBytes)
            chunk = maxBytes;
        KSMAPPING m{};
        m.PhysicalAddress.QuadPart = static_cast<LONGLONG>(address);
        m.ByteCount = chunk;
        mappings->push_back(m);
        address += chunk;
        length -= chunk;
    }
}

NTSTATUS MapBuffer(Device* device, PVOID data, ULONG length, bool deviceWrites,
                   MappedBuffer* mapped) {
    PDMA_ADAPTER adapter = device->adapter;
    if (adapter == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    PMDL mdl = IoAllocateMdl(data, length, FALSE, FALSE, nullptr);
    if (mdl == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // A device that writes needs the pages locked for write access.
    NTSTATUS status =
        MmProbeAndLockPagesChecked(mdl, UserMode, deviceWrites ? IoWriteAccess : IoReadAccess);
    if (!NT_SUCCESS(status)) {
        IoFreeMdl(mdl);
        return status;
    }
    PSCATTER_GATHER_LIST list = nullptr;
    KIRQL irql;
    // GetScatterGatherList must be called at DISPATCH_LEVEL.
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    status = adapter->DmaOperations->GetScatterGatherList(
        adapter, device->ks.FunctionalDeviceObject, mdl, MmGetMdlVirtualAddress(mdl), length,
        KeepList, &list, deviceWrites ? FALSE : TRUE);
    KeLowerIrql(irql);
    // Success without a list counts as a failure too. `mapped` is still untouched here.
    if (!NT_SUCCESS(status) || list == nullptr) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
    }
    mapped->mdl = mdl;
    mapped->list = list;
    mapped->mappings.clear();
    for (ULONG i = 0; i < list->NumberOfElements; ++i) {
        const SCATTER_GATHER_ELEMENT& e = list->Elements[i];
        AppendMappings(static_cast<ULONGLONG>(e.Address.QuadPart), e.Length,
                       device->maxMappingBytes, &mapped->mappings);
    }
    return STATUS_SUCCESS;
}

void UnmapBuffer(Device* device, bool deviceWrites, MappedBuffer* mapped) {
    // The list goes back before the pages it describes are unlocked. Nulling both fields makes a
    // repeated call release nothing twice.
    if (mapped->list != nullptr) {
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        device->adapter->DmaOperations->PutScatterGatherList(device->adapter, mapped->list,
                                                             deviceWrites ? FALSE : TRUE);
        KeLowerIrql(irql);
        mapped->list = nullptr;
    }
    if (mapped->mdl != nullptr) {
        MmUnlockPages(mapped->mdl);
        IoFreeMdl(mapped->mdl);
        mapped->mdl = nullptr;
    }
    mapped->mappings.clear();
}

void SilenceBuffer(const MappedBuffer& mapped, bool silent) {
    if (mapped.mdl != nullptr)
        plat::detail::SetMdlAnswering(mapped.mdl, !silent);
    // A list for an adapter that cannot reach the pages has a mapping of its own.
    if (mapped.list != nullptr && mapped.list->Reserved != 0) {
        plat::detail::busspace::SetAnswering(
            static_cast<plat::detail::busspace::MappingId>(mapped.list->Reserved), !silent);
    }
}

}  // namespace plat::ks::rt
