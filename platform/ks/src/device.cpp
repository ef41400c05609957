/*
 * Implements the device object: its lock, its count of open filters and the mapping from
 * driver-visible structures back to it. Construction enters the embedded KSDEVICE in the
 * directory, which is how the exported Ks calls get from a public pointer to the object. Misuse of
 * the lock or of an object pointer stops the system instead of returning an error.
 */
#include "platform/ks/src/device.h"

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/src/scheduler.h"
#include "platform/ks/src/factory.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/pin.h"

namespace plat::ks::rt {

std::mutex& TreeLock() {
    // Allocated once and never destroyed, so the lock stays usable while other static objects are
    // torn down at exit.
    static auto* lock = new std::mutex;
    return *lock;
}

Device::Device(Driver* owner, PDEVICE_OBJECT fdo, PDEVICE_OBJECT pdo, PDEVICE_OBJECT next)
    : Object(Kind::Device), driver(owner) {
    ks.Bag = bag.Handle();
    ks.FunctionalDeviceObject = fdo;
    ks.PhysicalDeviceObject = pdo;
    ks.NextDeviceObject = next;
    ks.Started = FALSE;
    ks.SystemPowerState = PowerSystemWorking;
    ks.DevicePowerState = PowerDeviceD0;
    KeInitializeMutex(&lock_, 0);
    // Starts signalled to match a count of zero open filters, so a wait before the first open
    // returns at once.
    KeInitializeEvent(&noFilters_, NotificationEvent, TRUE);
    directory::Add(&ks, this);
}

Device::~Device() {
    // Runs before the members are destroyed, so the KSDEVICE can no longer be looked up by the
    // time the bag frees its items.
    directory::Remove(&ks);
}

Device* Device::FromFdo(PDEVICE_OBJECT fdo) {
    if (fdo == nullptr || fdo->DeviceExtension == nullptr)
        return nullptr;
    // The extension must begin with the header pointer, whose value is the key searched for in the
    // directory.
    auto* header = *static_cast<KSDEVICE_HEADER*>(fdo->DeviceExtension);
    return static_cast<Device*>(directory::Find(header, Kind::Device));
}

void Device::Acquire() {
    plat::CheckIrqlAtMost(APC_LEVEL, "KsAcquireDevice");
    // A kernel mutex can be taken again by its owner, so without this check a nested acquire would
    // succeed and the first release would clear owner_ while the mutex was still held.
    if (HeldByCaller()) {
        plat::BugCheck(PLATFORM_MISUSE,
                       "KsAcquireDevice: the device lock is already held by this thread");
    }
    KeWaitForSingleObject(&lock_, Executive, KernelMode, FALSE, nullptr);
    owner_.store(&plat::detail::CurrentThread(), std::memory_order_relaxed);
}

void Device::Release() {
    if (!HeldByCaller()) {
        plat::BugCheck(PLATFORM_MISUSE,
                       "KsReleaseDevice: the device lock is not held by this thread");
    }
    // Cleared while the mutex is still held; done afterwards, it could wipe out the next holder's
    // entry.
    owner_.store(nullptr, std::memory_order_relaxed);
    KeReleaseMutex(&lock_, FALSE);
}

bool Device::HeldByCaller() {
    // Relaxed order is enough because a thread's own record can be here only if that thread stored
    // it.
    return owner_.load(std::memory_order_relaxed) == &plat::detail::CurrentThread();
}

void Device::FilterOpened() {
    std::lock_guard lock(filtersLock_);
    // Count and event change under one lock so that they cannot disagree: after two opens and one
    // close the count is 1 and the event stays reset.
    if (openFilters_++ == 0)
        KeResetEvent(&noFilters_);
}

void Device::FilterClosed() {
    std::lock_guard lock(filtersLock_);
    if (--openFilters_ == 0)
        KeSetEvent(&noFilters_, 0, FALSE);
}

void Device::WaitUntilNoFilters() {
    // This does not prevent a later open; the caller has to keep new ones out.
    KeWaitForSingleObject(&noFilters_, Executive, KernelMode, FALSE, nullptr);
}

}  // namespace plat::ks::rt

using plat::ks::rt::Device;
using plat::ks::rt::Kind;

void KsAcquireDevice(KSDEVICE* Device) {
    // The parameter hides the class name, but lookup before "::" considers no variables, so this
    // still calls the class's static method.
    Device::Of(Device)->Acquire();
}

void KsReleaseDevice(KSDEVICE* Device) {
    Device::Of(Device)->Release();
}

KSDEVICE* KsGetDevice(PVOID Object) {
    plat::ks::rt::Object* o = plat::ks::rt::directory::FindAny(Object);
    if (o == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "KsGetDevice: not a kernel-streaming object");
    switch (o->GetKind()) {
        case Kind::Device:
            return &static_cast<Device*>(o)->ks;
        case Kind::Factory:
            return &static_cast<plat::ks::rt::Factory*>(o)->device->ks;
        case Kind::Filter:
            return &static_cast<plat::ks::rt::Filter*>(o)->factory->device->ks;
        case Kind::Pin:
            return &static_cast<plat::ks::rt::Pin*>(o)->filter->factory->device->ks;
        // A clock has no path to a device here and ends in the bugcheck below.
        case Kind::Clock:
            break;
    }
    plat::BugCheck(PLATFORM_MISUSE, "KsGetDevice: not a kernel-streaming object");
}

void KsDeviceRegisterAdapterObject(KSDEVICE* Device, PDMA_ADAPTER AdapterObject,
                                   ULONG MaxMappingByteCount, ULONG MappingTableStride) {
    if (MappingTableStride != sizeof(KSMAPPING)) {
        plat::BugCheck(PLATFORM_MISUSE,
                       "KsDeviceRegisterAdapterObject: mapping table stride must be 16");
    }
    auto* device = Device::Of(Device);
    device->adapter = AdapterObject;
    device->maxMappingBytes = MaxMappingByteCount;
}
