/*
 * Turns client calls made with numeric handles and raw bytes into calls on filters, pins and
 * clocks. A client lists interfaces, opens a filter by link, creates pins on it, then sends
 * properties and frames until it closes the handles. Each call that works on an existing object
 * looks its handle up by kind and holds a reference for the duration, so a concurrent Close cannot
 * destroy the object under it.
 */
#include "platform/ks/src/client_entry.h"

#include "platform/kernel/registry.h"
#include "platform/ks/src/device.h"
#include "platform/ks/src/device_interfaces.h"
#include "platform/ks/src/factory.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/pin.h"
#include "platform/ks/src/property_dispatch.h"
#include "platform/ks/src/reference_clock.h"

namespace plat::ks::rt::entry {
namespace {

std::u16string UserForm(std::u16string link) {
    if (link.size() >= 4 && link[1] == u'?')
        link[1] = u'\\';
    return link;
}

template <typename T>
RefPtr<T> Lookup(uint64_t handle, Kind kind) {
    // The cast relies on the kind given to the lookup, so T and kind must always be named as a
    // matching pair.
    return RefPtr<T>::Adopt(static_cast<T*>(handles::Reference(handle, kind)));
}

}  // namespace

std::vector<InterfaceInfo> Interfaces(const GUID& category) {
    std::vector<InterfaceInfo> out;
    for (const auto& r : interfaces::List(category, nullptr, false)) {
        InterfaceInfo info{UserForm(r.link), r.reference, r.category, {}, {}};
        std::vector<uint8_t> name;
        if (interfaces::QueryValue(r, u"FriendlyName", REG_SZ, &name)) {
            // The value is raw little-endian UTF-16: bytes 0x41 0x00 give u'A'. The bound i + 1
            // drops an odd last byte, and the loop ends at the first null, so a value without a
            // terminator is accepted too.
            for (size_t i = 0; i + 1 < name.size(); i += 2) {
                const char16_t c = static_cast<char16_t>(name[i] | name[i + 1] << 8);
                if (c == 0)
                    break;
                info.friendlyName += c;
            }
        }
        interfaces::QueryValue(r, u"FilterData", REG_BINARY, &info.filterData);
        out.push_back(std::move(info));
    }
    return out;
}

NTSTATUS OpenFilter(std::u16string_view link, KSCALLER caller, uint64_t* handle) {
    *handle = 0;
    if (link.size() > 1024)
        return STATUS_OBJECT_NAME_INVALID;
    // Held until return, so the device cannot be removed between finding its record and opening
    // the filter. It is declared before the RefPtrs and therefore released after them.
    PnpGuard pnp;
    const auto record = interfaces::Find(link);
    // A link that is unknown, disabled or without a device gives the same status as one whose
    // factory is gone.
    if (!record || !record->enabled || record->pdo == nullptr)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    RefPtr<Device> device = RefPtr<Device>::Adopt(FindDevice(record->pdo));
    if (!device)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    RefPtr<Factory> factory =
        RefPtr<Factory>::Adopt(FindCreateItem(device.Get(), record->reference));
    if (!factory)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    Filter* filter = nullptr;
    NTSTATUS status = rt::OpenFilter(factory.Get(), caller, &filter);
    if (!NT_SUCCESS(status))
        return status;
    *handle = handles::Insert(filter);
    // Gives up the reference from the open; the one that goes with the handle keeps the filter
    // alive.
    filter->Unref();
    return STATUS_SUCCESS;
}

NTSTATUS CreatePin(uint64_t filterHandle, KSCALLER caller, const void* request, size_t length,
                   uint64_t* pin) {
    *pin = 0;
    RefPtr<Filter> filter = Lookup<Filter>(filterHandle, Kind::Filter);
    if (!filter)
        return STATUS_INVALID_HANDLE;
    // Checked before the cast below, which would turn a length of 0x100000010 into 16.
    if (length > 0xFFFFFFFFu)
        return STATUS_INVALID_PARAMETER;
    return rt::CreatePin(filter.Get(), caller, request, static_cast<ULONG>(length), pin);
}

NTSTATUS Close(uint64_t handle) {
    Object* o = handles::Remove(handle);
    if (o == nullptr)
        return STATUS_INVALID_HANDLE;
    // Calls in progress on other threads hold their own references, so the pin may outlive this
    // Unref. The queue is therefore shut down here and not left to the pin's destruction.
    if (o->GetKind() == Kind::Pin)
        static_cast<Pin*>(o)->queue.Shutdown();
    o->Unref();
    return STATUS_SUCCESS;
}

NTSTATUS Property(uint64_t handle, KSCALLER caller, const void* property, size_t propertyLength,
                  void* data, size_t dataLength, ULONG* returned) {
    *returned = 0;
    if (propertyLength > kMaxPropertyBytes || dataLength > kMaxDataBytes)
        return STATUS_INVALID_PARAMETER;
    // The handle does not say what it names, so it is tried as a pin first and then as a filter. A
    // filter request is dispatched with a null pin.
    if (RefPtr<Pin> pin = Lookup<Pin>(handle, Kind::Pin)) {
        return DispatchProperty(pin->filter, pin.Get(), caller, property,
                                static_cast<ULONG>(propertyLength), data,
                                static_cast<ULONG>(dataLength), returned);
    }
    if (RefPtr<Filter> filter = Lookup<Filter>(handle, Kind::Filter)) {
        return DispatchProperty(filter.Get(), nullptr, caller, property,
                                static_cast<ULONG>(propertyLength), data,
                                static_cast<ULONG>(dataLength), returned);
    }
    return STATUS_INVALID_HANDLE;
}

NTSTATUS SubmitFrame(uint64_t pinHandle, const FrameSubmission& frame) {
    RefPtr<Pin> pin = Lookup<Pin>(pinHandle, Kind::Pin);
    if (!pin)
        return STATUS_INVALID_HANDLE;
    return pin->queue.Submit(frame);
}

NTSTATUS WaitFrame(uint64_t pinHandle, LONGLONG timeout, CompletedFrame* frame) {
    // The reference is held through the whole wait, which keeps the queue in existence if the
    // handle is closed meanwhile.
    RefPtr<Pin> pin = Lookup<Pin>(pinHandle, Kind::Pin);
    if (!pin)
        return STATUS_INVALID_HANDLE;
    return pin->queue.WaitCompleted(timeout, frame);
}

NTSTATUS CreateClock(uint64_t* clock) {
    auto* c = new ReferenceClock;
    *clock = handles::Insert(c);
    c->Unref();
    return STATUS_SUCCESS;
}

NTSTATUS SetClockState(uint64_t clockHandle, KSSTATE state) {
    if (state > KSSTATE_RUN)
        return STATUS_INVALID_PARAMETER;
    RefPtr<ReferenceClock> clock = Lookup<ReferenceClock>(clockHandle, Kind::Clock);
    if (!clock)
        return STATUS_INVALID_HANDLE;
    clock->SetState(state);
    return STATUS_SUCCESS;
}

NTSTATUS ClockTime(uint64_t clockHandle, LONGLONG* time) {
    RefPtr<ReferenceClock> clock = Lookup<ReferenceClock>(clockHandle, Kind::Clock);
    if (!clock)
        return STATUS_INVALID_HANDLE;
    *time = clock->GetTime();
    return STATUS_SUCCESS;
}

}  // namespace plat::ks::rt::entry
