/*
 * Ties driver objects to the runtime's driver records and installs the entry points through which
 * requests and new devices arrive. A Driver enters itself in a global table when constructed;
 * KsInitializeDriver finds it there, stores the descriptor and fills the dispatch table. Plug and
 * Play, power and system-control requests are then passed down the device stack, and the rest are
 * refused by default.
 */
#include "platform/ks/src/driver.h"

#include <mutex>
#include <unordered_map>

#include "platform/ks/src/device.h"

namespace plat::ks::rt {
namespace {

struct Drivers {
    std::mutex lock;
    std::unordered_map<PDRIVER_OBJECT, Driver*> byObject;
};

// Never destroyed, so a Driver that is torn down late can still take the lock and remove itself.
Drivers& D() {
    static auto* d = new Drivers;
    return *d;
}

// Requests that reach the functional device object and are not the runtime's own go down the
// stack, so that configuration-space reads sent to the top of the stack reach the bus driver.
NTSTATUS ForwardDown(PDEVICE_OBJECT deviceObject, PIRP irp) {
    Device* device = Device::FromFdo(deviceObject);
    if (device == nullptr || device->ks.NextDeviceObject == nullptr) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        // The status is repeated as a constant because the request may be gone once it has been
        // completed.
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // The lower driver reuses this stack location, so no completion routine may be set here, and
    // the request must not be touched after the call.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(device->ks.NextDeviceObject, irp);
}

NTSTATUS RefuseRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS AddDeviceEntry(PDRIVER_OBJECT object, PDEVICE_OBJECT pdo) {
    Driver* driver = Driver::Of(object);
    if (driver == nullptr)
        return STATUS_INVALID_PARAMETER;
    Device* device = nullptr;
    // AddDevice expects its caller to hold a PnpGuard, so whoever invokes this entry point must
    // already have one.
    return AddDevice(driver, pdo, &device);
}

}  // namespace

Driver::Driver(std::u16string name) : serviceName(std::move(name)) {
    object.Type = IO_TYPE_DRIVER;
    object.Size = sizeof(DRIVER_OBJECT);
    object.DriverExtension = &extension;
    extension.DriverObject = &object;
    // Built from the member because `name` has been moved from.
    registryPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + serviceName;
    Drivers& d = D();
    std::lock_guard lock(d.lock);
    // Comes last, so other threads find a fully wired object. The key is the address of the
    // embedded object, which must therefore not move.
    d.byObject[&object] = this;
}

Driver::~Driver() {
    Drivers& d = D();
    std::lock_guard lock(d.lock);
    d.byObject.erase(&object);
}

Driver* Driver::Of(PDRIVER_OBJECT object) {
    Drivers& d = D();
    std::lock_guard lock(d.lock);
    auto it = d.byObject.find(object);
    // The lock covers just the search; the caller must see to it that the driver outlives its use
    // of the pointer.
    return it == d.byObject.end() ? nullptr : it->second;
}

}  // namespace plat::ks::rt

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                            const KSDEVICE_DESCRIPTOR* Descriptor) {
    UNREFERENCED_PARAMETER(RegistryPath);
    plat::ks::rt::Driver* driver = plat::ks::rt::Driver::Of(DriverObject);
    if (driver == nullptr || Descriptor == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The pointer is kept, not a copy, so the descriptor must live as long as the driver uses it.
    driver->descriptor = Descriptor;
    // The default goes in first because the three entries below overwrite it. Handlers the driver
    // set before this call are lost; those it sets afterwards stay.
    for (auto& entry : DriverObject->MajorFunction)
        entry = plat::ks::rt::RefuseRequest;
    DriverObject->MajorFunction[IRP_MJ_PNP] = plat::ks::rt::ForwardDown;
    DriverObject->MajorFunction[IRP_MJ_POWER] = plat::ks::rt::ForwardDown;
    DriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = plat::ks::rt::ForwardDown;
    DriverObject->DriverExtension->AddDevice = plat::ks::rt::AddDeviceEntry;
    return STATUS_SUCCESS;
}
