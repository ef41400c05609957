#include "driver/board/classes/board_class_sdi.h"

#include "platform/kernel/time.h"

void SdiCaptionReceiver::StartAncillary() {
    ancillary_.Attach(Host()->Registers());
    ancillary_.Start();
}

void SdiCaptionReceiver::TakeAncillary() {
    const AncillaryDrainResult drained = ancillary_.Drain(captions_);
    if (drained.timeCode && Host() != nullptr) {
        const SdiTimeCode& t = drained.lastTimeCode;
        const UCHAR code[4] = {t.frames, t.seconds, t.minutes, t.hours};
        Host()->StoreTimeCode(Channel(), code);
    }
    if (drained.captions)
        Notify(StatusNotify::kCaptions);
}

void SdiCaptionReceiver::QueueCaption608(USHORT pair) {
    if (captions_.PushPair(pair))
        Notify(StatusNotify::kCaptions);
}

void SdiCaptionReceiver::QueueCaption708(const UCHAR* bytes, ULONG length) {
    if (captions_.PushPacket(bytes, length))
        Notify(StatusNotify::kCaptions);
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
