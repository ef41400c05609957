// A filter's direct video capture: a client queues capture requests, each naming a frame of the
// channel's ring (or the newest one, or the next new one) and a buffer of its own memory, and a
// worker thread of the capture transfers each frame through a transfer path into that buffer. The
// client's event is signalled when a request is finished; it reads the results oldest first.
//
// Only the client's own memory is ever written: a buffer it pinned before, or one locked and
// mapped for the request. A request naming physical pages is refused. The caller serialises
// Open, Request, Result and Close (the filter's context mutex).
#pragma once

#include "driver/control/control_host.h"
#include "driver/control/pinned_buffers.h"
#include "platform/kernel/list.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/thread.h"
#include "shared/control/session_records.h"

class DirectVideoCapture {
  public:
    // Requests queued, in transfer or finished but not read yet, at once.
    static constexpr ULONG kMaxRequests = 8;
    // How often a request that waits for a new frame looks at the ring again.
    static constexpr LONGLONG kRingPoll100ns = 200000;  // 20 ms

    DirectVideoCapture(ControlHost* host, ULONG channel);
    ~DirectVideoCapture();
    DirectVideoCapture(const DirectVideoCapture&) = delete;
    DirectVideoCapture& operator=(const DirectVideoCapture&) = delete;

    bool IsOpen() const { return open_; }
    // STATUS_DEVICE_BUSY when open already; the event's status; STATUS_INSUFFICIENT_RESOURCES
    // when the subscription or the worker cannot be had. A failure leaves it closed.
    NTSTATUS Open(PKEVENT clientEvent);
    // Checks the request and queues it. STATUS_INVALID_DEVICE_STATE before open;
    // STATUS_ACCESS_DENIED for a physical-page list; STATUS_INVALID_PARAMETER for an unknown
    // format, an empty or oversized picture, a stride too short for a line, a frame selector
    // outside the ring and -1..-4; STATUS_BUFFER_TOO_SMALL
    // when the buffer cannot hold the picture; STATUS_INVALID_HANDLE for an overlay image that
    // is not live; STATUS_INSUFFICIENT_RESOURCES when kMaxRequests are out; the probe's or the
    // mapping's status for the buffer.
    NTSTATUS Request(const control::CaptureRequest& request, PinnedBuffers& pinned);
    // The oldest request taken by the worker; a finished one is then forgotten.
    NTSTATUS Result(control::CaptureResult* result, PinnedBuffers& pinned);
    // Stops the worker and returns every request. Nothing when closed.
    void Close(PinnedBuffers& pinned);

  private:
    struct Entry;

    static void WorkerMain(PVOID context);
    void Worker();
    // The slot a request's selector names; false when the capture closes while waiting.
    bool ResolveSlot(int8_t selector, LONG* slot);
    void Transfer(Entry* entry);
    static void Free(Entry* entry, PinnedBuffers& pinned);
    // Takes the request's overlay image and rectangles into `entry`, with a reference on the
    // image. STATUS_INVALID_HANDLE for an image that is not live; STATUS_INVALID_PARAMETER for an
    // empty or negative rectangle.
    NTSTATUS ReferenceOverlay(const control::CaptureRequest& r, Entry* entry);

    ControlHost* host_;
    ULONG channel_;
    bool open_ = false;
    PKEVENT clientEvent_ = nullptr;
    NotificationSubscriber* subscriber_ = nullptr;
    KEVENT ringEvent_{};  // the internal subscription's: frames started and completed
    KEVENT wake_{};       // a request was queued, or the capture closes
    KEVENT exited_{};
    volatile LONG stop_ = 0;
    PKTHREAD thread_ = nullptr;
    LONG remembered_[2] = {control::kNoFrameSlot, control::kNoFrameSlot};  // newest, writing

    KSPIN_LOCK lock_{};  // the two lists and the count
    LIST_ENTRY pending_;
    LIST_ENTRY active_;
    ULONG entries_ = 0;
};
