// The worker of a running closed-caption pin: it follows the first channel's caption bit and
// turns what the first channel's input queued into the pin's samples, a Line 21 byte pair or a
// caption packet each. One exists from run to stop.
#pragma once

#include "driver/core/service/channel_notifier.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/thread.h"
#include "platform/ks/ks.h"

class StreamingHost;

inline constexpr KPRIORITY kCaptionWorkerPriority = 31;
// Captions always come from the device's first channel.
inline constexpr ULONG kCaptionChannel = 0;

class CaptionStream {
  public:
    CaptionStream(KSPIN* pin, StreamingHost* host, bool line21);
    ~CaptionStream();
    CaptionStream(const CaptionStream&) = delete;
    CaptionStream& operator=(const CaptionStream&) = delete;

    // Waits up to 1 s for the device, subscribes and starts the worker. PASSIVE_LEVEL.
    NTSTATUS Start();
    // Ends the worker and gives back what Start took; safe after a partial Start.
    void Stop();

    ULONG64 SamplesDelivered() const { return delivered_; }
    ULONG64 SamplesDropped() const { return dropped_; }

  private:
    static void WorkerMain(PVOID context);
    void Run();
    // Empties the queues: into samples, or away when `deliver` is false.
    void Drain(bool deliver);
    // Completes the leading frame with `length` bytes; a sample larger than the frame (or with
    // no frame queued) is dropped and the frame kept for the next.
    void Deliver(const UCHAR* bytes, ULONG length);

    KSPIN* pin_;
    StreamingHost* host_;
    bool line21_;
    NotificationSubscriber* subscriber_ = nullptr;
    KEVENT notified_{};
    PKTHREAD thread_ = nullptr;
    volatile LONG stop_ = 0;
    ULONG64 delivered_ = 0;
    ULONG64 dropped_ = 0;
};
