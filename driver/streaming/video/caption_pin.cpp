#include "driver/streaming/video/caption_pin.h"

#include "platform/ks/media_video.h"

namespace {

const KSDATARANGE kCaptionRanges[] = {
    {sizeof(KSDATARANGE), 0, 2, 0, KSDATAFORMAT_TYPE_AUXLine21Data,
     KSDATAFORMAT_SUBTYPE_Line21_BytePair, KSDATAFORMAT_SPECIFIER_NONE},
    {sizeof(KSDATARANGE), 0, 2, 0, kCaptionPacketFormat, kCaptionPacketSubtype,
     KSDATAFORMAT_SPECIFIER_NONE},
};
const PKSDATARANGE kCaptionRangeList[] = {const_cast<PKSDATARANGE>(&kCaptionRanges[0]),
                                          const_cast<PKSDATARANGE>(&kCaptionRanges[1])};

const KSALLOCATOR_FRAMING_EX kCaptionFraming = KsSimpleFramingEx(
    KSMEMORY_TYPE_KERNEL_NONPAGED, KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY, 5, 0, 2, 4096);

NTSTATUS CaptionPinCreate(KSPIN* pin, PIRP irp) {
    return CreatePinContext<CaptionPinContext>(pin, irp, pin);
}

NTSTATUS CaptionPinSetDataFormat(KSPIN* pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE*,
                                 const KSATTRIBUTE_LIST*) {
    if (PinContext* context = PinContextOf(pin))
        return context->SetDataFormat(nullptr);
    bool line21 = false;
    return CheckCaptionFormat(pin->ConnectionFormat, &line21);
}

const KSPIN_DISPATCH kCaptionPinDispatch = {&CaptionPinCreate, &PinContextClose, &PinContextProcess,
                                            &CaptionPinSetDataFormat, &PinContextSetDeviceState};

}  // namespace

NTSTATUS CheckCaptionFormat(const KSDATAFORMAT* format, bool* line21) {
    const bool majorOk = format->MajorFormat == KSDATAFORMAT_TYPE_AUXLine21Data ||
                         format->MajorFormat == kCaptionPacketFormat;
    const bool subOk = format->SubFormat == KSDATAFORMAT_SUBTYPE_Line21_BytePair ||
                       format->SubFormat == kCaptionPacketSubtype;
    if (!majorOk || !subOk || format->Specifier != KSDATAFORMAT_SPECIFIER_NONE)
        return STATUS_NO_MATCH;
    *line21 = format->SubFormat == KSDATAFORMAT_SUBTYPE_Line21_BytePair;
    return STATUS_SUCCESS;
}

KSPIN_DESCRIPTOR_EX CaptionPinDescriptor() {
    KSPIN_DESCRIPTOR_EX pin{};
    pin.Dispatch = &kCaptionPinDispatch;
    pin.PinDescriptor.DataRangesCount = 2;
    pin.PinDescriptor.DataRanges = kCaptionRangeList;
    pin.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    pin.PinDescriptor.Category = &PINNAME_VIDEO_CC;
    pin.PinDescriptor.Name = &PINNAME_VIDEO_CC;
    pin.Flags = KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    pin.InstancesPossible = 1;
    pin.InstancesNecessary = 0;
    pin.AllocatorFraming = &kCaptionFraming;
    return pin;
}

NTSTATUS CaptionPinContext::Initialize(PIRP) {
    NTSTATUS status = CheckCaptionFormat(pin_->ConnectionFormat, &line21_);
    if (!NT_SUCCESS(status))
        return status;
    return SetExactPinFraming(pin_, 5, kCaptionFrameBytes);
}

NTSTATUS CaptionPinContext::SetDataFormat(const KSDATARANGE*) {
    return CheckCaptionFormat(pin_->ConnectionFormat, &line21_);
}

// The caption worker (draining the first channel's caption queues into the pin's frames) is
// not built yet: the pin runs and delivers nothing.
NTSTATUS CaptionPinContext::SetDeviceState(KSSTATE, KSSTATE) {
    return STATUS_SUCCESS;
}
