/*
 * Keeps a mutex-guarded list of items that are freed along with their owner, and exposes it
 * through the Ks object-bag calls, which first turn the handle back into a bag. An entry leaves
 * the list under the lock but is freed after the lock is dropped, so a free callback may call into
 * the same bag without deadlocking. Items are matched by address alone.
 */
#include "platform/ks/src/bag.h"

#include <cstring>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ks.h"

namespace plat::ks::rt {

Bag::~Bag() {
    Empty();
    magic_ = 0;
}

Bag* Bag::FromHandle(KSOBJECT_BAG handle) {
    auto* bag = static_cast<Bag*>(handle);
    if (bag == nullptr || bag->magic_ != kMagic) {
        plat::BugCheck(PLATFORM_MISUSE, "not an object bag", reinterpret_cast<ULONG_PTR>(handle));
    }
    return bag;
}

NTSTATUS Bag::Add(PVOID item, PFNKSFREE free) {
    if (item == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::lock_guard lock(lock_);
    // Adding an address again raises its count and keeps the first free callback; the new one is
    // ignored.
    for (Item& i : items_) {
        if (i.item == item) {
            ++i.references;
            return STATUS_SUCCESS;
        }
    }
    items_.push_back(Item{item, free, 1});
    return STATUS_SUCCESS;
}

ULONG Bag::Remove(PVOID item, bool free) {
    Item removed{};
    {
        std::lock_guard lock(lock_);
        auto it = items_.begin();
        while (it != items_.end() && it->item != item)
            ++it;
        if (it == items_.end())
            return 0;
        // The whole entry goes, whatever its count: an item added twice leaves in one call, which
        // returns 2.
        removed = *it;
        items_.erase(it);
    }
    if (free)
        FreeItem(removed);
    return removed.references;
}

bool Bag::Contains(PVOID item) {
    std::lock_guard lock(lock_);
    for (const Item& i : items_) {
        if (i.item == item)
            return true;
    }
    return false;
}

void Bag::Empty() {
    for (;;) {
        Item last{};
        {
            std::lock_guard lock(lock_);
            if (items_.empty())
                return;
            last = items_.back();
            items_.pop_back();
        }
        FreeItem(last);
    }
}

void Bag::FreeItem(const Item& item) {
    if (item.free != nullptr) {
        item.free(item.item);
    } else {
        ExFreePool(item.item);
    }
}

}  // namespace plat::ks::rt

using plat::ks::rt::Bag;

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free) {
    return Bag::FromHandle(ObjectBag)->Add(Item, Free);
}

ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free) {
    return Bag::FromHandle(ObjectBag)->Remove(Item, Free != FALSE);
}

NTSTATUS _KsEdit(KSOBJECT_BAG ObjectBag, PVOID* PointerToPointerToItem, ULONG NewSize,
                 ULONG OldSize, ULONG Tag) {
    Bag* bag = Bag::FromHandle(ObjectBag);
    if (PointerToPointerToItem == nullptr || NewSize == 0)
        return STATUS_INVALID_PARAMETER;
    PVOID old = *PointerToPointerToItem;
    PVOID copy = ExAllocatePoolWithTag(NonPagedPoolNx, NewSize, Tag);
    if (copy == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // With OldSize 16 and NewSize 24, 16 bytes are copied and the last 8 are left for the caller
    // to fill.
    if (old != nullptr)
        std::memcpy(copy, old, OldSize < NewSize ? OldSize : NewSize);
    // The copy joins the bag before the caller's pointer changes, so a failure leaves that pointer
    // and the old item as they were.
    NTSTATUS status = bag->Add(copy, nullptr);
    if (!NT_SUCCESS(status)) {
        ExFreePool(copy);
        return status;
    }
    *PointerToPointerToItem = copy;
    // An old item that is not in this bag, such as static data, is replaced but not freed.
    if (old != nullptr && bag->Contains(old))
        bag->Remove(old, true);
    return STATUS_SUCCESS;
}
