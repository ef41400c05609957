// Register windows: reserved address ranges whose register calls reach the device model that
// serves the physical range behind them.
#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/bus.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/memory.h"

namespace {

// Covers [begin, end), exactly the bytes asked for, while the reservation behind it is rounded out
// to whole pages.
struct Window {
    uintptr_t begin;  // the address handed out
    uintptr_t end;
    uint64_t physical;
    void* reservation;  // page-aligned start of the reserved range
    size_t reservedBytes;
};

// Covers physical addresses [base, end). Ranges do not overlap, so at most one handler answers for
// an address. The handler is not owned and must outlive its entry.
struct Range {
    uint64_t base;
    uint64_t end;
    plat::bus::MmioHandler* handler;
};

// Both tables change rarely and are read on every register access: readers share the lock and
// look up small vectors, so an access allocates nothing.
struct Mmio {
    std::shared_mutex lock;
    std::vector<Window> windows;
    std::vector<Range> ranges;
};

Mmio& M() {
    static auto* m = new Mmio;
    return *m;
}

[[noreturn]] void StrayAccess(uintptr_t address, unsigned width) {
    plat::BugCheck(INVALID_DATA_ACCESS_TRAP, "register access outside every mapped register window",
                   address, width);
}

// The register pointer is never dereferenced, only translated. If a window at physical 0x1010 is
// accessed 4 bytes in, the physical address is 0x1014, and a range based at 0x1000 gets offset
// 0x14. The shared lock is held while the handler runs, so a handler must not map, unmap, add or
// remove ranges, and it may be entered by several threads at once.
uint32_t Access(volatile void* reg, unsigned width, bool write, uint32_t value) {
    const auto address = reinterpret_cast<uintptr_t>(reg);
    Mmio& m = M();
    std::shared_lock lock(m.lock);
    const Window* window = nullptr;
    for (const Window& w : m.windows) {
        if (address >= w.begin && address < w.end) {
            window = &w;
            break;
        }
    }
    // Compares the bytes left in the window instead of adding width to address, which could wrap.
    // A 4-byte access with 2 bytes left stops the system.
    if (window == nullptr || window->end - address < width)
        StrayAccess(address, width);
    const uint64_t physical = window->physical + (address - window->begin);
    // Leaving the loop without an answer is not an error: a read then gives 0xFF, 0xFFFF or
    // 0xFFFFFFFF by width. Width 4 is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    for (const Range& r : m.ranges) {
        if (physical >= r.base && physical < r.end) {
            if (r.end - physical < width)
                break;  // straddles the end of the device's range
            if (write) {
                r.handler->Write(physical - r.base, width, value);
                return 0;
            }
            return r.handler->Read(physical - r.base, width);
        }
    }
    // Nothing answers at this address: reads float high, writes go nowhere.
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

namespace plat::bus {

void AddMmioRange(uint64_t base, uint64_t length, MmioHandler* handler) {
    if (handler == nullptr || length == 0 || base + length < base) {
        plat::BugCheck(PLATFORM_MISUSE, "AddMmioRange with an empty range or no handler");
    }
    Mmio& m = M();
    std::unique_lock lock(m.lock);
    for (const Range& r : m.ranges) {
        // Ranges that merely touch are accepted: [0x1000, 0x2000) and [0x2000, 0x3000) share no
        // address.
        if (base < r.end && r.base < base + length) {
            plat::BugCheck(PLATFORM_MISUSE, "AddMmioRange over a range that is already claimed",
                           base);
        }
    }
    m.ranges.push_back({base, base + length, handler});
}

// Needs the exact base given to AddMmioRange. The exclusive lock waits for register accesses in
// progress, so once this returns no access is still inside the handler. Windows over the range
// stay mapped, and their reads then float high.
void RemoveMmioRange(uint64_t base) {
    Mmio& m = M();
    std::unique_lock lock(m.lock);
    auto it = std::find_if(m.ranges.begin(), m.ranges.end(),
                           [&](const Range& r) { return r.base == base; });
    if (it == m.ranges.end())
        plat::BugCheck(PLATFORM_MISUSE, "RemoveMmioRange of a range that is not claimed", base);
    m.ranges.erase(it);
}

}  // namespace plat::bus

// Does not require a device at the physical range. The handler is looked up on each access, so a
// range may be added or removed while the window exists. Returns null for a zero or oversized
// length, a negative address or a failed reservation.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS physicalAddress, SIZE_T numberOfBytes,
                   MEMORY_CACHING_TYPE cacheType) {
    UNREFERENCED_PARAMETER(cacheType);
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "MmMapIoSpace");
    if (numberOfBytes == 0 || physicalAddress.QuadPart < 0)
        return nullptr;
    // The cap of 2^40 bytes also keeps the rounding below from overflowing.
    if (numberOfBytes > (SIZE_T{1} << 40))
        return nullptr;
    if (plat::faults::ShouldFail(plat::bus::kFaultMapIoSpace))
        return nullptr;
    const auto physical = static_cast<uint64_t>(physicalAddress.QuadPart);
    const size_t pageOffset = physical & (PAGE_SIZE - 1);
    // Rounds up to whole pages, counting the offset into the first one. With 4 KiB pages, 0x20
    // bytes at physical 0x1FF0 have offset 0xFF0 and reserve 0x2000 bytes.
    const size_t reserved = (pageOffset + numberOfBytes + PAGE_SIZE - 1) & ~size_t{PAGE_SIZE - 1};
    // Inaccessible, so that a driver dereferencing the window directly faults at once.
    void* reservation =
        mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reservation == MAP_FAILED)
        return nullptr;
    // The address handed out keeps the physical address's offset within its page, so register
    // alignment is preserved.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(reservation) + pageOffset;
    Mmio& m = M();
    std::unique_lock lock(m.lock);
    m.windows.push_back({begin, begin + numberOfBytes, physical, reservation, reserved});
    return reinterpret_cast<PVOID>(begin);
}

// Takes the exact address and length of the mapping; part of a window cannot be released.
void MmUnmapIoSpace(PVOID baseAddress, SIZE_T numberOfBytes) {
    plat::CheckIrqlAtMost(DISPATCH_LEVEL, "MmUnmapIoSpace");
    const auto begin = reinterpret_cast<uintptr_t>(baseAddress);
    Window window{};
    {
        Mmio& m = M();
        std::unique_lock lock(m.lock);
        auto it = std::find_if(m.windows.begin(), m.windows.end(),
                               [&](const Window& w) { return w.begin == begin; });
        if (it == m.windows.end())
            plat::BugCheck(PLATFORM_MISUSE, "MmUnmapIoSpace of an address that is not mapped",
                           begin);
        if (it->end - it->begin != numberOfBytes) {
            plat::BugCheck(PLATFORM_MISUSE, "MmUnmapIoSpace with another length than mapped", begin,
                           numberOfBytes);
        }
        window = *it;
        // The entry goes before munmap. In the other order, a new mapping could receive the same
        // addresses while the old window was still listed, and accesses could resolve to the wrong
        // one.
        m.windows.erase(it);
    }
    munmap(window.reservation, window.reservedBytes);
}

// For reads the value argument is ignored. The cast drops nothing from a floating read, which is
// already limited to the access width.
UCHAR READ_REGISTER_UCHAR(volatile UCHAR* reg) {
    return static_cast<UCHAR>(Access(reg, 1, false, 0));
}
USHORT READ_REGISTER_USHORT(volatile USHORT* reg) {
    return static_cast<USHORT>(Access(reg, 2, false, 0));
}
ULONG READ_REGISTER_ULONG(volatile ULONG* reg) {
    return Access(reg, 4, false, 0);
}
// A write that no device range answers is dropped silently, but one outside every window still
// stops the system.
void WRITE_REGISTER_UCHAR(volatile UCHAR* reg, UCHAR value) {
    Access(reg, 1, true, value);
}
void WRITE_REGISTER_USHORT(volatile USHORT* reg, USHORT value) {
    Access(reg, 2, true, value);
}
void WRITE_REGISTER_ULONG(volatile ULONG* reg, ULONG value) {
    Access(reg, 4, true, value);
}
