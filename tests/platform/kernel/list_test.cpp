/*
 * Checks the intrusive doubly linked list, whose links sit inside the items: order is kept across
 * insertions and removals, and a damaged link ends the process.
 */
#include <gtest/gtest.h>

#include "platform/kernel/list.h"

namespace {

struct Item {
    int value;
    LIST_ENTRY link;
};

TEST(ListTest, InsertAndRemoveKeepOrder) {
    LIST_ENTRY head;
    InitializeListHead(&head);
    Item a{1, {nullptr, nullptr}};
    Item b{2, {nullptr, nullptr}};
    Item c{3, {nullptr, nullptr}};
    // Inserting 2 and 3 at the tail, then 1 at the head, gives 1, 2, 3.
    InsertTailList(&head, &b.link);
    InsertTailList(&head, &c.link);
    InsertHeadList(&head, &a.link);
    int expected = 1;
    for (LIST_ENTRY* e = head.Flink; e != &head; e = e->Flink) {
        EXPECT_EQ(CONTAINING_RECORD(e, Item, link)->value, expected++);
    }
    // TRUE would mean the list became empty; 1 and 3 remain.
    EXPECT_FALSE(RemoveEntryList(&b.link));
    EXPECT_EQ(CONTAINING_RECORD(RemoveHeadList(&head), Item, link)->value, 1);
    EXPECT_EQ(CONTAINING_RECORD(RemoveTailList(&head), Item, link)->value, 3);
    EXPECT_TRUE(IsListEmpty(&head));
}

void RemoveAfterStrayWrite() {
    LIST_ENTRY head;
    InitializeListHead(&head);
    Item a{1, {nullptr, nullptr}};
    Item b{2, {nullptr, nullptr}};
    InsertTailList(&head, &a.link);
    InsertTailList(&head, &b.link);
    // b still points back at a, but a no longer points at b.
    a.link.Flink = &a.link;  // a stray write into the entry
    RemoveEntryList(&b.link);
}

TEST(ListDeathTest, CorruptedLinkStopsTheSystem) {
    EXPECT_DEATH(RemoveAfterStrayWrite(), "corrupted list entry");
}

}  // namespace
