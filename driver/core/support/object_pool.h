// A pool of fixed-size entries: a lookaside list that caches freed entries, and a list of the
// entries in use, whose links live inside the entries at a fixed offset.
//
// Every insert into and removal from the in-use list checks the neighbouring links; a corrupted
// link stops the system at once. The pool's spin lock guards the in-use list, and users may keep
// fields of their entries under it too (see ForEachLocked). Usable up to DISPATCH_LEVEL.
#pragma once

#include <new>
#include <type_traits>

#include "platform/kernel/list.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/status.h"

struct ObjectPoolStatistics {
    ULONG Allocations;      // entries asked of the lookaside list
    ULONG LookasideMisses;  // ... that it had no cached entry for (allocated from the pool)
    ULONG Frees;            // entries given back to the lookaside list
    ULONG FreeMisses;       // ... that it did not keep (its cache was full): freed to the pool
    ULONG InUse;
};

class ObjectPool {
  public:
    ObjectPool() = default;
    ~ObjectPool() { Delete(); }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // Entries of `entrySize` bytes whose LIST_ENTRY starts `linkOffset` bytes in. At most `limit`
    // entries are in use at once (0: no limit); the lookaside list caches up to `depth` freed
    // entries (0: the platform's default). STATUS_INVALID_PARAMETER when the link does not fit
    // in the entry or the pool is already set up.
    NTSTATUS Initialize(SIZE_T entrySize, SIZE_T linkOffset, ULONG limit = 0, USHORT depth = 0);
    // Frees every entry and the lookaside list. The pool may be initialised again afterwards.
    void Delete();
    bool IsInitialized() const { return initialized_; }

    // Takes an entry, zeroes it, constructs a T in it, lets `fill` set the caller's fields and
    // then appends it to the in-use list. Null when the limit is reached or the pool refuses.
    // T must be trivial (entries are never destroyed, only freed) and hold the link at the
    // pool's offset.
    template <typename T, typename Fill>
    T* Allocate(Fill&& fill) {
        static_assert(std::is_trivially_destructible_v<T> &&
                      std::is_trivially_default_constructible_v<T>);
        CheckEntryType(sizeof(T));
        void* memory = Take();
        if (memory == nullptr)
            return nullptr;
        T* entry = new (memory) T();
        fill(*entry);
        Insert(entry);
        return entry;
    }
    template <typename T>
    T* Allocate() {
        return Allocate<T>([](T&) {});
    }

    // Unlinks an in-use entry and gives it back to the lookaside list. Null is ignored.
    void Free(void* entry);
    // Frees every entry in use.
    void FreeAll();

    ULONG InUse();
    ObjectPoolStatistics Statistics();

    KSPIN_LOCK& Lock() { return lock_; }
    // Calls f(T&) for every entry in use, oldest first. The caller holds Lock() and must not
    // allocate or free entries of this pool from f.
    template <typename T, typename F>
    void ForEachLocked(F&& f) {
        for (LIST_ENTRY* link = inUse_.Flink; link != &inUse_; link = link->Flink)
            f(*reinterpret_cast<T*>(reinterpret_cast<char*>(link) - linkOffset_));
    }

  private:
    void CheckEntryType(SIZE_T typeSize) const;
    void* Take();
    void Insert(void* entry);
    LIST_ENTRY* LinkOf(void* entry) const {
        return reinterpret_cast<LIST_ENTRY*>(static_cast<char*>(entry) + linkOffset_);
    }

    NPAGED_LOOKASIDE_LIST lookaside_{};
    KSPIN_LOCK lock_{};
    LIST_ENTRY inUse_{&inUse_, &inUse_};
    SIZE_T entrySize_ = 0;
    SIZE_T linkOffset_ = 0;
    ULONG limit_ = 0;
    ULONG count_ = 0;  // entries taken and not freed (in use or being filled)
    bool initialized_ = false;
};
