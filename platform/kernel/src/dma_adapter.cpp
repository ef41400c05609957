// DMA adapters: common buffers and scatter-gather lists over locked buffers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/dma.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/src/bus_space.h"
#include "platform/kernel/src/mdl_state.h"
#include "platform/kernel/src/physical_device.h"

namespace bs = plat::detail::busspace;

namespace {

constexpr ULONG kMaxMapRegisters = 0x10000;
constexpr uint64_t kMaxCommonBuffer = uint64_t{1} << 30;
// Bytes in front of the first element; ListBytes adds the elements to this to size a whole list.
constexpr size_t kListHeader = offsetof(SCATTER_GATHER_LIST, Elements);

// Drivers hold a pointer to the header, which is also the key in the table. The table's lock
// guards the buffer count and the own lists; the other fields do not change after IoGetDmaAdapter.
struct AdapterState {
    DMA_ADAPTER header{};
    PDEVICE_OBJECT pdo = nullptr;
    bool dma64 = false;
    ULONG maxLength = 0;
    size_t commonBuffers = 0;
    // Lists built by GetScatterGatherList in memory of the adapter's own.
    std::unordered_map<PSCATTER_GATHER_LIST, std::unique_ptr<std::max_align_t[]>> ownLists;
};

// Each state is a separate allocation, so references to it stay good when the map grows.
struct AdapterTable {
    std::mutex lock;
    std::unordered_map<PDMA_ADAPTER, std::unique_ptr<AdapterState>> live;
};

AdapterTable& Adapters() {
    static auto* table = new AdapterTable;
    return *table;
}

// The lock covers only the lookup. The reference is good until PutDmaAdapter, so an adapter must
// not be put back while another operation on it is running.
AdapterState& StateOf(PDMA_ADAPTER adapter) {
    AdapterTable& t = Adapters();
    std::lock_guard lock(t.lock);
    auto it = t.live.find(adapter);
    if (it == t.live.end())
        plat::BugCheck(PLATFORM_MISUSE, "DMA operation on an adapter that is not live");
    return *it->second;
}

// Calls emit(address, length) for each element of the list describing `length` bytes that start
// `offset` bytes into the page of frames[0]: a new element at every discontinuity and wherever
// the current one has reached the adapter's maximum length.
template <typename Emit>
void ForEachElement(const PFN_NUMBER* frames, ULONG offset, ULONG length, ULONG maxLength,
                    Emit emit) {
    uint64_t start = 0, size = 0;
    bool open = false;
    // With frames 0x10, 0x11 and 0x12, offset 0, length 0x3000 and maximum 0x1800, the first
    // element takes page one and half of page two. It is then full, so a second one starts at
    // 0x11800 and also gets 0x1800 bytes.
    for (size_t page = 0; length > 0; ++page) {
        ULONG bytes = std::min<ULONG>(length, PAGE_SIZE - offset);
        uint64_t address = (uint64_t{frames[page]} << PAGE_SHIFT) + offset;
        length -= bytes;
        // Only the first page starts part way in.
        offset = 0;
        while (bytes > 0) {
            ULONG take;
            // The open element grows only if these bytes directly follow it on the bus and it
            // still has room.
            if (open && start + size == address && size < maxLength) {
                take = static_cast<ULONG>(std::min<uint64_t>(bytes, maxLength - size));
                size += take;
            } else {
                if (open)
                    emit(start, static_cast<ULONG>(size));
                // The maximum must not be 0, or nothing would be taken and the loop would not end;
                // IoGetDmaAdapter refuses such adapters.
                take = std::min(bytes, maxLength);
                start = address;
                size = take;
                open = true;
            }
            address += take;
            bytes -= take;
        }
    }
    // The last element is still pending here; a length of 0 never opened one.
    if (open)
        emit(start, static_cast<ULONG>(size));
}

ULONG ListBytes(size_t elements) {
    return static_cast<ULONG>(kListHeader + elements * sizeof(SCATTER_GATHER_ELEMENT));
}

// The frames a list over [currentVa, currentVa + length) of the MDL describes, with the mapping
// made for an adapter that cannot reach the MDL's own pages (0 when none was needed).
struct ListSource {
    std::vector<PFN_NUMBER> aliasFrames;
    const PFN_NUMBER* frames = nullptr;
    ULONG offset = 0;
    bs::MappingId alias = 0;
};

// On failure no mapping is left behind. On success a nonzero alias belongs to the caller, who must
// either store it in a list or unmap it.
NTSTATUS PrepareSource(const AdapterState& a, PMDL mdl, PVOID currentVa, ULONG length,
                       ListSource& source) {
    if (mdl == nullptr || !plat::detail::MdlHasFrames(mdl)) {
        plat::BugCheck(PLATFORM_MISUSE,
                       "scatter-gather list over an MDL whose pages are not locked");
    }
    const auto begin = reinterpret_cast<uintptr_t>(MmGetMdlVirtualAddress(mdl));
    const auto at = reinterpret_cast<uintptr_t>(currentVa);
    // Each subtraction is made only after the test that keeps it from going below zero, and no sum
    // is formed that could overflow. For an MDL of 0x1000 bytes, a start 0x800 in leaves 0x800, so
    // a length of 0x900 is refused.
    if (length == 0 || at < begin || at - begin > mdl->ByteCount ||
        mdl->ByteCount - (at - begin) < length) {
        return STATUS_INVALID_PARAMETER;
    }
    // The frame array begins at the page of StartVa, so the distance in pages from there is the
    // index.
    const size_t firstPage = (at - reinterpret_cast<uintptr_t>(mdl->StartVa)) >> PAGE_SHIFT;
    const ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(currentVa, length);
    source.frames = MmGetMdlPfnArray(mdl) + firstPage;
    source.offset = static_cast<ULONG>(at & (PAGE_SIZE - 1));
    // A single page at or above 4 GiB is enough to give the whole range new frames, not just that
    // page.
    const bool unreachable =
        !a.dma64 && std::any_of(source.frames, source.frames + pages, [](PFN_NUMBER f) {
            return (uint64_t{f} << PAGE_SHIFT) >= bs::k4G;
        });
    if (unreachable) {
        source.aliasFrames.resize(pages);
        // Maps the same host bytes a second time below 4 GiB, so nothing is copied and the device
        // still works on the caller's memory.
        source.alias = bs::MapScattered(currentVa, length, true, source.aliasFrames.data());
        if (source.alias == 0)
            return STATUS_INSUFFICIENT_RESOURCES;
        source.frames = source.aliasFrames.data();
    }
    return STATUS_SUCCESS;
}

// Uses the same walk as FillList, so the list is sized for exactly the elements that will be
// written.
size_t CountElements(const AdapterState& a, const ListSource& source, ULONG length) {
    size_t count = 0;
    ForEachElement(source.frames, source.offset, length, a.maxLength,
                   [&](uint64_t, ULONG) { ++count; });
    return count;
}

void FillList(const AdapterState& a, const ListSource& source, ULONG length,
              PSCATTER_GATHER_LIST list) {
    list->NumberOfElements = 0;
    // Carries the mapping's id, or 0, to PutScatterGatherList. A driver that changed this field
    // would break the release of the mapping.
    list->Reserved = source.alias;
    ForEachElement(source.frames, source.offset, length, a.maxLength,
                   [&](uint64_t address, ULONG size) {
                       SCATTER_GATHER_ELEMENT& e = list->Elements[list->NumberOfElements++];
                       e.Address.QuadPart = static_cast<LONGLONG>(address);
                       e.Length = size;
                       e.Reserved = 0;
                   });
}

// The routine runs on the calling thread, before the list function returns, and gets no IRP. The
// old IRQL is restored afterwards.
void RunAtDispatch(PDRIVER_LIST_CONTROL routine, PDEVICE_OBJECT device, PSCATTER_GATHER_LIST list,
                   PVOID context) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    routine(device, nullptr, list, context);
    KeLowerIrql(old);
}

// ---- operations ----

void PutDmaAdapter(PDMA_ADAPTER adapter) {
    std::unique_ptr<AdapterState> state;
    {
        AdapterTable& t = Adapters();
        std::lock_guard lock(t.lock);
        auto it = t.live.find(adapter);
        if (it == t.live.end())
            plat::BugCheck(PLATFORM_MISUSE, "PutDmaAdapter of an adapter that is not live");
        // From here on the adapter is no longer live. The state is moved out so that the
        // unmapping, the fault records and the freeing all happen without the table's lock.
        state = std::move(it->second);
        t.live.erase(it);
    }
    if (!state->ownLists.empty()) {
        // Ends only the alias mappings; the memory of the lists goes away with the state when this
        // function returns.
        for (auto& [list, block] : state->ownLists) {
            if (list->Reserved != 0)
                bs::Unmap(static_cast<bs::MappingId>(list->Reserved));
        }
        bs::RecordFault(0, 0, false, "DMA adapter put back with scatter-gather lists outstanding");
    }
    // Common buffers are counted, not listed, so leftovers can only be reported here.
    if (state->commonBuffers != 0) {
        bs::RecordFault(0, 0, false, "DMA adapter put back with common buffers outstanding");
    }
    // Drops the reference that IoGetDmaAdapter took on the physical device.
    ObDereferenceObject(state->pdo);
}

PVOID AllocateCommonBuffer(PDMA_ADAPTER adapter, ULONG length, PPHYSICAL_ADDRESS logicalAddress,
                           BOOLEAN cacheEnabled) {
    UNREFERENCED_PARAMETER(cacheEnabled);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "AllocateCommonBuffer");
    AdapterState& a = StateOf(adapter);
    if (length == 0 || logicalAddress == nullptr)
        return nullptr;
    // Widened to 64 bits before rounding: 0x1001 becomes 0x2000, and a length close to 4 GiB
    // cannot wrap to a small size but fails the limit below.
    const uint64_t rounded = (uint64_t{length} + PAGE_SIZE - 1) & ~uint64_t{PAGE_SIZE - 1};
    if (rounded > kMaxCommonBuffer)
        return nullptr;
    if (plat::faults::ShouldFail(plat::dma::kFaultCommonBuffer))
        return nullptr;
    // The rounded size suits both aligned_alloc, which expects a multiple of the alignment, and
    // MapContiguous, which works in whole pages.
    void* host = std::aligned_alloc(PAGE_SIZE, rounded);
    if (host == nullptr)
        return nullptr;
    std::memset(host, 0, rounded);
    uint64_t bus = 0;
    if (bs::MapContiguous(host, rounded, !a.dma64, &bus) == 0) {
        std::free(host);
        return nullptr;
    }
    // Written only once the mapping exists, so a failed call leaves the caller's variable
    // untouched.
    logicalAddress->QuadPart = static_cast<LONGLONG>(bus);
    AdapterTable& t = Adapters();
    std::lock_guard lock(t.lock);
    ++a.commonBuffers;
    return host;
}

// Finds the block by its bus address, then compares the host address and the rounded size. Lengths
// are equal if they round to the same size: 0x1800 and 0x2000 both pass for a two-page buffer.
void FreeCommonBuffer(PDMA_ADAPTER adapter, ULONG length, PHYSICAL_ADDRESS logicalAddress,
                      PVOID virtualAddress, BOOLEAN cacheEnabled) {
    UNREFERENCED_PARAMETER(cacheEnabled);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "FreeCommonBuffer");
    AdapterState& a = StateOf(adapter);
    void* host = nullptr;
    size_t bytes = 0;
    bs::MappingId id = 0;
    const uint64_t rounded = (uint64_t{length} + PAGE_SIZE - 1) & ~uint64_t{PAGE_SIZE - 1};
    if (!bs::ContiguousMappingAt(static_cast<uint64_t>(logicalAddress.QuadPart), &host, &bytes,
                                 &id) ||
        host != virtualAddress || bytes != rounded) {
        plat::BugCheck(PLATFORM_MISUSE, "FreeCommonBuffer of a buffer that was not allocated so",
                       reinterpret_cast<ULONG_PTR>(virtualAddress), length);
    }
    // Unmapped before it is freed, because Unmap waits for device copies in progress; the other
    // order would let them touch freed memory.
    bs::Unmap(id);
    std::free(host);
    AdapterTable& t = Adapters();
    std::lock_guard lock(t.lock);
    --a.commonBuffers;
}

// Works from the address and length alone and does not look at the frames, since the final
// placement may differ.
NTSTATUS CalculateScatterGatherList(PDMA_ADAPTER adapter, PMDL mdl, PVOID currentVa, ULONG length,
                                    PULONG scatterGatherListSize, PULONG numberOfMapRegisters) {
    UNREFERENCED_PARAMETER(mdl);
    AdapterState& a = StateOf(adapter);
    if (scatterGatherListSize == nullptr || length == 0)
        return STATUS_INVALID_PARAMETER;
    // The most elements any placement of the pages can need: one per page, more where a page
    // holds more than the maximum length.
    size_t worst = 0;
    const ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(currentVa, length);
    ULONG offset = static_cast<ULONG>(reinterpret_cast<uintptr_t>(currentVa) & (PAGE_SIZE - 1));
    for (ULONG left = length; left > 0; offset = 0) {
        const ULONG bytes = std::min<ULONG>(left, PAGE_SIZE - offset);
        // Rounds up per page: 0x1000 bytes with a maximum of 0x600 need 3 elements, of 0x600,
        // 0x600 and 0x400 bytes.
        worst += (bytes + a.maxLength - 1) / a.maxLength;
        left -= bytes;
    }
    *scatterGatherListSize = ListBytes(worst);
    if (numberOfMapRegisters != nullptr)
        *numberOfMapRegisters = pages;
    return STATUS_SUCCESS;
}

// Builds the list in the caller's buffer, which must stay in place until PutScatterGatherList; the
// adapter does not record it as its own.
NTSTATUS BuildScatterGatherList(PDMA_ADAPTER adapter, PDEVICE_OBJECT deviceObject, PMDL mdl,
                                PVOID currentVa, ULONG length,
                                PDRIVER_LIST_CONTROL executionRoutine, PVOID context,
                                BOOLEAN writeToDevice, PVOID scatterGatherBuffer,
                                ULONG scatterGatherLength) {
    UNREFERENCED_PARAMETER(writeToDevice);
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "BuildScatterGatherList");
    AdapterState& a = StateOf(adapter);
    if (executionRoutine == nullptr || scatterGatherBuffer == nullptr)
        return STATUS_INVALID_PARAMETER;
    ListSource source;
    NTSTATUS status = PrepareSource(a, mdl, currentVa, length, source);
    if (!NT_SUCCESS(status))
        return status;
    // Compares against the elements really needed, so a buffer smaller than the worst case may do.
    // If it is too small, the alias has to go here, since no list will carry its id.
    if (scatterGatherLength < ListBytes(CountElements(a, source, length))) {
        if (source.alias != 0)
            bs::Unmap(source.alias);
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* list = static_cast<PSCATTER_GATHER_LIST>(scatterGatherBuffer);
    FillList(a, source, length, list);
    // The routine may already put the list back, so the list is not touched after this call.
    RunAtDispatch(executionRoutine, deviceObject, list, context);
    return STATUS_SUCCESS;
}

NTSTATUS GetScatterGatherList(PDMA_ADAPTER adapter, PDEVICE_OBJECT deviceObject, PMDL mdl,
                              PVOID currentVa, ULONG length, PDRIVER_LIST_CONTROL executionRoutine,
                              PVOID context, BOOLEAN writeToDevice) {
    UNREFERENCED_PARAMETER(writeToDevice);
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "GetScatterGatherList");
    AdapterState& a = StateOf(adapter);
    if (executionRoutine == nullptr)
        return STATUS_INVALID_PARAMETER;
    ListSource source;
    NTSTATUS status = PrepareSource(a, mdl, currentVa, length, source);
    if (!NT_SUCCESS(status))
        return status;
    // Sized from the actual frames, unlike the worst case that CalculateScatterGatherList reports.
    const ULONG bytes = ListBytes(CountElements(a, source, length));
    auto block = std::make_unique<std::max_align_t[]>((bytes + sizeof(std::max_align_t) - 1) /
                                                      sizeof(std::max_align_t));
    auto* list = reinterpret_cast<PSCATTER_GATHER_LIST>(block.get());
    FillList(a, source, length, list);
    {
        AdapterTable& t = Adapters();
        std::lock_guard lock(t.lock);
        // Recorded before the routine runs, because the routine may put the list back. The lock is
        // dropped first, as PutScatterGatherList takes it again. Moving the owner does not move
        // the block, so the list pointer stays good.
        a.ownLists.emplace(list, std::move(block));
    }
    RunAtDispatch(executionRoutine, deviceObject, list, context);
    return STATUS_SUCCESS;
}

// Serves both kinds of list. One from GetScatterGatherList is also freed; one from
// BuildScatterGatherList is not found among the own lists, and its memory stays with the caller.
void PutScatterGatherList(PDMA_ADAPTER adapter, PSCATTER_GATHER_LIST scatterGather,
                          BOOLEAN writeToDevice) {
    UNREFERENCED_PARAMETER(writeToDevice);
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "PutScatterGatherList");
    AdapterState& a = StateOf(adapter);
    if (scatterGather == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "PutScatterGatherList without a list");
    if (scatterGather->Reserved != 0)
        bs::Unmap(static_cast<bs::MappingId>(scatterGather->Reserved));
    // Cleared so that the same id is not unmapped again if a caller-owned list comes back a second
    // time.
    scatterGather->Reserved = 0;
    std::unique_ptr<std::max_align_t[]> block;  // freed after the lock is dropped
    AdapterTable& t = Adapters();
    std::lock_guard lock(t.lock);
    auto it = a.ownLists.find(scatterGather);
    if (it != a.ownLists.end()) {
        block = std::move(it->second);
        a.ownLists.erase(it);
    }
}

// Filled by position, so the entries must follow the member order of DMA_OPERATIONS.
DMA_OPERATIONS g_operations = {
    sizeof(DMA_OPERATIONS),     PutDmaAdapter,          AllocateCommonBuffer,
    FreeCommonBuffer,           GetScatterGatherList,   PutScatterGatherList,
    CalculateScatterGatherList, BuildScatterGatherList,
};

}  // namespace

namespace plat::io {
size_t LiveDmaAdapters() {
    AdapterTable& t = Adapters();
    std::lock_guard lock(t.lock);
    return t.live.size();
}
}  // namespace plat::io

// The returned pointer stays valid until PutDmaAdapter is called through its operations table.
// Every refusal gives null, before any reference is taken or any output is written.
PDMA_ADAPTER IoGetDmaAdapter(PDEVICE_OBJECT physicalDeviceObject,
                             PDEVICE_DESCRIPTION deviceDescription, PULONG numberOfMapRegisters) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoGetDmaAdapter");
    if (plat::detail::PhysicalInfoOf(physicalDeviceObject) == nullptr ||
        deviceDescription == nullptr || numberOfMapRegisters == nullptr) {
        return nullptr;
    }
    const DEVICE_DESCRIPTION& d = *deviceDescription;
    // Only bus masters are offered; they need a limit to split their lists at.
    if (d.Version > DEVICE_DESCRIPTION_VERSION2 || !d.Master || d.MaximumLength == 0)
        return nullptr;
    if (plat::faults::ShouldFail(plat::dma::kFaultAdapter))
        return nullptr;
    auto state = std::make_unique<AdapterState>();
    state->header.Version = 1;
    state->header.Size = sizeof(DMA_ADAPTER);
    state->header.DmaOperations = &g_operations;
    state->pdo = physicalDeviceObject;
    state->dma64 = d.Dma64BitAddresses != FALSE;
    state->maxLength = d.MaximumLength;
    // Keeps the physical device's record alive as long as the adapter; PutDmaAdapter gives it
    // back.
    ObReferenceObject(physicalDeviceObject);
    *numberOfMapRegisters = std::min(BYTES_TO_PAGES(d.MaximumLength) + 1, kMaxMapRegisters);
    // Taken before the state moves into the table. The move hands over ownership, but the header
    // keeps its address.
    PDMA_ADAPTER adapter = &state->header;
    AdapterTable& t = Adapters();
    std::lock_guard lock(t.lock);
    t.live.emplace(adapter, std::move(state));
    return adapter;
}
