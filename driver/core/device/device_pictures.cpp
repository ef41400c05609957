// The device's pictures in board memory: the status pictures, and the upload path every picture
// goes through.
#include "driver/core/device/capture_device.h"
#include "driver/core/device/device_upload_paths.h"

NTSTATUS DeviceUploadPaths::AcquirePath(ULONG* output, TransferProgram** program) {
    if (output == nullptr || program == nullptr)
        return STATUS_INVALID_PARAMETER;
    const ULONG path = paths_.AcquirePath();
    TransferProgram* held = paths_.Program(path);
    if (held == nullptr) {
        paths_.ReleasePath(path);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *output = path;
    *program = held;
    return STATUS_SUCCESS;
}

void DeviceUploadPaths::ReleasePath(ULONG output) {
    paths_.ReleasePath(output);
}

UploadContext CaptureDevice::Uploads() {
    UploadContext context;
    context.registers = this;
    context.pixelAlignment = board_.pixelAlignment;
    context.uploadMutex = &uploadMutex_;
    context.uploadDone = &uploadDoneEvent_;
    context.transferDone = &engineDoneEvents_[kUploadTransferEngine];
    context.paths = &uploadPaths_;
    return context;
}

bool CaptureDevice::PictureUploads(UploadContext* uploads, PictureLoadContext* context) {
    // Without transfer paths (DMA not set up) nothing can be uploaded.
    if (uploads == nullptr || context == nullptr || transferPathCount_ == 0 || adapter_ == nullptr)
        return false;
    *uploads = Uploads();
    context->memory = &boardMemory_;
    context->pixelAlignment = board_.pixelAlignment;
    context->adapter = adapter_;
    context->dmaDevice = ks_->FunctionalDeviceObject;
    context->upload = uploads;
    return true;
}

NTSTATUS CaptureDevice::LoadStatusImages() {
    UploadContext uploads;
    PictureLoadContext context;
    if (!PictureUploads(&uploads, &context))
        return STATUS_INSUFFICIENT_RESOURCES;
    return statusImages_.Load(context);
}

void CaptureDevice::FreeStatusImages() {
    statusImages_.Free();
}

NTSTATUS CaptureDevice::CreateOverlayImage(ULONG width, ULONG height, ULONG64* handle) {
    if (State() != DeviceState::Running)
        return STATUS_DEVICE_NOT_READY;
    // No larger than the largest picture the board outputs.
    if (board_.maxOutputWidth <= 0 || board_.maxOutputHeight <= 0 ||
        width > static_cast<ULONG>(board_.maxOutputWidth) ||
        height > static_cast<ULONG>(board_.maxOutputHeight))
        return STATUS_INVALID_PARAMETER;
    return overlayImages_.Create(boardMemory_, width, height, handle);
}
