// First-fit allocator of a range of the board's memory.
//
// The range is kept as blocks in address order, each free or in use, with free neighbours always
// merged. An allocation is handed out as a RangeAllocation value (address, size and a serial
// number that is never reused) rather than as a pointer to the allocator's own records, so a
// stale allocation can never reach freed records or someone else's block: freeing one that the
// allocator no longer holds (after Reset, or a second time) does nothing.
//
// The allocator has no lock of its own: its user owns the spin lock that guards it and holds it
// around every call that touches the blocks (Init, Allocate, Free, Reset and the queries).
#pragma once

#include "driver/core/support/object_pool.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/status.h"

struct RangeAllocation {
    ULONG64 Address = 0;  // board address of the first byte
    ULONG64 Size = 0;     // bytes held, a multiple of 4
    ULONG64 Serial = 0;   // which allocation this is; 0 when nothing is held
    bool Held() const { return Serial != 0; }
};

class RangeAllocator {
  public:
    explicit RangeAllocator(KSPIN_LOCK& lock) : lock_(lock) {}
    RangeAllocator(const RangeAllocator&) = delete;
    RangeAllocator& operator=(const RangeAllocator&) = delete;

    // The lock that guards this allocator (its user's).
    KSPIN_LOCK& Lock() { return lock_; }

    // Drops any blocks and makes [base, base + size) one free block, the size rounded down to a
    // multiple of 4. STATUS_INVALID_PARAMETER for a base that is not a multiple of 4, a size
    // below 4 or a range that wraps; STATUS_INSUFFICIENT_RESOURCES when no block record can be
    // allocated.
    NTSTATUS Init(ULONG64 base, ULONG64 size);
    // Takes the first free block that holds `bytes` rounded up to a multiple of 4, splitting off
    // the rest. False (and `allocation` cleared) for zero bytes, more than is free, no block
    // large enough, or no record for the split.
    bool Allocate(ULONG64 bytes, RangeAllocation* allocation);
    // Returns the block and merges it with free neighbours; clears `allocation`. An allocation
    // the allocator does not hold (taken before a Reset or already freed) is ignored.
    void Free(RangeAllocation* allocation);
    // Drops every block: nothing is free until the next Init, and every earlier allocation
    // becomes stale.
    void Reset();

    ULONG64 FreeBytes() const { return freeBytes_; }
    // Blocks in the list, free and in use.
    ULONG BlockCount() const { return blockCount_; }

  private:
    struct Block;
    Block* NewBlock(ULONG64 offset, ULONG64 size, bool free);
    void DropBlock(Block* block);

    KSPIN_LOCK& lock_;
    ObjectPool records_;
    LIST_ENTRY blocks_{&blocks_, &blocks_};
    ULONG64 freeBytes_ = 0;
    ULONG blockCount_ = 0;
    ULONG64 lastSerial_ = 0;
};
