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

NTSTATUS CaptureDevice::LoadStatusImages() {
    // Without transfer paths (DMA not set up) nothing can be uploaded.
    if (transferPathCount_ == 0 || adapter_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const UploadContext uploads = Uploads();
    PictureLoadContext context;
    context.memory = &boardMemory_;
    context.pixelAlignment = board_.pixelAlignment;
    context.adapter = adapter_;
    context.dmaDevice = ks_->FunctionalDeviceObject;
    context.upload = &uploads;
    return statusImages_.Load(context);
}

void CaptureDevice::FreeStatusImages() {
    statusImages_.Free();
}
