#include "driver/settings/record_list.h"

#include <cstring>
#include <new>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/pool.h"

class RecordListBlock {
  public:
    volatile LONG references;
    ULONG count;
    ULONG recordSize;
    UCHAR* Records() { return reinterpret_cast<UCHAR*>(this + 1); }
};

RecordListRef::RecordListRef(const RecordListRef& other) : block_(other.block_) {
    if (block_ != nullptr)
        InterlockedIncrement(&block_->references);
}

RecordListRef& RecordListRef::operator=(const RecordListRef& other) {
    if (this != &other) {
        // Taking the new reference first and then moving it in leaves the release of the old block
        // to the move assignment.
        RecordListRef copy(other);
        *this = static_cast<RecordListRef&&>(copy);
    }
    return *this;
}

RecordListRef& RecordListRef::operator=(RecordListRef&& other) noexcept {
    if (this != &other) {
        Reset();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

NTSTATUS RecordListRef::Create(const void* bytes, ULONG length, ULONG recordSize, RecordFilter keep,
                               RecordListRef* list) {
    // The target is emptied before anything can fail, so a caller that must keep its old list
    // creates into a separate reference.
    list->Reset();
    if (recordSize == 0 || (bytes == nullptr && length > 0))
        return STATUS_INVALID_PARAMETER;
    const auto* source = static_cast<const UCHAR*>(bytes);
    ULONG kept = 0;
    // The division drops a partial record: 25 bytes of 10-byte records give two.
    for (ULONG i = 0; i < length / recordSize; ++i) {
        if (keep == nullptr || keep(source + SIZE_T{i} * recordSize))
            ++kept;
    }
    if (kept == 0)
        return STATUS_SUCCESS;
    const SIZE_T total = sizeof(RecordListBlock) + SIZE_T{kept} * recordSize;
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, total, kDriverPoolTag);
    if (memory == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* block = new (memory) RecordListBlock{1, kept, recordSize};
    UCHAR* target = block->Records();
    // The first pass sized the block, so `keep` must accept the same records again or the copy
    // would not match it.
    for (ULONG i = 0; i < length / recordSize; ++i) {
        const UCHAR* record = source + SIZE_T{i} * recordSize;
        if (keep == nullptr || keep(record)) {
            std::memcpy(target, record, recordSize);
            target += recordSize;
        }
    }
    list->block_ = block;
    return STATUS_SUCCESS;
}

void RecordListRef::Reset() {
    if (block_ != nullptr && InterlockedDecrement(&block_->references) == 0)
        ExFreePoolWithTag(block_, kDriverPoolTag);
    block_ = nullptr;
}

ULONG RecordListRef::Count() const {
    return block_ != nullptr ? block_->count : 0;
}

ULONG RecordListRef::RecordSize() const {
    return block_ != nullptr ? block_->recordSize : 0;
}

const UCHAR* RecordListRef::Bytes() const {
    return block_ != nullptr ? const_cast<RecordListBlock*>(block_)->Records() : nullptr;
}
