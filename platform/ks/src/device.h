// The runtime's device: a KSDEVICE on a functional device object, with its bag, its lock, its
// filter factories and its DMA adapter.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/ks/ks.h"
#include "platform/ks/src/bag.h"
#include "platform/ks/src/object.h"

namespace plat::ks::rt {

class Driver;
class Factory;

// Guards every parent-to-child list (device factories, factory filters, filter pins). Held only
// for list changes and walks, never across a call into a driver.
std::mutex& TreeLock();

class Device final : public Object {
  public:
    Device(Driver* driver, PDEVICE_OBJECT fdo, PDEVICE_OBJECT pdo, PDEVICE_OBJECT next);
    ~Device() override;

    static Device* Of(const KSDEVICE* device) {
        return ExpectAs<Device>(device, Kind::Device, "not a KSDEVICE of this runtime");
    }
    // The device of a functional device object (through the header in its extension).
    static Device* FromFdo(PDEVICE_OBJECT fdo);

    void Acquire();
    void Release();
    bool HeldByCaller();

    // Open filter instances, so that stop and removal can wait for the last one to close.
    void FilterOpened();
    void FilterClosed();
    void WaitUntilNoFilters();

    KSDEVICE ks{};
    Bag bag;
    Driver* driver;
    std::vector<Factory*> factories;     // live create items, each holding a reference; TreeLock
    std::vector<Factory*> allFactories;  // every factory not yet destroyed; TreeLock

    bool starting = false;  // inside the Start dispatch: new factories enable their interfaces
    PDMA_ADAPTER adapter = nullptr;
    ULONG maxMappingBytes = 0;

  private:
    KMUTEX lock_;
    std::mutex filtersLock_;
    int openFilters_ = 0;
    KEVENT noFilters_;                         // signalled while no filter is open
    std::atomic<const void*> owner_{nullptr};  // the thread record of the holder
};

// Serialises Plug and Play operations with each other and with filter opens.
class PnpGuard {
  public:
    PnpGuard();
    ~PnpGuard();
    PnpGuard(const PnpGuard&) = delete;
    PnpGuard& operator=(const PnpGuard&) = delete;
};

// The live device on a physical device object, with a reference; null when there is none.
Device* FindDevice(PDEVICE_OBJECT pdo);

// Plug and Play operations (the caller holds a PnpGuard).
NTSTATUS AddDevice(Driver* driver, PDEVICE_OBJECT pdo, Device** device);
NTSTATUS StartDevice(Device* device, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw);
void StopDevice(Device* device);
void RemoveDevice(Device* device);
NTSTATUS SetDevicePower(Device* device, DEVICE_POWER_STATE state);

}  // namespace plat::ks::rt
