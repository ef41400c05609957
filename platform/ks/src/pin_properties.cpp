// The sets the runtime answers on every pin: connection (state, format, framing) and stream
// (the graph's clock).
#include <cstring>

#include "platform/kernel/bugcheck.h"
#include "platform/ks/src/filter.h"
#include "platform/ks/src/pin.h"
#include "platform/ks/src/property_dispatch.h"
#include "platform/ks/src/reference_clock.h"

namespace plat::ks::rt {
namespace {

Pin* PinOf(PIRP irp) {
    return Pin::Of(KsGetPinFromIrp(irp));
}

// ReturnValue does not look at the buffer length; the MinData of sizeof(ULONG) in kConnectionItems
// ensures the room before this runs.
NTSTATUS GetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinOf(irp);
    const ULONG state = pin->ks.DeviceState;
    return ReturnValue(irp, data, &state, sizeof(state));
}

NTSTATUS SetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinOf(irp);
    ULONG target;
    std::memcpy(&target, data, sizeof(target));
    // The value is unsigned and KSSTATE_STOP is 0, so one upper bound keeps the cast below within
    // the enum.
    if (target > KSSTATE_RUN)
        return STATUS_INVALID_PARAMETER;
    // ChangeState must run with filter control held, since it steps through the states and calls
    // the driver at each one.
    FilterControl control(pin->filter);
    return pin->ChangeState(static_cast<KSSTATE>(target));
}

NTSTATUS GetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinOf(irp);
    // SetDataFormat replaces the format under the same control, so the pointer and its FormatSize
    // stay valid until the copy is done.
    FilterControl control(pin->filter);
    const KSDATAFORMAT* format = pin->ks.ConnectionFormat;
    return ReturnBytes(irp, data, format, format->FormatSize);
}

NTSTATUS SetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinOf(irp);
    // The item's MinData is 0, so nothing has checked the length yet; the bytes must pass here
    // before they are read as a KSDATAFORMAT.
    NTSTATUS status = CheckFormatBytes(data, DataLength(irp));
    if (!NT_SUCCESS(status))
        return status;
    if ((pin->Flags() & KSPIN_FLAG_FIXED_FORMAT) != 0)
        return STATUS_INVALID_DEVICE_REQUEST;
    FilterControl control(pin->filter);
    return pin->ChangeFormat(static_cast<const KSDATAFORMAT*>(data));
}

NTSTATUS GetFramingEx(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinOf(irp);
    FilterControl control(pin->filter);
    const KSALLOCATOR_FRAMING_EX* framing = pin->ks.Descriptor->AllocatorFraming;
    if (framing == nullptr)
        return STATUS_NOT_FOUND;
    // The count decides how many bytes are read from the descriptor, so it is bounded (1 to 64)
    // before the size is computed from it.
    if (framing->CountItems == 0 || framing->CountItems > 64) {
        plat::BugCheck(PLATFORM_MISUSE, "allocator framing with an unreasonable item count");
    }
    return ReturnBytes(irp, data, framing, KsFramingExSize(framing->CountItems));
}

// The data is a clock handle (null: no clock).
NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinOf(irp);
    ULONGLONG handle;
    std::memcpy(&handle, data, sizeof(handle));
    if (handle == 0) {
        pin->SetClock(nullptr);
        return STATUS_SUCCESS;
    }
    Object* clock = handles::Reference(handle, Kind::Clock);
    if (clock == nullptr)
        return STATUS_INVALID_HANDLE;
    pin->SetClock(static_cast<ReferenceClock*>(clock));
    // Drops the reference that the handle lookup returned, now that SetClock has run.
    clock->Unref();
    return STATUS_SUCCESS;
}

// A MinData of 0 lets a request without a buffer reach the handler, where ReturnBytes answers with
// the size. A null handler makes that direction fail with STATUS_INVALID_DEVICE_REQUEST.
const KSPROPERTY_ITEM kConnectionItems[] = {
    {KSPROPERTY_CONNECTION_STATE, GetState, sizeof(KSPROPERTY), sizeof(ULONG), SetState, nullptr},
    {KSPROPERTY_CONNECTION_DATAFORMAT, GetDataFormat, sizeof(KSPROPERTY), 0, SetDataFormat,
     nullptr},
    {KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, GetFramingEx, sizeof(KSPROPERTY), 0, nullptr,
     nullptr},
};

const KSPROPERTY_ITEM kStreamItems[] = {
    {KSPROPERTY_STREAM_MASTERCLOCK, nullptr, sizeof(KSPROPERTY), sizeof(ULONGLONG), SetMasterClock,
     nullptr},
};

const KSPROPERTY_SET kPinSets[] = {
    KsPropertySet(KSPROPSETID_Connection, kConnectionItems),
    KsPropertySet(KSPROPSETID_Stream, kStreamItems),
};

}  // namespace

// DispatchProperty searches this table before the driver's own, so a driver set with one of these
// GUIDs is not reached on a pin.
const KSAUTOMATION_TABLE kPinStandardTable = KsPropertyTable(kPinSets);

}  // namespace plat::ks::rt
