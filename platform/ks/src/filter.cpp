/*
 * Opens filter instances, guards them with a control mutex and tears them down when the last
 * reference goes. OpenFilter builds the filter, runs the driver's Create dispatch and, if that
 * succeeds, links the filter to its factory; OnLastUnref undoes this. The created_ flag ties the
 * two together, so that unlinking, Close and FilterClosed apply just to filters whose Create
 * succeeded. A filter keeps its factory referenced until its own teardown ends.
 */
#include "platform/ks/src/filter.h"

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/faults.h"
#include "platform/ks/src/device.h"
#include "platform/ks/src/factory.h"
#include "platform/ks/src/pin.h"
#include "platform/ks/src/request.h"

namespace plat::ks::rt {

Filter::Filter(Factory* parent) : Object(Kind::Filter), factory(parent) {
    factory->Ref();
    ks.Descriptor = factory->ks.FilterDescriptor;
    ks.Bag = bag.Handle();
    // One list per pin factory, sized up front so that a pin id can index it directly.
    pins.resize(ks.Descriptor->PinDescriptorsCount);
    KeInitializeMutex(&control_, 0);
    directory::Add(&ks, this);
}

Filter::~Filter() = default;

ULONG Filter::PinInstances(ULONG id) {
    std::lock_guard lock(TreeLock());
    return id < pins.size() ? static_cast<ULONG>(pins[id].size()) : 0;
}

void Filter::AcquireControl() {
    KeWaitForSingleObject(&control_, Executive, KernelMode, FALSE, nullptr);
}

void Filter::ReleaseControl() {
    KeReleaseMutex(&control_, FALSE);
}

void Filter::OnLastUnref() {
    // Read now, because the factory may be gone after the Unref below while FilterClosed still
    // needs the device.
    Device* device = factory->device;
    if (created_) {
        // Unlinked under the device lock, so that a walk of the filters under that lock never
        // meets a filter whose context is being destroyed.
        device->Acquire();
        {
            std::lock_guard lock(TreeLock());
            auto& siblings = factory->filters;
            for (auto it = siblings.begin(); it != siblings.end(); ++it) {
                if (*it == this) {
                    siblings.erase(it);
                    break;
                }
            }
        }
        device->Release();
        const KSFILTER_DISPATCH* dispatch = ks.Descriptor->Dispatch;
        if (dispatch != nullptr && dispatch->Close != nullptr) {
            Request r(IRP_MJ_CLOSE, 0, caller_);
            r.filter = this;
            dispatch->Close(&ks, &r.irp);
        }
    }
    // Emptied after Close, so the driver's Close can still use what the bag holds.
    bag.Empty();
    directory::Remove(&ks);
    factory->Unref();
    if (created_)
        device->FilterClosed();
}

NTSTATUS OpenFilter(Factory* factory, KSCALLER caller, Filter** opened) {
    *opened = nullptr;
    {
        std::lock_guard lock(TreeLock());
        // The create item may have been freed since the caller looked it up: a reference keeps the
        // factory alive, not active.
        if (!factory->active)
            return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    Device* device = factory->device;
    if (!device->ks.Started)
        return STATUS_DEVICE_NOT_READY;
    if (plat::faults::ShouldFail("ks.filter"))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* filter = new Filter(factory);
    filter->caller_ = caller;
    NTSTATUS status = STATUS_SUCCESS;
    const KSFILTER_DISPATCH* dispatch = filter->ks.Descriptor->Dispatch;
    if (dispatch != nullptr && dispatch->Create != nullptr) {
        Request r(IRP_MJ_CREATE, 0, caller);
        r.filter = filter;
        status = dispatch->Create(&filter->ks, &r.irp);
    }
    if (!NT_SUCCESS(status)) {
        filter->Unref();  // not created: no close, the bag is emptied
        return status;
    }
    // From here on the last Unref runs Close and FilterClosed, which balances the FilterOpened
    // below.
    filter->created_ = true;
    device->FilterOpened();
    {
        std::lock_guard lock(TreeLock());
        factory->filters.push_back(filter);
    }
    *opened = filter;
    return STATUS_SUCCESS;
}

}  // namespace plat::ks::rt

using plat::ks::rt::Filter;

KSFILTERFACTORY* KsFilterGetParentFilterFactory(KSFILTER* Filter) {
    return &Filter::Of(Filter)->factory->ks;
}

void KsFilterAcquireControl(KSFILTER* Filter) {
    Filter::Of(Filter)->AcquireControl();
}

void KsFilterReleaseControl(KSFILTER* Filter) {
    Filter::Of(Filter)->ReleaseControl();
}

ULONG KsFilterGetChildPinCount(KSFILTER* Filter, ULONG PinId) {
    return Filter::Of(Filter)->PinInstances(PinId);
}

KSPIN* KsFilterGetFirstChildPin(KSFILTER* Filter, ULONG PinId) {
    auto* filter = Filter::Of(Filter);
    std::lock_guard lock(plat::ks::rt::TreeLock());
    // An id out of range gives null, just like an id without pins.
    if (PinId >= filter->pins.size() || filter->pins[PinId].empty())
        return nullptr;
    return &filter->pins[PinId].front()->ks;
}
