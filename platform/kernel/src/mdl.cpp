// Memory descriptor lists: describing buffers, locking their pages into the bus address space.
#include <sys/uio.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/src/bus_space.h"
#include "platform/kernel/src/mdl_state.h"

namespace bs = plat::detail::busspace;

namespace {

// The caller's PMDL points into block. Moving the state moves only the owning pointer, so that
// address and the table key stay valid.
struct MdlState {
    std::unique_ptr<std::max_align_t[]> block;  // the MDL and its page frame array
    bs::MappingId mapping = 0;                  // 0 when the frames belong to a common buffer
    // Needed beside mapping, because mapping is 0 both without frames and with frames in a common
    // buffer.
    bool hasFrames = false;
};

struct MdlTable {
    std::mutex lock;
    std::unordered_map<PMDL, MdlState> live;
};

// Never deleted, so MDLs can still be used or freed while static objects are being destroyed at
// exit.
MdlTable& Mdls() {
    static auto* table = new MdlTable;
    return *table;
}

// Runs fn(state) under the table lock; an MDL the platform did not allocate stops the system.
template <typename Fn>
auto WithState(PMDL mdl, const char* what, Fn fn) {
    // The lock is not recursive and stays held while fn runs, so fn must not call anything that
    // takes it again, such as MdlHasFrames.
    MdlTable& t = Mdls();
    std::lock_guard lock(t.lock);
    auto it = t.live.find(mdl);
    if (it == t.live.end())
        plat::BugCheck(PLATFORM_MISUSE, what, reinterpret_cast<ULONG_PTR>(mdl));
    return fn(it->second);
}

// Valid only once the frames are filled. Frame 0x12345 with byte offset 0x10 gives 0x12345010.
uint64_t FirstBusAddress(PMDL mdl) {
    return (MmGetMdlPfnArray(mdl)[0] << PAGE_SHIFT) + mdl->ByteOffset;
}

// Whether every page of [address, address + bytes) can be read, asked of the kernel so that an
// inaccessible page is an error rather than a crash.
bool Readable(uintptr_t address, size_t bytes) {
    // One byte per page is enough. For 0x20 bytes at 0x1FF0 the probes are 0x1FF0 and 0x2000.
    std::vector<uintptr_t> probes;
    for (uintptr_t at = address; at < address + bytes;
         at = (at & ~uintptr_t{PAGE_SIZE - 1}) + PAGE_SIZE) {
        probes.push_back(at);
    }
    // Linux accepts at most 1024 iovec entries in one call, so longer ranges go in batches.
    constexpr size_t kBatch = 1024;
    char sink[kBatch];
    iovec remote[kBatch];
    for (size_t done = 0; done < probes.size(); done += kBatch) {
        const size_t n = std::min(kBatch, probes.size() - done);
        for (size_t i = 0; i < n; ++i)
            remote[i] = {reinterpret_cast<void*>(probes[done + i]), 1};
        iovec local{sink, n};
        const ssize_t got = process_vm_readv(getpid(), &local, 1, remote, n, 0);
        if (got == static_cast<ssize_t>(n))
            continue;
        // A short count or EFAULT means that some page cannot be read. Other errors say nothing
        // about the pages, so the pipe below decides.
        if (got >= 0 || errno == EFAULT)
            return false;
        // The kernel refuses reads of our own memory this way: let a pipe copy each probe byte.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i) {
            // write fails with an error when the probe address is unreadable. Reading the byte
            // back at once keeps the pipe from filling up.
            ok = write(fds[1], reinterpret_cast<void*>(probes[done + i]), 1) == 1 &&
                 read(fds[0], sink, 1) == 1;
        }
        close(fds[0]);
        close(fds[1]);
        if (!ok)
            return false;
    }
    return true;
}

// Runs under the table lock, through WithState. On failure hasFrames stays false, so the MDL can
// be tried again.
NTSTATUS MapFrames(PMDL mdl, MdlState& state) {
    const void* va = MmGetMdlVirtualAddress(mdl);
    PPFN_NUMBER frames = MmGetMdlPfnArray(mdl);
    if (bs::FramesInsideContiguous(va, mdl->ByteCount, frames)) {
        state.mapping = 0;  // inside a common buffer: its pages already answer
    } else {
        state.mapping = bs::MapScattered(va, mdl->ByteCount, false, frames);
        if (state.mapping == 0)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    state.hasFrames = true;
    return STATUS_SUCCESS;
}

// With mapping 0 no bus page is touched: a common buffer's pages belong to its own mapping and go
// on answering.
void UnmapFrames(MdlState& state) {
    if (state.mapping != 0)
        bs::Unmap(state.mapping);
    state.mapping = 0;
    state.hasFrames = false;
}

}  // namespace

namespace plat::detail {
// Unlike WithState, answers false for an MDL that is not live instead of stopping the system.
bool MdlHasFrames(PMDL mdl) {
    MdlTable& t = Mdls();
    std::lock_guard lock(t.lock);
    auto it = t.live.find(mdl);
    return it != t.live.end() && it->second.hasFrames;
}

void SetMdlAnswering(PMDL mdl, bool answering) {
    WithState(mdl, "SetMdlAnswering of an MDL that is not live", [&](MdlState& state) {
        // Frames inside a common buffer are left as they are, since silencing them would affect
        // the whole buffer.
        if (state.mapping != 0)
            bs::SetAnswering(state.mapping, answering);
        return 0;
    });
}
}  // namespace plat::detail

namespace plat::io {
size_t LiveMdls() {
    MdlTable& t = Mdls();
    std::lock_guard lock(t.lock);
    return t.live.size();
}
}  // namespace plat::io

// Only describes the range: no page is read or mapped until the MDL is locked or built.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                   PIRP irp) {
    UNREFERENCED_PARAMETER(secondaryBuffer);
    UNREFERENCED_PARAMETER(chargeQuota);
    UNREFERENCED_PARAMETER(irp);
    const auto address = reinterpret_cast<uintptr_t>(virtualAddress);
    // Refuses an empty range and one that wraps around the end of the address space.
    if (length == 0 || address + length < address)
        return nullptr;
    // Counts pages touched, not bytes divided by page size: 2 bytes at 0x1FFF need 2 frames.
    const ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(virtualAddress, length);
    const size_t bytes = sizeof(MDL) + size_t{pages} * sizeof(PFN_NUMBER);
    MdlState state;
    // Rounds up to whole max_align_t units, which gives the MDL suitable alignment.
    state.block = std::make_unique<std::max_align_t[]>((bytes + sizeof(std::max_align_t) - 1) /
                                                       sizeof(std::max_align_t));
    auto* mdl = new (state.block.get()) MDL{};
    // Size is a SHORT, so for a long frame array it is capped and no longer tells the true size.
    mdl->Size = static_cast<SHORT>(std::min<size_t>(bytes, 0x7FFF));
    // 0x12345 is split into StartVa 0x12000 and ByteOffset 0x345.
    mdl->StartVa = reinterpret_cast<PVOID>(address & ~uintptr_t{PAGE_SIZE - 1});
    mdl->ByteOffset = static_cast<ULONG>(address & (PAGE_SIZE - 1));
    mdl->ByteCount = length;
    MdlTable& t = Mdls();
    std::lock_guard lock(t.lock);
    t.live.emplace(mdl, std::move(state));
    return mdl;
}

void IoFreeMdl(PMDL mdl) {
    // Takes the memory over from the table, so mdl can still be read below after its entry is gone
    // and the lock released.
    MdlState state;
    {
        MdlTable& t = Mdls();
        std::lock_guard lock(t.lock);
        auto it = t.live.find(mdl);
        if (it == t.live.end())
            plat::BugCheck(PLATFORM_MISUSE, "IoFreeMdl of an MDL that is not live");
        state = std::move(it->second);
        t.live.erase(it);
    }
    // Freeing a locked MDL is recorded as a fault, yet the pages are still unmapped.
    if (mdl->MdlFlags & MDL_PAGES_LOCKED) {
        bs::RecordFault(FirstBusAddress(mdl), mdl->ByteCount, false,
                        "MDL freed while its pages are locked");
    }
    UnmapFrames(state);
}

void MmBuildMdlForNonPagedPool(PMDL mdl) {
    WithState(mdl, "MmBuildMdlForNonPagedPool of an MDL that is not live", [&](MdlState& state) {
        if (state.hasFrames)
            plat::BugCheck(PLATFORM_MISUSE, "MDL pages described twice");
        // This call has no status to return, so running out of bus space stops the system.
        if (!NT_SUCCESS(MapFrames(mdl, state))) {
            plat::BugCheck(PLATFORM_MISUSE, "bus address space exhausted");
        }
        mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
        // Set without a separate mapping step, so MmGetSystemAddressForMdlSafe can return it at
        // once.
        mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
        return 0;
    });
}

NTSTATUS MmProbeAndLockPagesChecked(PMDL mdl, KPROCESSOR_MODE accessMode,
                                    LOCK_OPERATION operation) {
    UNREFERENCED_PARAMETER(accessMode);
    UNREFERENCED_PARAMETER(operation);
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "MmProbeAndLockPages");
    // This first look only catches misuse early. The lock is dropped while the pages are probed,
    // so the state is checked again before mapping.
    const bool known =
        WithState(mdl, "MmProbeAndLockPages of an MDL that is not live", [&](MdlState& state) {
            if (state.hasFrames)
                plat::BugCheck(PLATFORM_MISUSE, "MDL pages locked twice");
            return true;
        });
    UNREFERENCED_PARAMETER(known);
    const auto address = reinterpret_cast<uintptr_t>(MmGetMdlVirtualAddress(mdl));
    // Refuses addresses in the first page, null among them, without probing.
    if (address < PAGE_SIZE || !Readable(address, mdl->ByteCount))
        return STATUS_ACCESS_VIOLATION;
    if (plat::faults::ShouldFail(plat::dma::kFaultLock))
        return STATUS_INSUFFICIENT_RESOURCES;
    return WithState(mdl, "MDL freed while being locked", [&](MdlState& state) {
        if (state.hasFrames)
            plat::BugCheck(PLATFORM_MISUSE, "MDL pages locked twice");
        const NTSTATUS status = MapFrames(mdl, state);
        // Set only on success, because MmUnlockPages stops the system when the flag is missing.
        if (NT_SUCCESS(status))
            mdl->MdlFlags |= MDL_PAGES_LOCKED;
        return status;
    });
}

void MmUnlockPages(PMDL mdl) {
    WithState(mdl, "MmUnlockPages of an MDL that is not live", [&](MdlState& state) {
        if (!(mdl->MdlFlags & MDL_PAGES_LOCKED))
            plat::BugCheck(PLATFORM_MISUSE, "MmUnlockPages of pages that are not locked");
        UnmapFrames(state);
        // Also ends a system mapping, so MmUnmapLockedPages must come before this call or not at
        // all. The MDL may be locked again afterwards.
        mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
        mdl->MappedSystemVa = nullptr;
        return 0;
    });
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE cache,
                                   PVOID requestedAddress, ULONG bugCheckOnFailure,
                                   ULONG priority) {
    UNREFERENCED_PARAMETER(accessMode);
    UNREFERENCED_PARAMETER(cache);
    UNREFERENCED_PARAMETER(requestedAddress);
    UNREFERENCED_PARAMETER(bugCheckOnFailure);
    UNREFERENCED_PARAMETER(priority);
    return WithState(mdl, "mapping an MDL that is not live", [&](MdlState& state) {
        if (!state.hasFrames)
            plat::BugCheck(PLATFORM_MISUSE, "mapping the pages of an MDL that is not locked");
        // Host memory is its own system address.
        mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
        // Mapping again gives the same address, so repeated calls do no harm.
        mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
        return mdl->MappedSystemVa;
    });
}

void MmUnmapLockedPages(PVOID baseAddress, PMDL mdl) {
    WithState(mdl, "unmapping an MDL that is not live", [&](MdlState&) {
        if (!(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) || baseAddress != mdl->MappedSystemVa) {
            plat::BugCheck(PLATFORM_MISUSE,
                           "MmUnmapLockedPages of an address the MDL is not mapped at");
        }
        mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
        // An MDL built for nonpaged pool keeps its address, which MmGetSystemAddressForMdlSafe
        // returns on that flag alone.
        if (!(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL))
            mdl->MappedSystemVa = nullptr;
        return 0;
    });
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority) {
    // A null MDL goes on to the mapping call, where WithState finds no entry and stops the system.
    if (mdl != nullptr &&
        (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL))) {
        return mdl->MappedSystemVa;
    }
    return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}
