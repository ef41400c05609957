#include "driver/streaming/pictures/stream_overlay.h"

namespace {

// a x b / c rounded down or up, in 64 bits.
ULONG ScaleDown(ULONG a, ULONG b, ULONG c) {
    return static_cast<ULONG>(static_cast<ULONG64>(a) * b / c);
}
ULONG ScaleUp(ULONG a, ULONG b, ULONG c) {
    return static_cast<ULONG>((static_cast<ULONG64>(a) * b + c - 1) / c);
}

}  // namespace

StreamOverlay::StreamOverlay() {
    KeInitializeMutex(&mutex_, 0);
}

NTSTATUS StreamOverlay::Install(const PictureLoadContext& context, OsdPicture& loaded,
                                const OsdTarget& target) {
    Release();
    NTSTATUS status = STATUS_SUCCESS;
    {
        KMutexGuard guard(mutex_);
        picture_.TakeFrom(loaded);
        status = UploadLocked(context, target);
    }
    if (!NT_SUCCESS(status))
        Release();
    return status;
}

NTSTATUS StreamOverlay::Follow(const PictureLoadContext& context, const OsdTarget& target) {
    KMutexGuard guard(mutex_);
    if (!picture_.Loaded() || !board_.HasBlock() || count_ == 0 || target == preparedFor_)
        return STATUS_SUCCESS;
    return UploadLocked(context, target);
}

NTSTATUS StreamOverlay::UploadLocked(const PictureLoadContext& context, const OsdTarget& target) {
    if (target.width == 0 || target.height == 0) {
        // Nothing is drawn until the stream has a format again; its board memory goes back.
        board_.Free();
        count_ = 0;
        preparedFor_ = {};
        return STATUS_SUCCESS;
    }
    if (context.memory == nullptr || context.upload == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (!board_.HasBlock() || board_.Width() != target.width || board_.Height() != target.height) {
        board_.Free();
        count_ = 0;
        if (static_cast<ULONG64>(target.width) * 4 > 0xFFFFFFFFull ||
            !board_.Allocate(*context.memory, target.width, target.height, target.width * 4) ||
            board_.Address() > 0xFFFFFFFFull) {
            board_.Free();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    UploadRequest request;
    request.address = static_cast<ULONG>(board_.Address());
    request.pitch = board_.Stride();
    request.width = target.width;
    request.height = target.height;
    request.sourcePitch = picture_.Pitch();
    request.sourceWidth = picture_.WidthUsed();
    request.sourceHeight = picture_.Height();
    request.colourFormat = target.colourFormat;
    request.quantizationRange = target.quantizationRange;
    request.clampRange = target.saturationRange;
    request.modeA = true;  // the picture keeps its alpha
    const NTSTATUS status = UploadHostPixels(context, picture_.Pixels(), request);
    // An upload that timed out still wrote the picture, and it is drawn; any other failure means
    // the upload never started.
    if (!NT_SUCCESS(status) && status != STATUS_IO_DEVICE_ERROR) {
        count_ = 0;
        return status;
    }
    const OpaqueRectangles& visible = picture_.Visible();
    const ULONG wu = picture_.WidthUsed(), h = picture_.Height();
    for (ULONG i = 0; i < visible.count; ++i) {
        const OverlayRectangle& r = visible.rectangles[i];
        rectangles_[i] = {ScaleDown(r.left, target.width, wu), ScaleDown(r.top, target.height, h),
                          ScaleUp(r.right, target.width, wu), ScaleUp(r.bottom, target.height, h)};
    }
    count_ = visible.count;
    preparedFor_ = target;
    return STATUS_SUCCESS;
}

void StreamOverlay::Release() {
    KMutexGuard guard(mutex_);
    picture_.Release();
    board_.Free();
    count_ = 0;
    preparedFor_ = {};
}

ULONG64 StreamOverlay::SetClient(OverlayImages* images, ULONG64 handle,
                                 const OverlayRectangle* rectangles, ULONG count) {
    KMutexGuard guard(mutex_);
    const ULONG64 previous = clientImage_;
    images_ = images;
    clientImage_ = handle;
    clientCount_ = rectangles != nullptr && count <= kMaximumOverlayRectangles ? count : 0;
    for (ULONG i = 0; i < clientCount_; ++i)
        clientRectangles_[i] = rectangles[i];
    return previous;
}

void StreamOverlay::DropClient() {
    OverlayImages* images = images_;
    const ULONG64 previous = SetClient(nullptr, 0, nullptr, 0);
    if (images != nullptr && previous != 0)
        (void)images->Release(previous, nullptr);
}

ULONG64 StreamOverlay::ClientImage() {
    KMutexGuard guard(mutex_);
    return clientImage_;
}

bool StreamOverlay::SelectForFrame(TransferOverlay* overlay, ULONG width, ULONG height) {
    KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
    if (overlay == nullptr) {
        KeReleaseMutex(&mutex_, FALSE);
        return false;
    }
    // The client's image, while it lives and some of its rectangles fall on the output.
    OverlayImageView image;
    if (images_ != nullptr && clientImage_ != 0 && clientCount_ != 0 &&
        images_->Find(clientImage_, &image) && image.address <= 0xFFFFFFFFull) {
        const ULONG count = ClipOverlayRectangles(clientRectangles_, clientCount_, width, height,
                                                  image, frameRectangles_);
        if (count != 0) {
            overlay->address = static_cast<ULONG>(image.address);
            overlay->pitch = static_cast<LONG>(image.pitch);
            overlay->rectangles = frameRectangles_;
            overlay->count = count;
            return true;
        }
    }
    if (count_ == 0 || !board_.HasBlock()) {
        KeReleaseMutex(&mutex_, FALSE);
        return false;
    }
    overlay->address = static_cast<ULONG>(board_.Address());
    overlay->pitch = static_cast<LONG>(board_.Stride());
    overlay->rectangles = rectangles_;
    overlay->count = count_;
    return true;
}

void StreamOverlay::EndFrame() {
    KeReleaseMutex(&mutex_, FALSE);
}

bool StreamOverlay::Drawn() {
    KMutexGuard guard(mutex_);
    return count_ != 0 && board_.HasBlock();
}

OsdTarget StreamOverlay::PreparedFor() {
    KMutexGuard guard(mutex_);
    return preparedFor_;
}
