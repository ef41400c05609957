// An immutable list of fixed-size records shared by reference: the settings hold the current list
// and a reader (the saver, the analog input) takes a reference, so replacing the list never
// changes one that somebody is reading.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

class RecordListBlock;

// Keeps the records whose bytes `keep` accepts (null keeps all).
using RecordFilter = bool (*)(const UCHAR* record);

// A counted reference to a list, or to none (an empty list).
class RecordListRef {
  public:
    RecordListRef() = default;
    ~RecordListRef() { Reset(); }
    RecordListRef(const RecordListRef& other);
    RecordListRef& operator=(const RecordListRef& other);
    RecordListRef(RecordListRef&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    RecordListRef& operator=(RecordListRef&& other) noexcept;

    // A new list of the whole records in `length` bytes of `bytes` that pass `keep` (a trailing
    // part of a record is left out). STATUS_INSUFFICIENT_RESOURCES when no memory can be had;
    // a list with no records left is the empty list.
    static NTSTATUS Create(const void* bytes, ULONG length, ULONG recordSize, RecordFilter keep,
                           RecordListRef* list);

    void Reset();
    ULONG Count() const;
    ULONG RecordSize() const;
    // The records, back to back; null for an empty list.
    const UCHAR* Bytes() const;
    ULONG ByteLength() const { return Count() * RecordSize(); }

  private:
    RecordListBlock* block_ = nullptr;
};

// Typed view of a list of byte-packed records.
template <typename Record>
class RecordList {
  public:
    explicit RecordList(RecordListRef list) : list_(static_cast<RecordListRef&&>(list)) {}
    ULONG Count() const { return list_.Count(); }
    // Records are byte-packed (alignment 1), so a pointer into the list is fine.
    const Record& operator[](ULONG index) const {
        return reinterpret_cast<const Record*>(list_.Bytes())[index];
    }

  private:
    static_assert(alignof(Record) == 1, "list records are byte-packed");
    RecordListRef list_;
};
