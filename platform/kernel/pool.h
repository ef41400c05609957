// Kernel pool: tagged, zero-filled allocations, and lookaside lists of fixed-size entries.
#pragma once

#include <new>

#include "platform/kernel/spinlock.h"
#include "platform/kernel/types.h"

enum POOL_TYPE : ULONG {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolCacheAligned = 4,
    NonPagedPoolNx = 512,
};

// Every block comes back zero-filled. Returns null when the pool (or an injected fault) refuses.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
PVOID ExAllocatePoolZero(POOL_TYPE type, SIZE_T bytes, ULONG tag);
// Frees a block; a block that is not live or carries another tag stops the system.
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);

// Placement forms for constructing objects in pool memory: `new (NonPagedPoolNx, tag) T(...)`
// yields null when the allocation fails. Destroy with PoolDelete.
inline void* operator new(size_t bytes, POOL_TYPE type, ULONG tag) noexcept {
    return ExAllocatePoolWithTag(type, bytes, tag);
}
inline void operator delete(void* block, POOL_TYPE, ULONG tag) noexcept {
    ExFreePoolWithTag(block, tag);
}

template <typename T>
void PoolDelete(T* object, ULONG tag) {
    if (object == nullptr)
        return;
    object->~T();
    ExFreePoolWithTag(object, tag);
}

// Lookaside list: a cache of freed fixed-size entries. Entries taken from the cache keep their old
// contents (callers that need zeroed entries clear them).
using PALLOCATE_FUNCTION = PVOID (*)(POOL_TYPE, SIZE_T, ULONG);
using PFREE_FUNCTION = void (*)(PVOID);

struct NPAGED_LOOKASIDE_LIST {
    KSPIN_LOCK Lock;
    void* FreeHead;
    ULONG Tag;
    ULONG Size;
    USHORT Depth;
    USHORT Count;
    ULONG TotalAllocates;
    ULONG AllocateMisses;
    ULONG TotalFrees;
    ULONG FreeMisses;
    PALLOCATE_FUNCTION Allocate;
    PFREE_FUNCTION Free;
    ULONG Initialized;
};
using PNPAGED_LOOKASIDE_LIST = NPAGED_LOOKASIDE_LIST*;

void ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PALLOCATE_FUNCTION allocate,
                                     PFREE_FUNCTION free, ULONG flags, SIZE_T size, ULONG tag,
                                     USHORT depth);
void ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list);
PVOID ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list);
void ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST list, PVOID entry);
