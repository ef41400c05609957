// One of a filter's lists of things its client opened: each entry holds the resource, the
// client's referenced event and the opaque id the client knows it by. The caller guards the
// list with its own mutex.
#pragma once

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/list.h"
#include "platform/kernel/object.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/status.h"

template <typename Resource>
struct ClientEntry {
    LIST_ENTRY link;
    ULONG64 id;
    Resource* resource;
    PKEVENT event;
};

template <typename Resource>
class ClientList {
  public:
    using Entry = ClientEntry<Resource>;

    explicit ClientList(ULONG limit) : limit_(limit) { InitializeListHead(&head_); }

    Entry* Find(ULONG64 id) {
        for (PLIST_ENTRY e = head_.Flink; e != &head_; e = e->Flink) {
            Entry* entry = CONTAINING_RECORD(e, Entry, link);
            if (entry->id == id)
                return entry;
        }
        return nullptr;
    }

    // Adds an entry for the referenced `event` and the resource `make()` gives under the id
    // `id`. When the list is full, memory is short or `make` gives null, the event is
    // dereferenced and STATUS_INSUFFICIENT_RESOURCES returned.
    template <typename Make>
    NTSTATUS Add(PKEVENT event, ULONG64 id, Make&& make) {
        Entry* entry = count_ < limit_ ? new (NonPagedPoolNx, kDriverPoolTag) Entry{} : nullptr;
        Resource* resource = entry != nullptr ? make() : nullptr;
        if (resource == nullptr) {
            if (entry != nullptr)
                PoolDelete(entry, kDriverPoolTag);
            ObDereferenceObject(event);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        entry->id = id;
        entry->resource = resource;
        entry->event = event;
        InsertTailList(&head_, &entry->link);
        ++count_;
        return STATUS_SUCCESS;
    }

    // Unlinks the entry, lets `release(Resource*)` give the resource back, dereferences the
    // event and frees the entry.
    template <typename Release>
    void Remove(Entry* entry, Release&& release) {
        RemoveEntryList(&entry->link);
        --count_;
        release(entry->resource);
        ObDereferenceObject(entry->event);
        PoolDelete(entry, kDriverPoolTag);
    }

    template <typename Release>
    void RemoveAll(Release&& release) {
        while (!IsListEmpty(&head_))
            Remove(CONTAINING_RECORD(head_.Flink, Entry, link), release);
    }

  private:
    LIST_ENTRY head_;
    ULONG limit_;
    ULONG count_ = 0;
};
