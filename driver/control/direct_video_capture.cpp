#include "driver/control/direct_video_capture.h"

#include <cstddef>

#include "driver/board/video/pixel_formats.h"
#include "driver/core/support/pool_tags.h"
#include "driver/core/support/system_thread.h"
#include "driver/streaming/engine/run_transfer.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/object.h"
#include "platform/kernel/pool.h"
#include "shared/control/notification_masks.h"

namespace {

// Frame start and frame complete of the channel's ring.
constexpr ULONG64 kRingChanges = 0x500;

}  // namespace

// One request: what the client asked, the buffer the transfer writes (a pinned one, or one
// locked and mapped for it), its bus addresses as the transfer wants them, and how it went.
struct DirectVideoCapture::Entry {
    LIST_ENTRY link;
    control::CaptureRequest request;
    LONG frameSlot;
    bool finished;
    USHORT lines;
    USHORT linesAtRead;
    bool pinned;  // the buffer is the client's pinned one at request.bufferAddress
    PMDL mdl;     // a private lock of the buffer, when not pinned
    DmaBuffer ownMapping;
    const DmaBuffer* buffer;
    KSMAPPING* mappings;
    ULONG mappingCount;
    // The overlay image of the request, referenced while the request lives, and its rectangles
    // (validated, in output pixels).
    OverlayImages* images;
    ULONG64 overlayImage;
    OverlayRectangle overlayRectangles[kMaximumOverlayRectangles];
    ULONG overlayCount;
};

DirectVideoCapture::DirectVideoCapture(ControlHost* host, ULONG channel)
    : host_(host), channel_(channel) {
    KeInitializeSpinLock(&lock_);
    KeInitializeEvent(&ringEvent_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&wake_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&exited_, NotificationEvent, TRUE);
    InitializeListHead(&pending_);
    InitializeListHead(&active_);
}

DirectVideoCapture::~DirectVideoCapture() {
    // The owner closes it first; what is left here can only be an entry list already empty.
}

NTSTATUS DirectVideoCapture::Open(PKEVENT clientEvent) {
    if (open_) {
        ObDereferenceObject(clientEvent);
        return STATUS_DEVICE_BUSY;
    }
    clientEvent_ = clientEvent;
    KeClearEvent(&ringEvent_);
    KeClearEvent(&wake_);
    subscriber_ = host_->Notifiers().Subscribe(channel_, kRingChanges, &ringEvent_);
    if (subscriber_ == nullptr) {
        ObDereferenceObject(clientEvent_);
        clientEvent_ = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    remembered_[0] = remembered_[1] = control::kNoFrameSlot;
    InterlockedExchange(&stop_, 0);
    KeClearEvent(&exited_);
    const NTSTATUS status = StartSystemThread(&WorkerMain, this, &thread_);
    if (!NT_SUCCESS(status)) {
        // The worker may run but cannot be joined: tell it to end and wait for its last word.
        InterlockedExchange(&stop_, 1);
        KeSetEvent(&wake_, 0, FALSE);
        KeWaitForSingleObject(&exited_, Executive, KernelMode, FALSE, nullptr);
        host_->Notifiers().Unsubscribe(channel_, subscriber_);
        subscriber_ = nullptr;
        ObDereferenceObject(clientEvent_);
        clientEvent_ = nullptr;
        return status;
    }
    open_ = true;
    return STATUS_SUCCESS;
}

NTSTATUS DirectVideoCapture::Request(const control::CaptureRequest& r, PinnedBuffers& pinned) {
    if (!open_)
        return STATUS_INVALID_DEVICE_STATE;
    // No bus address a client names is ever written.
    if (r.physicalList != 0)
        return STATUS_ACCESS_DENIED;
    CaptureChannel* engine = host_->CaptureEngine(channel_);
    const ULONG slots = engine != nullptr ? engine->RingFrames() : 0;
    if (r.frameSelector < control::kWaitNewestAt4 ||
        (r.frameSelector >= 0 && static_cast<ULONG>(r.frameSelector) >= slots)) {
        return STATUS_INVALID_PARAMETER;
    }
    const BoardInfo& board = host_->ControlledBoard();
    if (r.width == 0 || r.height == 0 || BitsPerPixel(r.pixelFormat) == 0 ||
        LONG{r.width} > board.maxOutputWidth || LONG{r.height} > board.maxOutputHeight) {
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG bytes = ImageSize(r.pixelFormat, r.width, r.height, r.stride);
    if (bytes == 0)
        return STATUS_INVALID_PARAMETER;
    if (r.bufferBytes < bytes || r.bufferAddress == 0)
        return STATUS_BUFFER_TOO_SMALL;
    {
        SpinLockGuard guard(lock_);
        if (entries_ >= kMaxRequests)
            return STATUS_INSUFFICIENT_RESOURCES;
        ++entries_;
    }

    auto* entry = new (NonPagedPoolNx, kDriverPoolTag) Entry{};
    NTSTATUS status = entry != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    if (NT_SUCCESS(status)) {
        entry->request = r;
        entry->frameSlot = control::kNoFrameSlot;
        entry->buffer = pinned.Acquire(r.bufferAddress, bytes);
        entry->pinned = entry->buffer != nullptr;
        status = ReferenceOverlay(r, entry);
    }
    if (NT_SUCCESS(status) && !entry->pinned) {
        entry->mdl = IoAllocateMdl(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(r.bufferAddress)),
                                   bytes, FALSE, FALSE, nullptr);
        status = entry->mdl != nullptr
                     ? MmProbeAndLockPagesChecked(entry->mdl, UserMode, IoWriteAccess)
                     : STATUS_INSUFFICIENT_RESOURCES;
        if (!NT_SUCCESS(status) && entry->mdl != nullptr) {
            IoFreeMdl(entry->mdl);
            entry->mdl = nullptr;
        }
        if (NT_SUCCESS(status))
            status = host_->MapClientBuffer(entry->mdl, bytes, &entry->ownMapping);
        if (NT_SUCCESS(status))
            entry->buffer = &entry->ownMapping;
    }
    // The transfer's view of the buffer: its bus ranges, only as many bytes as the picture.
    if (NT_SUCCESS(status)) {
        const PSCATTER_GATHER_LIST list = entry->buffer->List();
        entry->mappings =
            list != nullptr && list->NumberOfElements != 0
                ? static_cast<KSMAPPING*>(ExAllocatePoolZero(
                      NonPagedPoolNx, list->NumberOfElements * sizeof(KSMAPPING), kDriverPoolTag))
                : nullptr;
        if (entry->mappings == nullptr) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            for (ULONG i = 0; i < list->NumberOfElements; ++i) {
                entry->mappings[i].PhysicalAddress = list->Elements[i].Address;
                entry->mappings[i].ByteCount = list->Elements[i].Length;
            }
            entry->mappingCount = list->NumberOfElements;
        }
    }
    if (!NT_SUCCESS(status)) {
        if (entry != nullptr)
            Free(entry, pinned);
        SpinLockGuard guard(lock_);
        --entries_;
        return status;
    }
    {
        SpinLockGuard guard(lock_);
        InsertTailList(&pending_, &entry->link);
    }
    KeSetEvent(&wake_, 0, FALSE);
    return STATUS_SUCCESS;
}

NTSTATUS DirectVideoCapture::Result(control::CaptureResult* result, PinnedBuffers& pinned) {
    if (!open_)
        return STATUS_INVALID_DEVICE_STATE;
    *result = control::CaptureResult{};
    result->frameSlot = control::kNoFrameSlot;
    Entry* done = nullptr;
    {
        SpinLockGuard guard(lock_);
        if (IsListEmpty(&active_))
            return STATUS_SUCCESS;
        Entry* entry = CONTAINING_RECORD(active_.Flink, Entry, link);
        result->context = entry->request.context;
        result->bufferAddress = entry->request.bufferAddress;
        result->frameSlot = entry->frameSlot;
        result->finished = entry->finished ? 1 : 0;
        result->lines = entry->lines;
        result->linesAtPreviousRead = entry->linesAtRead;
        entry->linesAtRead = entry->lines;
        if (entry->finished) {
            RemoveEntryList(&entry->link);
            --entries_;
            done = entry;
        }
    }
    if (done != nullptr)
        Free(done, pinned);
    return STATUS_SUCCESS;
}

void DirectVideoCapture::Close(PinnedBuffers& pinned) {
    if (!open_)
        return;
    InterlockedExchange(&stop_, 1);
    KeSetEvent(&wake_, 0, FALSE);
    JoinSystemThread(&thread_);
    for (;;) {
        Entry* entry = nullptr;
        {
            SpinLockGuard guard(lock_);
            PLIST_ENTRY list = !IsListEmpty(&active_)    ? &active_
                               : !IsListEmpty(&pending_) ? &pending_
                                                         : nullptr;
            if (list == nullptr)
                break;
            entry = CONTAINING_RECORD(list->Flink, Entry, link);
            RemoveEntryList(&entry->link);
            --entries_;
        }
        Free(entry, pinned);
    }
    host_->Notifiers().Unsubscribe(channel_, subscriber_);
    subscriber_ = nullptr;
    ObDereferenceObject(clientEvent_);
    clientEvent_ = nullptr;
    open_ = false;
}

void DirectVideoCapture::WorkerMain(PVOID context) {
    auto* self = static_cast<DirectVideoCapture*>(context);
    self->Worker();
    KeSetEvent(&self->exited_, 0, FALSE);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void DirectVideoCapture::Worker() {
    while (QnAtomicLoad(&stop_) == 0) {
        KeWaitForSingleObject(&wake_, Executive, KernelMode, FALSE, nullptr);
        // Every queued request, oldest first; a wake-up taken by a wait below loses none.
        while (QnAtomicLoad(&stop_) == 0) {
            Entry* entry = nullptr;
            {
                SpinLockGuard guard(lock_);
                if (IsListEmpty(&pending_))
                    break;
                entry = CONTAINING_RECORD(pending_.Flink, Entry, link);
                RemoveEntryList(&entry->link);
            }
            LONG slot = control::kNoFrameSlot;
            const bool resolved = ResolveSlot(entry->request.frameSelector, &slot);
            {
                SpinLockGuard guard(lock_);
                entry->frameSlot = slot;
                InsertTailList(&active_, &entry->link);
            }
            if (resolved)
                Transfer(entry);
            {
                SpinLockGuard guard(lock_);
                entry->finished = true;
            }
            KeSetEvent(clientEvent_, 0, FALSE);
        }
    }
}

bool DirectVideoCapture::ResolveSlot(int8_t selector, LONG* slot) {
    if (selector >= 0) {
        *slot = selector;
        return true;
    }
    // -2 and -4 follow the newest complete frame, -1 and -3 the frame being captured.
    const bool newest =
        selector == control::kSelectNewestAt4 || selector == control::kWaitNewestAt4;
    const bool wait = selector == control::kWaitNewestAt4 || selector == control::kWaitNewestAt6;
    LONG& remembered = remembered_[newest ? 0 : 1];
    for (;;) {
        CaptureChannel* engine = host_->CaptureEngine(channel_);
        if (engine == nullptr)
            return false;
        const RingStatus ring = engine->ReadRingStatus();
        const LONG now = static_cast<LONG>(newest ? ring.newestComplete : ring.writingIndex);
        if (!wait || now != remembered) {
            remembered = now;
            *slot = now;
            return true;
        }
        PVOID objects[2] = {&ringEvent_, &wake_};
        LARGE_INTEGER poll;
        poll.QuadPart = -kRingPoll100ns;
        KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &poll, nullptr);
        // A wake-up meant for the queue may be taken here: the worker looks at the queue again
        // after each request anyway.
        if (QnAtomicLoad(&stop_) != 0)
            return false;
    }
}

void DirectVideoCapture::Transfer(Entry* entry) {
    const control::CaptureRequest& r = entry->request;
    // Nothing runs on a device that is not started.
    LARGE_INTEGER now{};
    if (KeWaitForSingleObject(host_->DeviceStartedEvent(), Executive, KernelMode, FALSE, &now) !=
        STATUS_SUCCESS) {
        return;
    }
    TransferRequest request;
    request.channel = channel_;
    request.ringIndex = static_cast<ULONG>(entry->frameSlot);
    request.allowStatusPicture = r.processingFlag != 0;
    request.mappings = entry->mappings;
    request.mappingCount = entry->mappingCount;
    request.data = static_cast<UCHAR*>(entry->buffer->Address());
    request.length = entry->buffer->Length();
    request.fourcc = r.pixelFormat;
    request.width = r.width;
    request.height = r.height;
    request.stride = r.stride;
    request.bitCount = BitsPerPixel(r.pixelFormat);
    request.bottomUp = r.lastParameter != 0;
    request.target =
        KS_RECT{r.destination.left, r.destination.top, r.destination.right, r.destination.bottom};
    // The processing parameters: colour, quantization, saturation, deinterlace and aspect
    // conversion; brightness, contrast, saturation and hue (0 keeps contrast and saturation
    // neutral); the output aspect; the source rectangle crops.
    request.processing.crop = KS_RECT{r.source.left, r.source.top, r.source.right, r.source.bottom};
    request.processing.colourFormat = r.parameters32[0];
    request.processing.quantizationRange = r.parameters32[1];
    request.processing.saturationRange = r.parameters32[2];
    request.processing.deinterlaceMode = r.parameters32[3];
    request.processing.aspectConversionMode = r.parameters32[4];
    request.processing.aspectX = r.parameter68;
    request.processing.aspectY = r.parameter72;
    const auto i16 = [](uint16_t v) { return static_cast<LONG>(static_cast<int16_t>(v)); };
    request.adjustments.brightness = i16(r.parameters16[0]);
    request.adjustments.contrast = r.parameters16[1] != 0 ? r.parameters16[1] : 100;
    request.adjustments.saturation = r.parameters16[2] != 0 ? r.parameters16[2] : 100;
    request.adjustments.hue = i16(r.parameters16[3]);
    request.stopRequested = &stop_;
    request.stopEvent = &wake_;
    // The request's overlay: its rectangles clipped to the picture and to the image.
    TransferOverlay overlay;
    OverlayRectangle clipped[kMaximumOverlayRectangles];
    OverlayImageView image;
    if (entry->overlayCount != 0 && entry->images->Find(entry->overlayImage, &image) &&
        image.address <= 0xFFFFFFFFull) {
        const ULONG count = ClipOverlayRectangles(entry->overlayRectangles, entry->overlayCount,
                                                  r.width, r.height, image, clipped);
        overlay = {static_cast<ULONG>(image.address), static_cast<LONG>(image.pitch), clipped,
                   count};
        if (count != 0)
            request.overlay = &overlay;
    }
    const NTSTATUS status = RunTransfer(host_->TransferPaths(), TransferRoute::kDirect, request);
    if (NT_SUCCESS(status)) {
        // The lines of the area written: the destination clamped to the picture, or all of it.
        const LONG top = r.destination.top > 0 ? r.destination.top : 0;
        const LONG bottom =
            r.destination.bottom < LONG{r.height} ? r.destination.bottom : LONG{r.height};
        const bool area = r.destination.left < r.destination.right && top < bottom;
        SpinLockGuard guard(lock_);
        entry->lines = static_cast<USHORT>(area ? bottom - top : LONG{r.height});
    }
    // A private lock of the buffer ends with its transfer.
    if (entry->mdl != nullptr) {
        entry->ownMapping.Release();
        MmUnlockPages(entry->mdl);
        IoFreeMdl(entry->mdl);
        entry->mdl = nullptr;
    }
}

NTSTATUS DirectVideoCapture::ReferenceOverlay(const control::CaptureRequest& r, Entry* entry) {
    if (r.overlayImage == 0)
        return STATUS_SUCCESS;
    if (!OverlayRectanglesFrom(reinterpret_cast<const UCHAR*>(&r) +
                                   offsetof(control::CaptureRequest, overlayRectangles),
                               r.overlayRectangleCount, entry->overlayRectangles))
        return STATUS_INVALID_PARAMETER;
    // Resolved and referenced now, so that a release while the request waits or runs is safe.
    OverlayImages& images = host_->OverlayImageList();
    if (!NT_SUCCESS(images.AddReference(r.overlayImage, nullptr)))
        return STATUS_INVALID_HANDLE;
    entry->images = &images;
    entry->overlayImage = r.overlayImage;
    entry->overlayCount = r.overlayRectangleCount;
    return STATUS_SUCCESS;
}

void DirectVideoCapture::Free(Entry* entry, PinnedBuffers& pinned) {
    if (entry->images != nullptr && entry->overlayImage != 0)
        (void)entry->images->Release(entry->overlayImage, nullptr);
    if (entry->pinned)
        pinned.Release(entry->request.bufferAddress);
    if (entry->mappings != nullptr)
        ExFreePoolWithTag(entry->mappings, kDriverPoolTag);
    entry->ownMapping.Release();
    if (entry->mdl != nullptr) {
        MmUnlockPages(entry->mdl);
        IoFreeMdl(entry->mdl);
    }
    PoolDelete(entry, kDriverPoolTag);
}
