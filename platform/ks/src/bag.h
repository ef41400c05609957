// Object bags: items freed together when their owner goes away.
#pragma once

#include <mutex>
#include <vector>

#include "platform/ks/descriptors.h"

namespace plat::ks::rt {

class Bag {
  public:
    Bag() = default;
    ~Bag();
    Bag(const Bag&) = delete;
    Bag& operator=(const Bag&) = delete;

    KSOBJECT_BAG Handle() { return this; }
    // The bag behind a driver's handle; stops the system when it is not one.
    static Bag* FromHandle(KSOBJECT_BAG handle);

    NTSTATUS Add(PVOID item, PFNKSFREE free);
    // Returns the references the item had; frees it when asked.
    ULONG Remove(PVOID item, bool free);
    bool Contains(PVOID item);
    // Frees every item, newest first. Items added by free callbacks are freed as well.
    void Empty();

  private:
    struct Item {
        PVOID item;
        PFNKSFREE free;
        ULONG references;
    };
    static void FreeItem(const Item& item);

    static constexpr ULONG kMagic = 0x4B534247;  // "GBSK"
    ULONG magic_ = kMagic;
    std::mutex lock_;
    std::vector<Item> items_;
};

}  // namespace plat::ks::rt
