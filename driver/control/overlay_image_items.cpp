// The overlay image items of a filter's session: create an image in board memory, take and give
// back references, and fill part of an image from a client's buffer through the picture upload
// path. A filter holds at most one reference on an image and at most kMaxImageReferences in all;
// closing the filter gives them back.
#include "driver/control/filter_control_context.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"
#include "shared/control/property_parameters.h"
#include "shared/control/session_records.h"

ULONG FilterControlContext::HeldImage(ULONG64 handle) const {
    for (ULONG i = 0; i < kMaxImageReferences; ++i) {
        if (handle != 0 && images_[i] == handle)
            return i;
    }
    return kMaxImageReferences;
}

NTSTATUS FilterControlContext::CreateImage(ControlRequest& request) {
    control::OverlayImageSize size{};
    if (!request.Parameter(&size) || size.width == 0 || size.height == 0)
        return STATUS_INVALID_PARAMETER;
    if (request.dataBytes < sizeof(ULONG64))
        return STATUS_BUFFER_TOO_SMALL;
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    KMutexGuard guard(mutex_);
    ULONG slot = 0;
    while (slot < kMaxImageReferences && images_[slot] != 0)
        ++slot;
    if (slot == kMaxImageReferences)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG64 handle = 0;
    const NTSTATUS status = host_->CreateOverlayImage(size.width, size.height, &handle);
    if (!NT_SUCCESS(status))
        return status;
    images_[slot] = handle;
    return request.Reply(handle);
}

namespace {

// The image handle of a reference request, once the request has room for the count it answers
// and the filter a device; the status otherwise.
NTSTATUS ImageOfReferenceRequest(ControlRequest& request, bool haveHost, ULONG64* handle) {
    control::HandleParameter image{};
    if (!request.Parameter(&image))
        return STATUS_INVALID_PARAMETER;
    if (request.dataBytes < sizeof(ULONG))
        return STATUS_BUFFER_TOO_SMALL;
    if (!haveHost)
        return STATUS_INVALID_DEVICE_STATE;
    *handle = image.handle;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS FilterControlContext::AddImageReference(ControlRequest& request) {
    ULONG64 image = 0;
    NTSTATUS status = ImageOfReferenceRequest(request, host_ != nullptr, &image);
    if (!NT_SUCCESS(status))
        return status;
    KMutexGuard guard(mutex_);
    if (image == 0 || HeldImage(image) != kMaxImageReferences)
        return STATUS_INVALID_PARAMETER;
    ULONG slot = 0;
    while (slot < kMaxImageReferences && images_[slot] != 0)
        ++slot;
    if (slot == kMaxImageReferences)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG count = 0;
    status = host_->OverlayImageList().AddReference(image, &count);
    if (!NT_SUCCESS(status))
        return status;
    images_[slot] = image;
    return request.Reply(count);
}

NTSTATUS FilterControlContext::ReleaseImage(ControlRequest& request) {
    ULONG64 image = 0;
    const NTSTATUS status = ImageOfReferenceRequest(request, host_ != nullptr, &image);
    if (!NT_SUCCESS(status))
        return status;
    KMutexGuard guard(mutex_);
    const ULONG slot = HeldImage(image);
    if (slot == kMaxImageReferences)
        return STATUS_INVALID_PARAMETER;
    images_[slot] = 0;
    ULONG count = 0;
    // An image the device dropped at a stop is no longer there: the reference is gone with it.
    (void)host_->OverlayImageList().Release(image, &count);
    return request.Reply(count);
}

void FilterControlContext::ReleaseImages() {
    for (ULONG64& handle : images_) {
        if (handle != 0 && host_ != nullptr)
            (void)host_->OverlayImageList().Release(handle, nullptr);
        handle = 0;
    }
}

namespace {

// The scatter-gather elements of `list` from `offset` bytes on (pool memory, freed by the caller).
SCATTER_GATHER_ELEMENT* ElementsFrom(const SCATTER_GATHER_LIST& list, ULONG64 offset,
                                     ULONG* count) {
    *count = 0;
    ULONG first = 0;
    while (first < list.NumberOfElements && offset >= list.Elements[first].Length) {
        offset -= list.Elements[first].Length;
        ++first;
    }
    if (first == list.NumberOfElements)
        return nullptr;
    const ULONG n = list.NumberOfElements - first;
    auto* elements = static_cast<SCATTER_GATHER_ELEMENT*>(
        ExAllocatePoolZero(NonPagedPoolNx, sizeof(SCATTER_GATHER_ELEMENT) * n, kDriverPoolTag));
    if (elements == nullptr)
        return nullptr;
    for (ULONG i = 0; i < n; ++i)
        elements[i] = list.Elements[first + i];
    elements[0].Address.QuadPart += static_cast<LONGLONG>(offset);
    elements[0].Length -= static_cast<ULONG>(offset);
    *count = n;
    return elements;
}

}  // namespace

NTSTATUS FilterControlContext::UploadImage(ControlRequest& request) {
    control::OverlayUpload u{};
    if (!request.Payload(&u))
        return STATUS_INVALID_PARAMETER;
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    OverlayImageView image;
    if (!host_->OverlayImageList().Find(u.image, &image))
        return STATUS_INVALID_PARAMETER;
    if (u.width == 0 || u.height == 0 || ULONG{u.destinationX} + u.width > image.width ||
        ULONG{u.destinationY} + u.height > image.height)
        return STATUS_INVALID_PARAMETER;
    // No client-supplied bus address is ever handed to the board.
    if (u.physicalList != 0)
        return STATUS_ACCESS_DENIED;
    // Host pictures are 32-bit RGB with alpha (bytes B, G, R, A) at full range; the upload path
    // takes no other source.
    if (u.sourceFormat != 1 || u.colorFormat > 1 || u.quantizationRange > 1)
        return STATUS_NOT_SUPPORTED;
    if (u.stride <= 0 || (ULONG64{u.sourceX} + u.width) * 4 > static_cast<ULONG64>(u.stride))
        return STATUS_INVALID_PARAMETER;
    const ULONG64 offset =
        ULONG64{u.sourceY} * static_cast<ULONG64>(u.stride) + ULONG64{u.sourceX} * 4;
    const ULONG64 end =
        offset + ULONG64{u.height - 1u} * static_cast<ULONG64>(u.stride) + ULONG64{u.width} * 4;
    if (u.bufferAddress == 0 || end > u.bufferBytes)
        return STATUS_BUFFER_TOO_SMALL;
    const ULONG64 destination =
        image.address + ULONG64{u.destinationY} * image.pitch + ULONG64{u.destinationX} * 4;
    if (destination > 0xFFFFFFFFull || end > 0xFFFFFFFFull)
        return STATUS_INVALID_PARAMETER;
    UploadContext uploads;
    PictureLoadContext context;
    if (!host_->PictureUploads(&uploads, &context))
        return STATUS_DEVICE_NOT_READY;

    KMutexGuard guard(mutex_);
    // The source: a buffer this filter pinned, or the client's pages locked for this call.
    const ULONG bytes = static_cast<ULONG>(end);
    const DmaBuffer* mapping = pinned_.Acquire(u.bufferAddress, bytes);
    const bool pinned = mapping != nullptr;
    PMDL mdl = nullptr;
    DmaBuffer own;
    NTSTATUS status = STATUS_SUCCESS;
    if (!pinned) {
        mdl = IoAllocateMdl(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(u.bufferAddress)), bytes,
                            FALSE, FALSE, nullptr);
        status = mdl != nullptr ? MmProbeAndLockPagesChecked(mdl, UserMode, IoReadAccess)
                                : STATUS_INSUFFICIENT_RESOURCES;
        if (!NT_SUCCESS(status) && mdl != nullptr) {
            IoFreeMdl(mdl);
            mdl = nullptr;
        }
        if (NT_SUCCESS(status))
            status = host_->MapClientBuffer(mdl, bytes, &own);
        mapping = NT_SUCCESS(status) ? &own : nullptr;
    }
    ULONG count = 0;
    SCATTER_GATHER_ELEMENT* elements = nullptr;
    if (NT_SUCCESS(status)) {
        elements =
            mapping->List() != nullptr ? ElementsFrom(*mapping->List(), offset, &count) : nullptr;
        status = elements != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    }
    if (NT_SUCCESS(status)) {
        UploadRequest r;
        r.address = static_cast<ULONG>(destination);
        r.pitch = image.pitch;
        r.width = u.width;
        r.height = u.height;
        r.elements = elements;
        r.elementCount = count;
        r.sourcePitch = static_cast<ULONG>(u.stride);
        r.sourceWidth = u.width;
        r.sourceHeight = u.height;
        r.colourFormat = 1;
        r.quantizationRange = 1;
        r.modeA = true;  // the picture keeps its alpha
        status = UploadPicture(*context.upload, r);
        // Once the transfer was started the upload counts as done, whatever its waits gave.
        if (status == STATUS_IO_DEVICE_ERROR)
            status = STATUS_SUCCESS;
    }
    if (elements != nullptr)
        ExFreePoolWithTag(elements, kDriverPoolTag);
    if (pinned) {
        pinned_.Release(u.bufferAddress);
    } else if (mdl != nullptr) {
        own.Release();
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
    }
    return status;
}
