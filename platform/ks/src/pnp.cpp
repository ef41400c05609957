// Plug and Play and power operations on kernel-streaming devices.
#include <algorithm>

#include "platform/kernel/host/faults.h"
#include "platform/ks/src/device.h"
#include "platform/ks/src/device_interfaces.h"
#include "platform/ks/src/driver.h"
#include "platform/ks/src/factory.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/pin.h"
#include "platform/ks/src/request.h"
#include "platform/ks/src/text.h"

namespace plat::ks::rt {
namespace {

// The mutex is made on first use and never freed, so it stays valid while other static objects are
// destroyed at exit.
KMUTEX& PnpLock() {
    static KMUTEX* lock = [] {
        auto* m = new KMUTEX;
        KeInitializeMutex(m, 0);
        return m;
    }();
    return *lock;
}

// An entry stays from a successful AddDevice until RemoveDevice. The list is also never freed.
std::vector<Device*>& LiveDevices() {  // TreeLock
    static auto* list = new std::vector<Device*>;
    return *list;
}

// Both the descriptor and its dispatch table may be absent, so callers check the result as well as
// the entry they want to call.
const KSDEVICE_DISPATCH* DispatchOf(Device* device) {
    return device->ks.Descriptor != nullptr ? device->ks.Descriptor->Dispatch : nullptr;
}

// Closes every client handle of the device's filters and pins and waits until the last filter
// has closed (clients in the middle of a request finish it first).
void CloseClients(Device* device) {
    // TreeLock is held only to collect the filters; the references keep them alive while they are
    // closed without it.
    std::vector<Filter*> filters;
    {
        std::lock_guard lock(TreeLock());
        for (Factory* factory : device->allFactories) {
            for (Filter* filter : factory->filters) {
                filter->Ref();
                filters.push_back(filter);
            }
        }
    }
    for (Filter* filter : filters) {
        {
            FilterControl control(filter);  // no pin is created after this
            filter->closing = true;
        }
        handles::RemoveAllFor(filter);
        // With closing set under filter control, this list is complete: no pin can join the filter
        // after it is taken.
        std::vector<Pin*> pins;
        {
            std::lock_guard lock(TreeLock());
            for (const auto& list : filter->pins) {
                for (Pin* pin : list) {
                    pin->Ref();
                    pins.push_back(pin);
                }
            }
        }
        for (Pin* pin : pins) {
            // The flag is set before the handles go and the queue shuts down, so code that runs
            // because of either already sees a closing pin.
            pin->closing = true;
            handles::RemoveAllFor(pin);
            pin->queue.Shutdown();
            pin->Unref();
        }
        filter->Unref();
    }
    // The wait comes after the references taken above are dropped; one still held here could keep
    // a filter from closing.
    device->WaitUntilNoFilters();
}

// Returns a copy of the list with a reference on each factory, so callers can run driver callbacks
// without TreeLock. Each call needs a matching ReleaseAll.
std::vector<Factory*> ActiveFactories(Device* device) {
    std::lock_guard lock(TreeLock());
    std::vector<Factory*> list = device->factories;
    for (Factory* f : list)
        f->Ref();
    return list;
}

void ReleaseAll(const std::vector<Factory*>& list) {
    for (Factory* f : list)
        f->Unref();
}

// Factories of the device descriptor's own filters, made at every start.
NTSTATUS CreateStaticFactories(Device* device) {
    const KSDEVICE_DESCRIPTOR* d = device->ks.Descriptor;
    // A device without a descriptor has no static filters and succeeds. The first failure ends the
    // loop and leaves the earlier factories in place; StartDevice then removes them through
    // FreeCreateItems, which finds them by KSCREATE_ITEM_FREEONSTOP.
    for (ULONG i = 0; d != nullptr && i < d->FilterDescriptorsCount; ++i) {
        const KSFILTER_DESCRIPTOR* filter = d->FilterDescriptors[i];
        const std::u16string reference = filter != nullptr && filter->ReferenceGuid != nullptr
                                             ? GuidText(*filter->ReferenceGuid)
                                             : u"";
        NTSTATUS status =
            KsCreateFilterFactory(device->ks.FunctionalDeviceObject, filter, reference.c_str(),
                                  nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, nullptr);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

// With onlyFreeOnStop, factories lacking the flag survive and merely have their interfaces turned
// off, so that the next StartDevice can turn them on again. Without it, as on removal, every
// factory in the list loses its create item.
void FreeCreateItems(Device* device, bool onlyFreeOnStop) {
    const auto factories = ActiveFactories(device);
    for (Factory* f : factories) {
        if (!onlyFreeOnStop || (f->createItemFlags & KSCREATE_ITEM_FREEONSTOP) != 0) {
            f->FreeCreateItem();
        } else {
            f->SetInterfacesState(false);
        }
    }
    ReleaseAll(factories);
}

// Calls the sleep or wake callbacks of every factory and pin that has them.
void NotifyPower(Device* device, DEVICE_POWER_STATE state, bool sleep) {
    const auto factories = ActiveFactories(device);
    for (Factory* f : factories) {
        PFNKSFILTERFACTORYPOWER callback = sleep ? f->sleep : f->wake;
        if (callback != nullptr)
            callback(&f->ks, state);
    }
    ReleaseAll(factories);
    // Factories are told before pins, for sleep and wake alike. The pins are collected under
    // TreeLock but called without it, as their callbacks run under filter control instead.
    std::vector<Pin*> pins;
    {
        std::lock_guard lock(TreeLock());
        for (Factory* factory : device->allFactories) {
            for (Filter* filter : factory->filters) {
                for (const auto& list : filter->pins) {
                    for (Pin* pin : list) {
                        pin->Ref();
                        pins.push_back(pin);
                    }
                }
            }
        }
    }
    for (Pin* pin : pins) {
        {
            FilterControl control(pin->filter);
            PFNKSPINPOWER callback = sleep ? pin->powerSleep : pin->powerWake;
            if (callback != nullptr)
                callback(&pin->ks, state);
        }
        // Comes after the inner scope has given up filter control: the pin holds a reference on
        // its filter, and this Unref may be the pin's last.
        pin->Unref();
    }
}

}  // namespace

// Waits without a timeout, so Plug and Play operations under a guard run one at a time. The mutex
// belongs to the thread, so the guard must be destroyed on the thread that made it.
PnpGuard::PnpGuard() {
    KeWaitForSingleObject(&PnpLock(), Executive, KernelMode, FALSE, nullptr);
}

PnpGuard::~PnpGuard() {
    KeReleaseMutex(&PnpLock(), FALSE);
}

// The device comes back with a reference that the caller must drop; null means that no live device
// has this physical device object.
Device* FindDevice(PDEVICE_OBJECT pdo) {
    std::lock_guard lock(TreeLock());
    for (Device* d : LiveDevices()) {
        if (d->ks.PhysicalDeviceObject == pdo) {
            d->Ref();
            return d;
        }
    }
    return nullptr;
}

NTSTATUS AddDevice(Driver* driver, PDEVICE_OBJECT pdo, Device** created) {
    *created = nullptr;
    if (pdo == nullptr)
        return STATUS_INVALID_PARAMETER;
    // Fails before anything has been created, so there is nothing to undo.
    if (plat::faults::ShouldFail("ks.device"))
        return STATUS_INSUFFICIENT_RESOURCES;
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(&driver->object, sizeof(KSDEVICE_HEADER), nullptr,
                                     FILE_DEVICE_KS, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    PDEVICE_OBJECT next = IoAttachDeviceToDeviceStack(fdo, pdo);
    if (next == nullptr) {
        IoDeleteDevice(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    // From here the header in the device extension leads to the device. The Add dispatch may need
    // it, so both it and the descriptor are set before the call.
    auto* device = new Device(driver, fdo, pdo, next);
    device->ks.Descriptor = driver->descriptor;
    *static_cast<KSDEVICE_HEADER*>(fdo->DeviceExtension) = &device->ks;
    // IoCreateDevice sets this flag, and the creator of the device object has to clear it once the
    // object is attached.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    if (dispatch != nullptr && dispatch->Add != nullptr)
        status = dispatch->Add(&device->ks);
    if (!NT_SUCCESS(status)) {
        // Undoes the steps above: the bag is emptied while the device objects still exist, and the
        // extension stops pointing to the device before its last use here.
        device->bag.Empty();
        *static_cast<KSDEVICE_HEADER*>(fdo->DeviceExtension) = nullptr;
        IoDetachDevice(next);
        IoDeleteDevice(fdo);
        device->Unref();
        return status;
    }
    // The device is listed only after Add has accepted it, so FindDevice does not return one that
    // is still being added. The reference from its creation is kept until RemoveDevice; the
    // pointer in created carries none of its own.
    driver->devices.push_back(device);
    {
        std::lock_guard lock(TreeLock());
        LiveDevices().push_back(device);
    }
    *created = device;
    return STATUS_SUCCESS;
}

NTSTATUS StartDevice(Device* device, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw) {
    Request r(IRP_MJ_PNP, IRP_MN_START_DEVICE, KSCALLER_ADMINISTRATOR);
    r.Stack()->Parameters.StartDevice.AllocatedResources = raw;
    r.Stack()->Parameters.StartDevice.AllocatedResourcesTranslated = translated;
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    // Covers the Start dispatch and the making of the static factories, and is cleared below on
    // success and failure alike.
    device->starting = true;
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch != nullptr && dispatch->Start != nullptr) {
        status = dispatch->Start(&device->ks, &r.irp, translated, raw);
    }
    // A device that is already started still has its static factories, so a repeated start must
    // not make them a second time.
    if (NT_SUCCESS(status) && !device->ks.Started)
        status = CreateStaticFactories(device);
    device->starting = false;
    if (!NT_SUCCESS(status)) {
        // A failed first start removes the factories made so far. A failed repeated start leaves
        // the running device and its factories as they were.
        if (!device->ks.Started)
            FreeCreateItems(device, true);
        return status;
    }
    // Set before the interfaces are turned on, so a client that arrives through one finds the
    // device started.
    device->ks.Started = TRUE;
    const auto factories = ActiveFactories(device);
    for (Factory* f : factories)
        f->SetInterfacesState(true);
    ReleaseAll(factories);
    if (dispatch != nullptr && dispatch->PostStart != nullptr)
        dispatch->PostStart(&device->ks);
    return STATUS_SUCCESS;
}

void StopDevice(Device* device) {
    // Clients go first, so the Stop dispatch runs when no filter is open.
    CloseClients(device);
    Request r(IRP_MJ_PNP, IRP_MN_STOP_DEVICE, KSCALLER_ADMINISTRATOR);
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    if (dispatch != nullptr && dispatch->Stop != nullptr)
        dispatch->Stop(&device->ks, &r.irp);
    device->ks.Started = FALSE;
    FreeCreateItems(device, true);
}

void RemoveDevice(Device* device) {
    // Both branches close the clients before the Remove dispatch; a device that never started, or
    // has been stopped, gets no Stop call.
    if (device->ks.Started) {
        StopDevice(device);
    } else {
        CloseClients(device);
    }
    Request r(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, KSCALLER_ADMINISTRATOR);
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    if (dispatch != nullptr && dispatch->Remove != nullptr)
        dispatch->Remove(&device->ks, &r.irp);
    FreeCreateItems(device, false);
    // The driver may still use bag items in Stop and Remove, so the bag is emptied after them but
    // before the device object is deleted.
    device->bag.Empty();
    interfaces::ForgetDevice(device->ks.PhysicalDeviceObject);
    PDEVICE_OBJECT fdo = device->ks.FunctionalDeviceObject;
    *static_cast<KSDEVICE_HEADER*>(fdo->DeviceExtension) = nullptr;
    IoDetachDevice(device->ks.NextDeviceObject);
    IoDeleteDevice(fdo);
    auto& list = device->driver->devices;
    list.erase(std::remove(list.begin(), list.end(), device), list.end());
    {
        std::lock_guard lock(TreeLock());
        auto& live = LiveDevices();
        live.erase(std::remove(live.begin(), live.end(), device), live.end());
    }
    // Drops the reference from AddDevice. A caller that got the device from FindDevice can still
    // hold it, although its device object is gone.
    device->Unref();
}

NTSTATUS SetDevicePower(Device* device, DEVICE_POWER_STATE state) {
    if (state < PowerDeviceD0 || state > PowerDeviceD3)
        return STATUS_INVALID_PARAMETER;
    const DEVICE_POWER_STATE from = device->ks.DevicePowerState;
    if (state == from)
        return STATUS_SUCCESS;
    Request r(IRP_MJ_POWER, IRP_MN_SET_POWER, KSCALLER_ADMINISTRATOR);
    const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
    // Deeper sleep has the larger value. D0 to D2 is a sleep, so the callbacks run before
    // SetPower, while the device still has power; D3 to D1 is a wake, so they run after it.
    const bool sleeping = state > from;
    if (sleeping)
        NotifyPower(device, state, true);
    if (dispatch != nullptr && dispatch->SetPower != nullptr) {
        dispatch->SetPower(&device->ks, &r.irp, state, from);
    }
    device->ks.DevicePowerState = state;
    if (!sleeping)
        NotifyPower(device, state, false);
    return STATUS_SUCCESS;
}

}  // namespace plat::ks::rt
