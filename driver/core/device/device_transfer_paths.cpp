// The device's side of a transfer: paths, programs, scratch frames and events.
#include "driver/core/device/device_transfer_paths.h"

#include "driver/core/device/capture_device.h"

RegisterAccess& DeviceTransferPaths::Registers() {
    return device_;
}

ULONG DeviceTransferPaths::PixelAlignment() {
    return device_.board_.pixelAlignment;
}

ULONG DeviceTransferPaths::AcquirePath() {
    return device_.transferPaths_.Acquire();
}

void DeviceTransferPaths::ReleasePath(ULONG path) {
    device_.transferPaths_.Release(path);
}

TransferProgram* DeviceTransferPaths::Program(ULONG path) {
    return path < device_.transferPathCount_ ? &device_.programs_[path] : nullptr;
}

PKEVENT DeviceTransferPaths::CompletionEvent(ULONG path) {
    return device_.EngineDoneEvent(path < 2 ? path : 2);
}

PKEVENT DeviceTransferPaths::LineEvent(ULONG path) {
    return &device_.pathLineEvents_[path < 2 ? path : 0];
}

PKEVENT DeviceTransferPaths::ProgressEvent(ULONG path) {
    return &device_.pathProgressEvents_[path < 2 ? path : 0];
}

PKEVENT DeviceTransferPaths::PatternWriteEvent(ULONG path) {
    return &device_.transferEvents_[path < 2 ? path : 0];
}

void DeviceTransferPaths::SetLineMask(ULONG path, ULONG channel, ULONG64 mask) {
    if (path >= 2 || channel >= kChannelSlots)
        return;
    NotificationSubscriber* subscriber = device_.pathSubscribers_[channel][path];
    ChannelNotifier* notifier = device_.notifiers_.Channel(channel);
    if (subscriber != nullptr && notifier != nullptr)
        notifier->SetMask(subscriber, mask);
}

CaptureChannel* DeviceTransferPaths::Channel(ULONG channel) {
    return device_.CaptureEngine(channel);
}

ULONG DeviceTransferPaths::SignalState(ULONG channel) {
    InputObject* input = device_.Input(channel);
    if (input == nullptr)
        return kSignalNone;
    VideoSignalStatus status{};
    input->GetVideoSignalStatus(&status);
    const LONG state = status.state;
    return state >= kSignalNone && state <= kSignalLocked ? static_cast<ULONG>(state)
                                                          : static_cast<ULONG>(kSignalNone);
}

bool DeviceTransferPaths::StatusPicture(ULONG state, StatusPictureBlock* picture) {
    const BoardPicture* image = device_.StatusImage(state);
    if (image == nullptr || picture == nullptr)
        return false;
    *picture = {static_cast<ULONG>(image->Address()), image->Stride(), image->Width(),
                image->Height()};
    return true;
}

void DeviceTransferPaths::NoteChannelActivity(ULONG channel) {
    device_.NoteChannelActivity(channel);
}

NTSTATUS DeviceTransferPaths::Scratch(ULONG path, ULONG bytes, ScratchFrame* frame) {
    if (path >= device_.transferPathCount_ || frame == nullptr || bytes == 0)
        return STATUS_INVALID_PARAMETER;
    DmaBuffer& scratch = device_.scratch_[path];
    if (!scratch.IsMapped() || scratch.Length() < bytes) {
        // Grown only: a later, smaller format keeps the larger frame.
        scratch.Release();
        const NTSTATUS status = scratch.CreateFromNonPaged(
            device_.adapter_, device_.ks_->FunctionalDeviceObject, bytes);
        if (!NT_SUCCESS(status))
            return status;
    }
    PSCATTER_GATHER_LIST list = scratch.List();
    frame->data = static_cast<UCHAR*>(scratch.Address());
    frame->length = scratch.Length();
    frame->elements = list->Elements;
    frame->elementCount = list->NumberOfElements;
    return STATUS_SUCCESS;
}
