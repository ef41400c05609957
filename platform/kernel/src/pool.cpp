/*
 * Serves pool allocations from the C heap while recording each live block, so that wrong frees
 * stop the platform and leaks can be counted and listed. The allocation and free calls share one
 * locked table of blocks, which the statistics functions read under the same lock. Allocation can
 * also be made to fail through named fault points, one general and one for each tag. The lookaside
 * lists at the end keep freed entries for reuse under their own spin locks and turn to the pool,
 * or to the caller's own functions, when a list is empty or full.
 */
#include "platform/kernel/pool.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/kernel/irql.h"

namespace {

struct BlockInfo {
    uint32_t tag;
    // The size the caller asked for, not the rounded size that was really allocated.
    size_t bytes;
    uint64_t serial;
};

struct PoolState {
    std::mutex lock;
    std::unordered_map<void*, BlockInfo> live;
    // Counts allocation requests, including those refused afterwards.
    uint64_t serial = 0;
};

PoolState& State() {
    static auto* state = new PoolState;  // outlives every thread; never destroyed
    return *state;
}

// Reads the tag from its lowest byte up, the order in which it lies in little-endian memory:
// 0x31677854 gives "Txg1". Unprintable bytes become '?', so different tags can share one text.
std::string TagText(uint32_t tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    if (type == PagedPool && KeGetCurrentIrql() > APC_LEVEL) {
        plat::BugCheck(BAD_POOL_CALLER, "paged pool requested above APC_LEVEL");
    }
    if (type != PagedPool && KeGetCurrentIrql() > DISPATCH_LEVEL) {
        plat::BugCheck(BAD_POOL_CALLER, "pool allocation above DISPATCH_LEVEL");
    }
    PoolState& st = State();
    {
        // Counted before the size, tag and fault checks, so a failed request moves the number on
        // too. The lock is let go before the fault points are asked.
        std::lock_guard lock(st.lock);
        ++st.serial;
    }
    if (bytes == 0 || tag == 0)
        return nullptr;
    // When the general fault point fires, the one for the tag is not consulted for this request.
    if (plat::faults::ShouldFail(plat::pool::kFaultAny) ||
        plat::faults::ShouldFail(plat::pool::FaultPointForTag(tag))) {
        return nullptr;
    }
    const size_t align = type == NonPagedPoolCacheAligned ? 64 : 16;
    // This limit comes before the rounding, so the addition below cannot overflow.
    if (bytes > (size_t{1} << 40))
        return nullptr;
    // aligned_alloc wants a multiple of the alignment: 100 bytes become 112 at alignment 16 and
    // 128 at 64.
    const size_t rounded = (bytes + align - 1) / align * align;
    void* block = std::aligned_alloc(align, rounded);
    if (block == nullptr)
        return nullptr;
    // ExAllocatePoolZero depends on this clearing, as it only forwards to this function.
    std::memset(block, 0, rounded);
    std::lock_guard lock(st.lock);
    st.live.emplace(block, BlockInfo{tag, bytes, st.serial});
    return block;
}

PVOID ExAllocatePoolZero(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    return ExAllocatePoolWithTag(type, bytes, tag);
}

static void FreeBlock(PVOID block, bool checkTag, ULONG tag) {
    if (block == nullptr)
        plat::BugCheck(BAD_POOL_CALLER, "free of a null pool block");
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        plat::BugCheck(BAD_POOL_CALLER, "pool free above DISPATCH_LEVEL");
    }
    PoolState& st = State();
    size_t bytes;
    {
        std::lock_guard lock(st.lock);
        auto it = st.live.find(block);
        if (it == st.live.end()) {
            plat::BugCheck(BAD_POOL_CALLER, "free of a block that is not live (double free?)",
                           reinterpret_cast<ULONG_PTR>(block));
        }
        if (checkTag && it->second.tag != tag) {
            plat::BugCheck(BAD_POOL_CALLER, "pool free with the wrong tag",
                           reinterpret_cast<ULONG_PTR>(block), tag);
        }
        bytes = it->second.bytes;
        // The entry must go before the memory does. Once freed, the same address may be given to
        // another thread, whose emplace would not replace an entry still present.
        st.live.erase(it);
    }
    std::memset(block, 0xDD, bytes);  // stale pointers read garbage, not plausible data
    std::free(block);
}

void ExFreePoolWithTag(PVOID block, ULONG tag) {
    FreeBlock(block, true, tag);
}
void ExFreePool(PVOID block) {
    FreeBlock(block, false, 0);
}

namespace plat::pool {

// Tag 0 selects all blocks, which is unambiguous because allocations with tag 0 are refused and
// never recorded.
uint64_t LiveBlocks(uint32_t tag) {
    PoolState& st = State();
    std::lock_guard lock(st.lock);
    uint64_t n = 0;
    for (const auto& [p, info] : st.live) {
        if (tag == 0 || info.tag == tag)
            ++n;
    }
    return n;
}

uint64_t LiveBytes(uint32_t tag) {
    PoolState& st = State();
    std::lock_guard lock(st.lock);
    uint64_t n = 0;
    for (const auto& [p, info] : st.live) {
        if (tag == 0 || info.tag == tag)
            n += info.bytes;
    }
    return n;
}

uint64_t AllocationCount() {
    PoolState& st = State();
    std::lock_guard lock(st.lock);
    return st.serial;
}

std::string LeakReport() {
    PoolState& st = State();
    // The live table has no useful order, so the entries are copied into a map sorted by
    // allocation number. The text is built after the lock is released.
    std::map<uint64_t, BlockInfo> ordered;
    {
        std::lock_guard lock(st.lock);
        for (const auto& [p, info] : st.live)
            ordered.emplace(info.serial, info);
    }
    std::string report;
    for (const auto& [serial, info] : ordered) {
        report += "live pool block: tag " + TagText(info.tag) + ", " + std::to_string(info.bytes) +
                  " bytes, allocation #" + std::to_string(serial) + "\n";
    }
    return report;
}

std::string FaultPointForTag(uint32_t tag) {
    return "pool:" + TagText(tag);
}

}  // namespace plat::pool

// ---- lookaside lists ----

void ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PALLOCATE_FUNCTION allocate,
                                     PFREE_FUNCTION free, ULONG flags, SIZE_T size, ULONG tag,
                                     USHORT depth) {
    UNREFERENCED_PARAMETER(flags);
    // A free entry stores the link to the next one in its own first bytes, so it must have room
    // for a pointer. The upper limit keeps the size within the ULONG field.
    if (list == nullptr || size < sizeof(void*) || size > 0xFFFFFFFFu) {
        plat::BugCheck(PLATFORM_MISUSE, "bad lookaside list parameters");
    }
    std::memset(static_cast<void*>(list), 0, sizeof(*list));
    KeInitializeSpinLock(&list->Lock);
    list->Tag = tag;
    list->Size = static_cast<ULONG>(size);
    list->Depth = depth == 0 ? 256 : depth;
    list->Allocate = allocate;
    list->Free = free;
    list->Initialized = 1;
}

// Does nothing for a list that is null or already deleted. The chain is unhooked under the lock
// and freed after it; entries still held by callers are not touched.
void ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list) {
    if (list == nullptr || list->Initialized != 1)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&list->Lock, &irql);
    void* head = list->FreeHead;
    list->FreeHead = nullptr;
    list->Count = 0;
    list->Initialized = 0;
    KeReleaseSpinLock(&list->Lock, irql);
    while (head != nullptr) {
        // The link lives inside the entry, so it has to be read before the entry is freed.
        void* next = *static_cast<void**>(head);
        if (list->Free != nullptr) {
            list->Free(head);
        } else {
            ExFreePoolWithTag(head, list->Tag);
        }
        head = next;
    }
}

PVOID ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list) {
    if (list == nullptr || list->Initialized != 1) {
        plat::BugCheck(PLATFORM_MISUSE, "allocation from an uninitialised lookaside list");
    }
    KIRQL irql;
    KeAcquireSpinLock(&list->Lock, &irql);
    ++list->TotalAllocates;
    void* entry = list->FreeHead;
    if (entry != nullptr) {
        // Takes the entry freed last. It keeps its old contents, unlike a new block from the pool,
        // which arrives cleared.
        list->FreeHead = *static_cast<void**>(entry);
        --list->Count;
    } else {
        ++list->AllocateMisses;
    }
    KeReleaseSpinLock(&list->Lock, irql);
    if (entry != nullptr)
        return entry;
    return list->Allocate != nullptr ? list->Allocate(NonPagedPoolNx, list->Size, list->Tag)
                                     : ExAllocatePoolWithTag(NonPagedPoolNx, list->Size, list->Tag);
}

void ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PVOID entry) {
    if (list == nullptr || list->Initialized != 1 || entry == nullptr) {
        plat::BugCheck(PLATFORM_MISUSE, "free to an uninitialised lookaside list");
    }
    KIRQL irql;
    KeAcquireSpinLock(&list->Lock, &irql);
    ++list->TotalFrees;
    if (list->Count < list->Depth) {
        *static_cast<void**>(entry) = list->FreeHead;
        list->FreeHead = entry;
        ++list->Count;
        // Null now means the list kept the entry. With a depth of 256, an entry arriving when 256
        // are held stays non-null and is freed below, outside the lock.
        entry = nullptr;
    } else {
        ++list->FreeMisses;
    }
    KeReleaseSpinLock(&list->Lock, irql);
    if (entry == nullptr)
        return;
    if (list->Free != nullptr) {
        list->Free(entry);
    } else {
        ExFreePoolWithTag(entry, list->Tag);
    }
}
