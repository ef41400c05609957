// Starting and stopping a video pin's stream engine, and its worker thread: paced by the
// hardware clock (one buffer per frame duration of the pin's format, from the newest complete
// ring frame) or, in low-latency mode with a locked input, by the input itself (one buffer per
// new input frame, transferred while the frame is still being captured).
#include "driver/streaming/video/video_stream.h"

#include "driver/core/support/pool_tags.h"
#include "driver/core/support/system_thread.h"
#include "driver/streaming/video/streaming_host.h"
#include "driver/streaming/video/video_pin.h"
#include "driver/streaming/video/video_stream_worker.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/pool.h"

// Does nothing when the pin already has a stream. The pin receives the pointer only after a
// successful start, so a failure leaves it null.
NTSTATUS StartStreaming(VideoPinContext* pin) {
    if (pin == nullptr || pin->Filter() == nullptr || pin->Filter()->Host() == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    if (pin->stream != nullptr)
        return STATUS_SUCCESS;
    auto* stream = new (NonPagedPoolNx, kDriverPoolTag) VideoStream(pin);
    if (stream == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = stream->Start();
    if (!NT_SUCCESS(status)) {
        // Start can fail with only the timer or only the subscription obtained; Stop releases
        // whichever exists.
        stream->Stop();
        PoolDelete(stream, kDriverPoolTag);
        return status;
    }
    pin->stream = stream;
    return STATUS_SUCCESS;
}

void StopStreaming(VideoPinContext* pin) {
    if (pin == nullptr || pin->stream == nullptr)
        return;
    VideoStream* stream = pin->stream;
    // Detached before the wait for the worker, so a later call finds null and returns.
    pin->stream = nullptr;
    stream->Stop();
    PoolDelete(stream, kDriverPoolTag);
}

VideoStream::VideoStream(VideoPinContext* pin)
    : pin_(pin),
      filter_(pin->Filter()),
      host_(pin->Filter()->Host()),
      channel_(pin->Filter()->Channel()) {
    // The first two events reset themselves when a wait takes them, one wake for one signal.
    // stopping_ stays set until Start clears it.
    KeInitializeEvent(&notified_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&timerFired_, SynchronizationEvent, FALSE);
    KeInitializeEvent(&stopping_, NotificationEvent, FALSE);
}

VideoStream::~VideoStream() {
    Stop();
}

NTSTATUS VideoStream::Start() {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -kDeviceStartedTimeout;
    // A timeout is reported as STATUS_TIMEOUT, which NT_SUCCESS would accept, hence the exact
    // comparison. The negative value makes the timeout relative.
    if (KeWaitForSingleObject(host_->DeviceStartedEvent(), Executive, KernelMode, FALSE,
                              &timeout) != STATUS_SUCCESS)
        return STATUS_DEVICE_NOT_READY;

    // The notifications come from the filter's own channel, whose ring and input the worker
    // reads.
    timer_ = host_->ClockQueue().AllocateEntry(&timerFired_);
    subscriber_ = host_->Notifiers().Subscribe(channel_, kStreamNotifyMask, &notified_);
    if (timer_ == nullptr || subscriber_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;

    const SettingsValues settings = host_->Settings().Values();
    tilingDetection_ = settings.enableGpuTilingDetection;
    timestampMode_ = settings.timestampMode;
    timestampOffset_ = static_cast<LONG>(settings.timestampOffsetVideo);

    const LONGLONG duration = pin_->Format().frameDuration;
    // A duration that is not positive or exceeds 32 bits is passed as 0 instead of being
    // truncated.
    StartPacing(&pacer_, Now(),
                duration > 0 && duration <= 0xFFFFFFFFll ? static_cast<ULONG>(duration) : 0);
    // Numbering goes on from where the pin left off (a pause, or the device's sleep); the pin
    // starts again from zero when it stops.
    counts_ = pin_->Counters();
    // PublishCounters takes these totals from the pacer and the input counts, not from counts_, so
    // both must be seeded or the published numbers would drop back.
    pacer_.delivered = counts_.delivered;
    pacer_.dropped = counts_.dropped;
    inputCounts_ = {counts_.ringOverwritten, counts_.repeated};
    tracker_ = {};
    tiling_.Forget();
    // Cleared before the thread exists; a flag left from an earlier stop would end the new worker
    // at its first wake.
    InterlockedExchange(&stop_, 0);
    KeClearEvent(&stopping_);
    filter_->PrepareStreamOsd(pin_->StreamSlot());

    const NTSTATUS status = StartSystemThread(&WorkerMain, this, &thread_);
    if (!NT_SUCCESS(status)) {
        // The worker may run but cannot be waited for: tell it to end and let it go.
        InterlockedExchange(&stop_, 1);
        KeSetEvent(&notified_, 0, FALSE);
    }
    return status;
}

// The flag is set before the events, so a worker they wake already sees it.
void VideoStream::Stop() {
    InterlockedExchange(&stop_, 1);
    KeSetEvent(&stopping_, 0, FALSE);
    KeSetEvent(&notified_, 0, FALSE);
    // The worker uses the timer entry and the subscription until it ends, so both are released
    // only after this wait.
    JoinSystemThread(&thread_);
    filter_->ReleaseStreamOsd(pin_->StreamSlot());
    if (timer_ != nullptr) {
        host_->ClockQueue().FreeEntry(timer_);
        timer_ = nullptr;
    }
    if (subscriber_ != nullptr) {
        host_->Notifiers().Unsubscribe(channel_, subscriber_);
        subscriber_ = nullptr;
    }
    tiling_.Forget();
}

void VideoStream::WorkerMain(PVOID context) {
    static_cast<VideoStream*>(context)->Run();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

// Run keeps the answer and asks again only when a notification reports a signal change.
ULONG VideoStream::ReadSignalState() {
    return host_->TransferPaths().SignalState(channel_);
}

// Losing the lock drops the stream back to clock pacing even while the setting stays on.
bool VideoStream::LowLatencyWanted(ULONG signalState) {
    return filter_->StreamProcessing(pin_->StreamSlot()).lowLatency != 0 &&
           signalState == kSignalLocked;
}

ULONG64 VideoStream::Now() {
    return HardwareClockQueue::ReadCounter(
        RegisterBlock(&host_->RegisterWindow(), BlockBase::kTimeBase));
}

void VideoStream::Schedule(ULONG64 due) {
    // There is one timer entry, so an earlier deadline is withdrawn before the new one is queued.
    // The mask keeps the signed value from turning negative.
    host_->ClockQueue().Cancel(timer_);
    host_->ClockQueue().Schedule(static_cast<LONGLONG>(due & 0x7FFFFFFFFFFFFFFFull), timer_);
}

void VideoStream::PublishCounters() {
    DroppedFramesDetail counts = counts_;
    counts.delivered = pacer_.delivered;
    counts.dropped = pacer_.dropped;
    // Drops not caused by an empty buffer count as late: 5 dropped with 2 empty buffers give 3.
    counts.late = pacer_.dropped - counts_.emptyBuffers;
    counts.ringOverwritten = inputCounts_.overwritten;
    counts.repeated = inputCounts_.repeated;
    pin_->PublishCounters(counts);
}

namespace {

// Whether a synchronization event is signalled, taking the signal.
bool Poll(PKEVENT event) {
    // A zero timeout tests the event without blocking.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &zero) == STATUS_SUCCESS;
}

}  // namespace

void VideoStream::Run() {
    KeSetPriorityThread(KeGetCurrentThread(), kStreamWorkerPriority);
    // Pending bits are taken before the state is read. In the other order, a change arriving
    // between the two steps would be discarded and the state would stay stale.
    host_->Notifiers().TakeBits(channel_, subscriber_);
    ULONG signalState = ReadSignalState();
    Schedule(pacer_.due);
    PVOID objects[] = {&notified_, &timerFired_};
    for (;;) {
        const NTSTATUS woke = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode,
                                                       FALSE, nullptr, nullptr);
        // Tested right after the wait, before any delivery, and the timer is cancelled so that it
        // does not fire for a worker that has ended.
        if (QnAtomicLoad(&stop_) != 0) {
            host_->ClockQueue().Cancel(timer_);
            return;
        }
        bool lowLatency = LowLatencyWanted(signalState);
        CaptureChannel* channel = host_->CaptureEngine(channel_);
        const ULONG newest = channel != nullptr ? channel->NewestCompleteIndex() : 0;
        const ULONG capturing = channel != nullptr ? channel->CurrentRingIndex() : 0;

        // The wait consumes only the event that ended it, so the other is polled. Frame and timer
        // work can then share one wake, and neither holds up the other.
        if (woke == STATUS_WAIT_0 || Poll(&notified_)) {
            const ULONG64 bits = host_->Notifiers().TakeBits(channel_, subscriber_);
            if ((bits & kSignalChangedBit) != 0) {
                // The mode is worked out again at once, so a frame reported in the same wake is
                // already handled under the new state.
                signalState = ReadSignalState();
                lowLatency = LowLatencyWanted(signalState);
            }
            if ((bits & kNewFrameBit) != 0 && lowLatency && channel != nullptr)
                DeliverFrame(capturing, true);
        }
        if (woke == STATUS_WAIT_0 + 1 || Poll(&timerFired_)) {
            // In low-latency mode the timer delivers nothing, but it still advances the pacing and
            // publishes the counters.
            if (!lowLatency && channel != nullptr)
                DeliverFrame(newest, false);
            // The clock is read after the delivery, so the time that took is included. Publishing
            // follows so that it reports the pacer as this step leaves it.
            const ULONG64 due = AdvancePacing(&pacer_, Now(), lowLatency);
            PublishCounters();
            Schedule(due);
        }
    }
}
