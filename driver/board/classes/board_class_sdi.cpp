#include "driver/board/classes/board_class_sdi.h"

#include "platform/kernel/time.h"

void SdiCaptionReceiver::DeliverAncillary(const AncillaryDrainResult& drained) {
    if (drained.timeCode && Host() != nullptr) {
        const SdiTimeCode& t = drained.lastTimeCode;
        const UCHAR code[4] = {t.frames, t.seconds, t.minutes, t.hours};
        Host()->StoreTimeCode(Channel(), code);
    }
    if (drained.captions)
        Notify(StatusNotify::kCaptions);
}

void SdiCaptionReceiver::QueueCaption608(USHORT pair) {
    if (Captions().PushPair(pair))
        Notify(StatusNotify::kCaptions);
}

void SdiCaptionReceiver::QueueCaption708(const UCHAR* bytes, ULONG length) {
    if (Captions().PushPacket(bytes, length))
        Notify(StatusNotify::kCaptions);
}

NTSTATUS SdiBlockInput::StartReceiver() {
    if (Host() == nullptr || absent_)
        return STATUS_SUCCESS;
    receiver_.Attach(Host()->Registers());
    receiver_.Start();
    return STATUS_SUCCESS;
}

void SdiBlockInput::MeasureSignal(InputStatusSet& records) {
    receiver_.Measure(records, MaxInputWidth(), MaxInputHeight());
}

// The board holds the ancillary-data source masked, so each poll also takes what the FIFO holds.
void SdiBlockInput::AfterStatusCommit(ULONG64) {
    DeliverAncillary(receiver_.DrainAncillary(Captions()));
}

void SdiBlockInput::OnInputInterrupt(ULONG eventType) {
    if (eventType == kSdiStatusInterrupt)
        UpdateStatus();
    else if (eventType == kSdiAncillaryInterrupt)
        DeliverAncillary(receiver_.DrainAncillary(Captions()));
}

NTSTATUS FourLinkInput::StartReceiver() {
    if (Host() == nullptr)
        return STATUS_SUCCESS;
    receiver_.Attach(Host()->Registers());
    receiver_.Start();
    return STATUS_SUCCESS;
}

void FourLinkInput::MeasureSignal(InputStatusSet& records) {
    receiver_.Measure(records, MaxInputWidth(), MaxInputHeight());
}

void FourLinkInput::AfterStatusCommit(ULONG64) {
    DeliverAncillary(receiver_.DrainAncillary(Captions()));
}

void FourLinkInput::OnInputInterrupt(ULONG eventType) {
    if (eventType == kSdiAncillaryInterrupt)
        DeliverAncillary(receiver_.DrainAncillary(Captions()));
}

NTSTATUS DeserializerInput::StartReceiver() {
    if (Host() != nullptr)
        receiver_.Attach(Host()->Registers(), Host()->SdiSerialBus());
    return STATUS_SUCCESS;
}

void DeserializerInput::MeasureSignal(InputStatusSet& records) {
    receiver_.Measure(records, MaxInputWidth(), MaxInputHeight(), KeQueryInterruptTime() / 10000);
}

void DeserializerInput::OnInputInterrupt(ULONG eventType) {
    if (eventType == kDeserializerStatusInterrupt || eventType == kSdiStatusInterrupt)
        UpdateStatus();
}
