#include "driver/core/support/ks_context.h"

void PinContextPowerSleep(KSPIN* pin, DEVICE_POWER_STATE) {
    if (PinContext* context = PinContextOf(pin))
        context->PowerSleep();
}

void PinContextPowerWake(KSPIN* pin, DEVICE_POWER_STATE) {
    if (PinContext* context = PinContextOf(pin))
        context->PowerWake();
}

NTSTATUS FilterContextProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    FilterContext* context = FilterContextOf(KsGetFilterFromIrp(irp));
    return context != nullptr ? context->HandleProperty(irp, request, data)
                              : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS FilterContextIntersect(PVOID filter, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                PKSDATARANGE ownRange, ULONG bufferSize, PVOID data,
                                PULONG dataSize) {
    FilterContext* context = FilterContextOf(static_cast<KSFILTER*>(filter));
    return context != nullptr
               ? context->Intersect(irp, pin, callerRange, ownRange, bufferSize, data, dataSize)
               : STATUS_NO_MATCH;
}

NTSTATUS PinContextClose(KSPIN* pin, PIRP) {
    if (PinContext* context = PinContextOf(pin))
        context->Close();
    return STATUS_SUCCESS;
}

NTSTATUS PinContextProcess(KSPIN* pin) {
    PinContext* context = PinContextOf(pin);
    return context != nullptr ? context->Process() : STATUS_PENDING;
}

NTSTATUS PinContextSetDeviceState(KSPIN* pin, KSSTATE to, KSSTATE from) {
    PinContext* context = PinContextOf(pin);
    return context != nullptr ? context->SetDeviceState(to, from) : STATUS_SUCCESS;
}

NTSTATUS PinContextProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PinContext* context = PinContextOf(KsGetPinFromIrp(irp));
    return context != nullptr ? context->HandleProperty(irp, request, data)
                              : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS SetExactPinFraming(KSPIN* pin, ULONG frames, ULONG bytes) {
    NTSTATUS status = KsEdit(pin, &pin->Descriptor, kDriverPoolTag);
    if (!NT_SUCCESS(status))
        return status;
    auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(pin->Descriptor);
    if (descriptor->AllocatorFraming == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    status = KsEdit(pin, &descriptor->AllocatorFraming, kDriverPoolTag);
    if (!NT_SUCCESS(status))
        return status;
    KS_FRAMING_ITEM& item =
        const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming)->FramingItem[0];
    item.Frames = frames;
    item.PhysicalRange = {bytes, bytes, 0};
    item.FramingRange.Range = {bytes, bytes, 0};
    return STATUS_SUCCESS;
}
