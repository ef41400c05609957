// What a running video pin's stream engine keeps: its notifier subscription and hardware-clock
// timer entry, the pacing of its frames, the tiling verdicts of its buffers, and the worker
// thread that fills the pin's buffers. One exists from StartStreaming to StopStreaming.
#pragma once

#include "driver/core/service/channel_notifier.h"
#include "driver/core/support/timer_queue.h"
#include "driver/streaming/engine/frame_completion.h"
#include "driver/streaming/engine/frame_pacing.h"
#include "driver/streaming/engine/input_frame_tracker.h"
#include "driver/streaming/engine/run_transfer.h"
#include "driver/streaming/engine/tiling_probe.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/thread.h"
#include "shared/dropped_frames_detail.h"

class StreamingHost;
class VideoFilterContext;
class VideoPinContext;

// Notifications the worker wants: the input signal changed, a new frame started.
inline constexpr ULONG64 kStreamNotifyMask = 0x120;
inline constexpr ULONG64 kSignalChangedBit = 0x20;
inline constexpr ULONG64 kNewFrameBit = 0x100;
inline constexpr KPRIORITY kStreamWorkerPriority = 16;
// How long a starting stream waits for the device to be started.
inline constexpr LONGLONG kDeviceStartedTimeout = 10000000;  // 1 s

class VideoStream {
  public:
    explicit VideoStream(VideoPinContext* pin);
    ~VideoStream();
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // Subscribes, takes a timer entry and starts the worker. PASSIVE_LEVEL.
    NTSTATUS Start();
    // Ends the worker and gives back what Start took; safe after a partial Start.
    void Stop();

    // Fills and completes the leading buffer of the pin's queue from ring entry `ringIndex`;
    // nothing but a count when no buffer is queued. A buffer too small for the pin's current
    // format, or one the transfer could not fill, is returned at once with no data and counted
    // as dropped.
    void DeliverFrame(ULONG ringIndex, bool lowLatency);

  private:
    static void WorkerMain(PVOID context);
    void Run();
    ULONG ReadSignalState();
    bool LowLatencyWanted(ULONG signalState);
    ULONG64 Now();
    void Schedule(ULONG64 due);
    void PublishCounters();
    // Stamps and completes the buffer under `pointer` with `dataUsed` bytes.
    void CompleteFrame(PKSSTREAM_POINTER pointer, ULONG dataUsed);
    // Completes the buffer under `pointer` with no data, counting the frame as dropped.
    void CompleteEmpty(PKSSTREAM_POINTER pointer);

    VideoPinContext* pin_;
    VideoFilterContext* filter_;
    StreamingHost* host_;
    ULONG channel_;

    NotificationSubscriber* subscriber_ = nullptr;
    TimerEntry* timer_ = nullptr;
    KEVENT notified_{};
    KEVENT timerFired_{};
    KEVENT stopping_{};  // set with the stop flag; ends a transfer's waits for lines
    PKTHREAD thread_ = nullptr;
    volatile LONG stop_ = 0;

    FramePacer pacer_{};            // frames delivered and dropped
    DroppedFramesDetail counts_{};  // the other counts; its delivered and dropped are unused
    InputFrameTracker tracker_{};
    InputFrameCounts inputCounts_{};
    TilingProbe tiling_;
    bool tilingDetection_ = false;
    ULONG timestampMode_ = 0;
    LONG timestampOffset_ = 0;  // milliseconds
};
