// Doubly linked list entries. Every insert and remove checks the neighbouring links; a corrupted
// link stops the system at once instead of being followed or repaired.
#pragma once

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/types.h"

// Lists are circular and run through a head that is itself a LIST_ENTRY: the head's Flink is the
// first entry and its Blink the last. An empty head points to itself both ways, so a head needs
// InitializeListHead before any other call.
struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

struct SINGLE_LIST_ENTRY {
    SINGLE_LIST_ENTRY* Next;
};
using PSINGLE_LIST_ENTRY = SINGLE_LIST_ENTRY*;

namespace plat::detail {
[[noreturn]] inline void ListCorrupted() {
    plat::BugCheck(KERNEL_SECURITY_CHECK_FAILURE, "corrupted list entry");
}
// Both neighbours must point back at the entry. RemoveEntryList leaves null links behind, so
// removing the same entry twice stops here before a null link is followed.
inline void CheckListEntry(const LIST_ENTRY* entry) {
    if (entry->Flink == nullptr || entry->Blink == nullptr || entry->Flink->Blink != entry ||
        entry->Blink->Flink != entry) {
        ListCorrupted();
    }
}
}  // namespace plat::detail

inline void InitializeListHead(PLIST_ENTRY head) {
    head->Flink = head->Blink = head;
}

inline bool IsListEmpty(const LIST_ENTRY* head) {
    return head->Flink == head;
}

inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    PLIST_ENTRY last = head->Blink;
    // Only the head's side is checked. The entry's old links are overwritten unread, so it may be
    // uninitialised but must not be on a list.
    if (last->Flink != head)
        plat::detail::ListCorrupted();
    entry->Flink = head;
    entry->Blink = last;
    last->Flink = entry;
    head->Blink = entry;
}

inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    PLIST_ENTRY first = head->Flink;
    if (first->Blink != head)
        plat::detail::ListCorrupted();
    entry->Flink = first;
    entry->Blink = head;
    first->Blink = entry;
    head->Flink = entry;
}

// Returns true when the list became empty.
inline bool RemoveEntryList(PLIST_ENTRY entry) {
    plat::detail::CheckListEntry(entry);
    PLIST_ENTRY next = entry->Flink;
    PLIST_ENTRY prev = entry->Blink;
    prev->Flink = next;
    next->Blink = prev;
    entry->Flink = entry->Blink = nullptr;
    // The neighbours are equal only when one node is left, the head: removing sole entry A from
    // head H gives next == prev == H.
    return next == prev;
}

inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
    PLIST_ENTRY entry = head->Flink;
    // An empty list yields the head itself, not null, so callers compare the result with the head.
    if (entry == head)
        return head;
    RemoveEntryList(entry);
    return entry;
}

inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head) {
    PLIST_ENTRY entry = head->Blink;
    if (entry == head)
        return head;
    RemoveEntryList(entry);
    return entry;
}

inline void PushEntryList(PSINGLE_LIST_ENTRY head, PSINGLE_LIST_ENTRY entry) {
    entry->Next = head->Next;
    head->Next = entry;
}

// Takes the entry pushed last, or returns null when empty. The popped entry keeps its old Next.
inline PSINGLE_LIST_ENTRY PopEntryList(PSINGLE_LIST_ENTRY head) {
    PSINGLE_LIST_ENTRY first = head->Next;
    if (first != nullptr)
        head->Next = first->Next;
    return first;
}
