#include "driver/core/support/range_allocator.h"

#include <cstddef>
#include <limits>

struct RangeAllocator::Block {
    LIST_ENTRY PoolLink;     // the record pool's in-use list
    LIST_ENTRY AddressLink;  // the blocks in address order
    ULONG64 Offset;
    ULONG64 Size;
    ULONG64 Serial;  // of the allocation holding it; 0 when free
    bool Free;
};

RangeAllocator::Block* RangeAllocator::NewBlock(ULONG64 offset, ULONG64 size, bool free) {
    if (!records_.IsInitialized() &&
        !NT_SUCCESS(records_.Initialize(sizeof(Block), offsetof(Block, PoolLink)))) {
        return nullptr;
    }
    return records_.Allocate<Block>([&](Block& b) {
        b.Offset = offset;
        b.Size = size;
        b.Free = free;
    });
}

void RangeAllocator::DropBlock(Block* block) {
    RemoveEntryList(&block->AddressLink);
    --blockCount_;
    records_.Free(block);
}

NTSTATUS RangeAllocator::Init(ULONG64 base, ULONG64 size) {
    Reset();
    size &= ~ULONG64{3};
    if ((base & 3) != 0 || size == 0 || base > std::numeric_limits<ULONG64>::max() - size)
        return STATUS_INVALID_PARAMETER;
    Block* block = NewBlock(base, size, true);
    if (block == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    InsertTailList(&blocks_, &block->AddressLink);
    blockCount_ = 1;
    freeBytes_ = size;
    return STATUS_SUCCESS;
}

bool RangeAllocator::Allocate(ULONG64 bytes, RangeAllocation* allocation) {
    if (allocation == nullptr)
        return false;
    *allocation = {};
    if (bytes == 0 || bytes > std::numeric_limits<ULONG64>::max() - 3)
        return false;
    const ULONG64 size = (bytes + 3) & ~ULONG64{3};
    if (size > freeBytes_)
        return false;
    for (LIST_ENTRY* link = blocks_.Flink; link != &blocks_; link = link->Flink) {
        Block* block = CONTAINING_RECORD(link, Block, AddressLink);
        if (!block->Free || block->Size < size)
            continue;
        if (block->Size > size) {
            Block* rest = NewBlock(block->Offset + size, block->Size - size, true);
            if (rest == nullptr)
                return false;
            InsertHeadList(&block->AddressLink, &rest->AddressLink);  // right after the block
            ++blockCount_;
            block->Size = size;
        }
        block->Free = false;
        block->Serial = ++lastSerial_;
        freeBytes_ -= size;
        *allocation = {block->Offset, size, block->Serial};
        return true;
    }
    return false;
}

void RangeAllocator::Free(RangeAllocation* allocation) {
    if (allocation == nullptr || !allocation->Held())
        return;
    const RangeAllocation held = *allocation;
    *allocation = {};
    Block* block = nullptr;
    for (LIST_ENTRY* link = blocks_.Flink; link != &blocks_; link = link->Flink) {
        Block* b = CONTAINING_RECORD(link, Block, AddressLink);
        if (b->Offset == held.Address) {
            block = b;
            break;
        }
    }
    if (block == nullptr || block->Free || block->Serial != held.Serial)
        return;  // not held: freed already, or taken before a Reset
    block->Free = true;
    block->Serial = 0;
    freeBytes_ += block->Size;
    if (block->AddressLink.Blink != &blocks_) {
        Block* previous = CONTAINING_RECORD(block->AddressLink.Blink, Block, AddressLink);
        if (previous->Free) {
            previous->Size += block->Size;
            DropBlock(block);
            block = previous;
        }
    }
    if (block->AddressLink.Flink != &blocks_) {
        Block* next = CONTAINING_RECORD(block->AddressLink.Flink, Block, AddressLink);
        if (next->Free) {
            block->Size += next->Size;
            DropBlock(next);
        }
    }
}

void RangeAllocator::Reset() {
    records_.FreeAll();
    InitializeListHead(&blocks_);
    blockCount_ = 0;
    freeBytes_ = 0;
}
