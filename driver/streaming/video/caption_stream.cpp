#include "driver/streaming/video/caption_stream.h"

#include <cstring>

#include "driver/core/support/system_thread.h"
#include "driver/input/status/input_status.h"
#include "driver/streaming/video/streaming_host.h"
#include "platform/kernel/interlocked.h"

namespace {

constexpr LONGLONG kDeviceStartedTimeout = 10000000;  // 1 s
constexpr ULONG64 kCaptionBit = StatusNotify::kCaptions;

}  // namespace

CaptionStream::CaptionStream(KSPIN* pin, StreamingHost* host, bool line21)
    : pin_(pin), host_(host), line21_(line21) {
    KeInitializeEvent(&notified_, SynchronizationEvent, FALSE);
}

CaptionStream::~CaptionStream() {
    Stop();
}

NTSTATUS CaptionStream::Start() {
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    LARGE_INTEGER timeout;
    timeout.QuadPart = -kDeviceStartedTimeout;
    if (KeWaitForSingleObject(host_->DeviceStartedEvent(), Executive, KernelMode, FALSE,
                              &timeout) != STATUS_SUCCESS)
        return STATUS_DEVICE_NOT_READY;
    subscriber_ = host_->Notifiers().Subscribe(kCaptionChannel, kCaptionBit, &notified_);
    if (subscriber_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    InterlockedExchange(&stop_, 0);

    const NTSTATUS status = StartSystemThread(&WorkerMain, this, &thread_);
    if (!NT_SUCCESS(status)) {
        // The worker may run but cannot be waited for: tell it to end and let it go.
        InterlockedExchange(&stop_, 1);
        KeSetEvent(&notified_, 0, FALSE);
    }
    return status;
}

void CaptionStream::Stop() {
    InterlockedExchange(&stop_, 1);
    KeSetEvent(&notified_, 0, FALSE);
    JoinSystemThread(&thread_);
    if (subscriber_ != nullptr) {
        host_->Notifiers().Unsubscribe(kCaptionChannel, subscriber_);
        subscriber_ = nullptr;
    }
}

void CaptionStream::WorkerMain(PVOID context) {
    auto* stream = static_cast<CaptionStream*>(context);
    KeSetPriorityThread(KeGetCurrentThread(), kCaptionWorkerPriority);
    stream->Run();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void CaptionStream::Run() {
    // What waited before the pin ran is not this stream's.
    Drain(false);
    while (InterlockedCompareExchange(&stop_, 0, 0) == 0) {
        KeWaitForSingleObject(&notified_, Executive, KernelMode, FALSE, nullptr);
        if (InterlockedCompareExchange(&stop_, 0, 0) != 0)
            break;
        if ((host_->Notifiers().TakeBits(kCaptionChannel, subscriber_) & kCaptionBit) != 0)
            Drain(true);
    }
}

void CaptionStream::Drain(bool deliver) {
    if (line21_) {
        for (USHORT pair = host_->ReadCaption608(); pair != 0; pair = host_->ReadCaption608()) {
            const UCHAR bytes[2] = {static_cast<UCHAR>(pair), static_cast<UCHAR>(pair >> 8)};
            if (deliver)
                Deliver(bytes, sizeof(bytes));
        }
        return;
    }
    UCHAR packet[kCaptionPacketMaxBytes];
    ULONG length = 0;
    while (host_->ReadCaption708(packet, &length)) {
        // The sample is the header and the data count's bytes.
        const ULONG bytes = length >= 3 ? ULONG{packet[2]} + 3 : 0;
        if (deliver && bytes <= length)
            Deliver(packet, bytes);
    }
}

void CaptionStream::Deliver(const UCHAR* bytes, ULONG length) {
    PKSSTREAM_POINTER pointer =
        KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    if (pointer == nullptr) {
        ++dropped_;
        return;
    }
    KSSTREAM_HEADER* header = pointer->StreamHeader;
    if (header == nullptr || header->Data == nullptr || length == 0 ||
        length > header->FrameExtent) {
        ++dropped_;
        KsStreamPointerUnlock(pointer, FALSE);
        return;
    }
    std::memcpy(header->Data, bytes, length);
    header->DataUsed = length;
    header->OptionsFlags = 0;
    ++delivered_;
    KsStreamPointerUnlock(pointer, TRUE);
}
