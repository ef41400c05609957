// The Plug and Play manager as tests and tools drive it: load a minidriver, add its device for
// a physical device object, start it with resource lists, stop it, set its power state, remove
// it. Calls for one system are serialised; each returns when the driver's dispatch has run.
//
// Fault points (platform/kernel/host/faults.h): "ks.device" fails adding a device, "ks.factory"
// a filter factory's creation, "ks.filter" opening a filter and "ks.pin" creating a pin, each
// with STATUS_INSUFFICIENT_RESOURCES.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/kernel/io.h"
#include "platform/ks/ks.h"

namespace plat::ks::host {

using DriverId = uint64_t;  // 0 is never an id
using DeviceId = uint64_t;

// Creates the driver object and calls the entry point with the service's registry path
// ("\Registry\Machine\System\CurrentControlSet\Services\<serviceName>").
NTSTATUS LoadDriver(PDRIVER_INITIALIZE entry, std::u16string_view serviceName, DriverId* driver);
// Calls the driver's unload routine; STATUS_DEVICE_BUSY while it still has devices.
NTSTATUS UnloadDriver(DriverId driver);

// Calls the driver's add-device routine for the physical device object.
NTSTATUS AddDevice(DriverId driver, PDEVICE_OBJECT pdo, DeviceId* device);
NTSTATUS StartDevice(DeviceId device, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw);
// Closes every client handle of the device, then stops it.
NTSTATUS StopDevice(DeviceId device);
// Stops the device when it runs, then removes it: the device's bag is emptied and its
// functional device object deleted.
NTSTATUS RemoveDevice(DeviceId device);
NTSTATUS SetDevicePower(DeviceId device, DEVICE_POWER_STATE state);

// The device's KSDEVICE (for tests); null for an unknown id.
KSDEVICE* DeviceOf(DeviceId device);

}  // namespace plat::ks::host
