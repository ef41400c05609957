/*
 * Maps numeric ids to live driver and device objects and runs each Plug and Play step on them
 * under rt::PnpGuard. A driver or device gets its id only after the driver's own routine has
 * succeeded, and later calls look the object up again, answering STATUS_INVALID_PARAMETER for an
 * unknown id. The id tables have a mutex of their own, taken inside the guard and released before
 * the runtime or a driver is called.
 */
#include "platform/ks/host/pnp.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/ks/src/device.h"
#include "platform/ks/src/driver.h"

namespace plat::ks::host {
namespace {

using rt::Device;
using rt::Driver;

// The mutex covers the counter and both maps, not the objects that the maps point to.
struct Ids {
    std::mutex lock;
    // NewId adds 8 before returning, so the first id is 0x70008. Drivers and devices share the
    // counter, which keeps a driver id from matching a device.
    uint64_t next = 0x70000;
    std::unordered_map<uint64_t, Driver*> drivers;
    std::unordered_map<uint64_t, Device*> devices;
};

Ids& I() {
    // Allocated once and not deleted, so the tables stay usable while other statics are destroyed
    // at exit.
    static auto* ids = new Ids;
    return *ids;
}

// The member pointer picks the table. The result outlives the lock, so callers that work on the
// object hold PnpGuard across both lookup and use.
template <typename T>
T* Find(std::unordered_map<uint64_t, T*> Ids::*map, uint64_t id) {
    Ids& ids = I();
    std::lock_guard lock(ids.lock);
    auto it = (ids.*map).find(id);
    return it == (ids.*map).end() ? nullptr : it->second;
}

Driver* DriverById(DriverId id) {
    return Find(&Ids::drivers, id);
}
Device* DeviceById(DeviceId id) {
    return Find(&Ids::devices, id);
}

// Takes the mutex itself, and std::mutex is not recursive: call it before locking the tables, as
// LoadDriver and AddDevice do.
uint64_t NewId() {
    Ids& ids = I();
    std::lock_guard lock(ids.lock);
    ids.next += 8;
    return ids.next;
}

}  // namespace

NTSTATUS LoadDriver(PDRIVER_INITIALIZE entry, std::u16string_view serviceName, DriverId* id) {
    *id = 0;
    if (entry == nullptr || serviceName.empty())
        return STATUS_INVALID_PARAMETER;
    rt::PnpGuard pnp;
    auto* driver = new Driver(std::u16string(serviceName));
    UNICODE_STRING path;
    path.Buffer = driver->registryPath.data();
    // UNICODE_STRING lengths count bytes, not characters: 10 characters give 20.
    path.Length = static_cast<USHORT>(driver->registryPath.size() * sizeof(WCHAR));
    path.MaximumLength = path.Length;
    NTSTATUS status = entry(&driver->object, &path);
    if (!NT_SUCCESS(status)) {
        delete driver;
        return status;
    }
    *id = NewId();
    Ids& ids = I();
    std::lock_guard lock(ids.lock);
    ids.drivers[*id] = driver;
    return STATUS_SUCCESS;
}

NTSTATUS UnloadDriver(DriverId id) {
    rt::PnpGuard pnp;
    Driver* driver = DriverById(id);
    if (driver == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (!driver->devices.empty())
        return STATUS_DEVICE_BUSY;
    if (driver->object.DriverUnload != nullptr)
        driver->object.DriverUnload(&driver->object);
    {
        Ids& ids = I();
        std::lock_guard lock(ids.lock);
        // Erased before the delete, so no lookup can return a freed driver.
        ids.drivers.erase(id);
    }
    delete driver;
    return STATUS_SUCCESS;
}

NTSTATUS AddDevice(DriverId driverId, PDEVICE_OBJECT pdo, DeviceId* id) {
    *id = 0;
    rt::PnpGuard pnp;
    Driver* driver = DriverById(driverId);
    if (driver == nullptr || pdo == nullptr)
        return STATUS_INVALID_PARAMETER;
    PDRIVER_ADD_DEVICE add = driver->extension.AddDevice;
    if (add == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;
    // Success must mean exactly one new device: with 2 before, there must be 3 after, and back()
    // is then the one just added.
    const size_t before = driver->devices.size();
    NTSTATUS status = add(&driver->object, pdo);
    if (!NT_SUCCESS(status))
        return status;
    if (driver->devices.size() != before + 1)
        return STATUS_INVALID_DEVICE_REQUEST;
    *id = NewId();
    Ids& ids = I();
    std::lock_guard lock(ids.lock);
    ids.devices[*id] = driver->devices.back();
    return STATUS_SUCCESS;
}

NTSTATUS StartDevice(DeviceId id, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw) {
    rt::PnpGuard pnp;
    Device* device = DeviceById(id);
    if (device == nullptr)
        return STATUS_INVALID_PARAMETER;
    return rt::StartDevice(device, translated, raw);
}

NTSTATUS StopDevice(DeviceId id) {
    rt::PnpGuard pnp;
    Device* device = DeviceById(id);
    if (device == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (!device->ks.Started)
        return STATUS_INVALID_DEVICE_STATE;
    rt::StopDevice(device);
    return STATUS_SUCCESS;
}

NTSTATUS RemoveDevice(DeviceId id) {
    rt::PnpGuard pnp;
    Device* device = DeviceById(id);
    if (device == nullptr)
        return STATUS_INVALID_PARAMETER;
    {
        Ids& ids = I();
        std::lock_guard lock(ids.lock);
        // The id goes first, so lookups already fail while the runtime tears the device down.
        ids.devices.erase(id);
    }
    rt::RemoveDevice(device);
    return STATUS_SUCCESS;
}

NTSTATUS SetDevicePower(DeviceId id, DEVICE_POWER_STATE state) {
    rt::PnpGuard pnp;
    Device* device = DeviceById(id);
    if (device == nullptr)
        return STATUS_INVALID_PARAMETER;
    return rt::SetDevicePower(device, state);
}

// The pointer leads into the Device itself; do not keep it past RemoveDevice.
KSDEVICE* DeviceOf(DeviceId id) {
    Device* device = DeviceById(id);
    return device != nullptr ? &device->ks : nullptr;
}

}  // namespace plat::ks::host
