// The driver entry, the device descriptor and its dispatch table. The dispatch entries forward to
// the CaptureDevice kept in the kernel-streaming device's context.
#include "driver/core/device/driver_entry.h"

#include "driver/core/device/capture_device.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/ustring.h"

namespace {

CaptureDevice* DeviceOf(KSDEVICE* device) {
    return device != nullptr ? static_cast<CaptureDevice*>(device->Context) : nullptr;
}

// The bag's free callback: the device object goes when kernel streaming empties the bag.
void BagFree(PVOID object) {
    auto* device = static_cast<CaptureDevice*>(object);
    device->ReleaseChannels();
    PoolDelete(device, kDriverPoolTag);
}

NTSTATUS AddDevice(KSDEVICE* device) {
    auto* object = new (NonPagedPoolNx, kDriverPoolTag) CaptureDevice(device);
    if (object == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = object->Initialize();
    if (NT_SUCCESS(status)) {
        KsAcquireDevice(device);
        status = KsAddItemToObjectBag(device->Bag, object, &BagFree);
        KsReleaseDevice(device);
    }
    if (!NT_SUCCESS(status)) {
        PoolDelete(object, kDriverPoolTag);
        return status;
    }
    device->Context = object;
    return status;
}

NTSTATUS StartDevice(KSDEVICE* device, PIRP irp, PCM_RESOURCE_LIST translated,
                     PCM_RESOURCE_LIST raw) {
    CaptureDevice* object = DeviceOf(device);
    return object != nullptr ? object->Start(irp, translated, raw) : STATUS_INVALID_DEVICE_STATE;
}

void StopDevice(KSDEVICE* device, PIRP irp) {
    if (CaptureDevice* object = DeviceOf(device))
        object->Stop(irp);
}

void SetDevicePower(KSDEVICE* device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
    if (CaptureDevice* object = DeviceOf(device))
        object->SetPower(irp, to, from);
}

const KSDEVICE_DISPATCH kDeviceDispatch = {
    &AddDevice,       // Add
    &StartDevice,     // Start
    nullptr,          // PostStart
    nullptr,          // QueryStop
    nullptr,          // CancelStop
    &StopDevice,      // Stop
    nullptr,          // QueryRemove
    nullptr,          // CancelRemove
    nullptr,          // Remove
    nullptr,          // QueryCapabilities
    nullptr,          // SurpriseRemoval
    nullptr,          // QueryPower
    &SetDevicePower,  // SetPower
};

// Filters are not static: each start builds its own descriptors.
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch, 0, nullptr};

}  // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    // Keep room for the terminator: a longer path is cut, never left unterminated.
    UNICODE_STRING copy;
    copy.Buffer = DriverRegistryPath;
    copy.Length = 0;
    copy.MaximumLength = static_cast<USHORT>((kRegistryPathCharacters - 1) * sizeof(WCHAR));
    RtlCopyUnicodeString(&copy, registryPath);
    DriverRegistryPath[copy.Length / sizeof(WCHAR)] = u'\0';
    return KsInitializeDriver(driverObject, registryPath, &kDeviceDescriptor);
}
