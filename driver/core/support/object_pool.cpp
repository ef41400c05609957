#include "driver/core/support/object_pool.h"

#include <cstring>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/bugcheck.h"

NTSTATUS ObjectPool::Initialize(SIZE_T entrySize, SIZE_T linkOffset, ULONG limit, USHORT depth) {
    if (initialized_ || linkOffset > entrySize || entrySize - linkOffset < sizeof(LIST_ENTRY) ||
        entrySize > 0xFFFFFFFFu) {
        return STATUS_INVALID_PARAMETER;
    }
    ExInitializeNPagedLookasideList(&lookaside_, nullptr, nullptr, 0, entrySize, kLookasidePoolTag,
                                    depth);
    KeInitializeSpinLock(&lock_);
    InitializeListHead(&inUse_);
    entrySize_ = entrySize;
    linkOffset_ = linkOffset;
    limit_ = limit;
    count_ = 0;
    initialized_ = true;
    return STATUS_SUCCESS;
}

void ObjectPool::Delete() {
    if (!initialized_)
        return;
    FreeAll();
    ExDeleteNPagedLookasideList(&lookaside_);
    initialized_ = false;
}

void ObjectPool::CheckEntryType(SIZE_T typeSize) const {
    if (!initialized_ || typeSize > entrySize_ || typeSize < linkOffset_ + sizeof(LIST_ENTRY)) {
        KeBugCheckEx(KERNEL_SECURITY_CHECK_FAILURE, typeSize, entrySize_, linkOffset_, 0);
    }
}

void* ObjectPool::Take() {
    {
        SpinLockGuard guard(lock_);
        if (limit_ != 0 && count_ >= limit_)
            return nullptr;
        ++count_;
    }
    void* entry = ExAllocateFromNPagedLookasideList(&lookaside_);
    if (entry == nullptr) {
        SpinLockGuard guard(lock_);
        --count_;
        return nullptr;
    }
    // Cached entries keep their old contents.
    std::memset(entry, 0, entrySize_);
    return entry;
}

void ObjectPool::Insert(void* entry) {
    SpinLockGuard guard(lock_);
    InsertTailList(&inUse_, LinkOf(entry));
}

void ObjectPool::Free(void* entry) {
    if (entry == nullptr)
        return;
    {
        SpinLockGuard guard(lock_);
        RemoveEntryList(LinkOf(entry));  // checked: a corrupted link stops the system
        --count_;
    }
    ExFreeToNPagedLookasideList(&lookaside_, entry);
}

void ObjectPool::FreeAll() {
    for (;;) {
        void* entry = nullptr;
        {
            SpinLockGuard guard(lock_);
            if (IsListEmpty(&inUse_))
                return;
            LIST_ENTRY* link = RemoveHeadList(&inUse_);
            --count_;
            entry = reinterpret_cast<char*>(link) - linkOffset_;
        }
        ExFreeToNPagedLookasideList(&lookaside_, entry);
    }
}

ULONG ObjectPool::InUse() {
    SpinLockGuard guard(lock_);
    return count_;
}

ObjectPoolStatistics ObjectPool::Statistics() {
    ObjectPoolStatistics s{};
    s.InUse = InUse();
    if (!initialized_)
        return s;
    // The lookaside list keeps its counters under its own lock.
    SpinLockGuard guard(lookaside_.Lock);
    s.Allocations = lookaside_.TotalAllocates;
    s.LookasideMisses = lookaside_.AllocateMisses;
    s.Frees = lookaside_.TotalFrees;
    s.FreeMisses = lookaside_.FreeMisses;
    return s;
}
