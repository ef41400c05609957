// What a client of the control protocol opens on one video or audio capture filter and keeps
// beyond a single request: timers on the board clock and notification subscriptions. Each is
// known to the client only by an opaque id, unique in the driver and never reused, that is
// looked up in this filter's own lists; everything still open is released when the filter
// closes. Pinned user buffers, the direct video and audio captures and the references this
// filter holds on the device's overlay images are kept here too.
#pragma once

#include "driver/control/client_list.h"
#include "driver/control/control_host.h"
#include "driver/control/control_request.h"
#include "driver/control/direct_audio_capture.h"
#include "driver/control/direct_video_capture.h"
#include "driver/control/pinned_buffers.h"
#include "platform/kernel/dispatcher.h"

class FilterControlContext {
  public:
    // Opened at once by one filter; more are refused with STATUS_INSUFFICIENT_RESOURCES, so
    // that one client cannot take the board clock's queue or a channel's notifier from the
    // streams.
    static constexpr ULONG kMaxTimers = 16;
    static constexpr ULONG kMaxSubscriptions = 16;
    static constexpr ULONG kMaxImageReferences = 16;

    // `host` may be null (a filter of no device): every session request then fails.
    FilterControlContext(ControlHost* host, ULONG channel);
    ~FilterControlContext();
    FilterControlContext(const FilterControlContext&) = delete;
    FilterControlContext& operator=(const FilterControlContext&) = delete;

    // Answers the session items; STATUS_NOT_IMPLEMENTED for every other id.
    NTSTATUS Handle(ControlRequest& request);
    // Closes the direct video capture and returns every timer, subscription and pinned buffer
    // this filter still holds.
    void ReleaseAll();

  private:
    // The client's event named in the request, referenced; then an entry in `list` made by
    // `make()`, whose new id is the answer.
    template <typename Resource, typename Make>
    NTSTATUS Open(ControlRequest& request, ULONG64 eventValue, ClientList<Resource>& list,
                  Make&& make);

    NTSTATUS CreateTimer(ControlRequest& request);
    NTSTATUS DeleteTimer(ControlRequest& request);
    NTSTATUS ScheduleTimer(ControlRequest& request);
    NTSTATUS Register(ControlRequest& request);
    NTSTATUS Unregister(ControlRequest& request);
    NTSTATUS TakeStatus(ControlRequest& request);
    NTSTATUS ChangeMask(ControlRequest& request);
    NTSTATUS OpenCapture(ControlRequest& request);
    NTSTATUS QueueCapture(ControlRequest& request);
    NTSTATUS CaptureResult(ControlRequest& request);
    NTSTATUS CloseCapture();
    NTSTATUS PinBuffer(ControlRequest& request);
    NTSTATUS UnpinBuffer(ControlRequest& request);
    // Overlay images (overlay_image_items.cpp).
    NTSTATUS CreateImage(ControlRequest& request);
    NTSTATUS AddImageReference(ControlRequest& request);
    NTSTATUS ReleaseImage(ControlRequest& request);
    NTSTATUS UploadImage(ControlRequest& request);
    // The slot of `handle` among this filter's references, or kMaxImageReferences.
    ULONG HeldImage(ULONG64 handle) const;
    void ReleaseImages();
    // Open, frame and close of the direct audio capture.
    NTSTATUS DirectAudio(ControlRequest& request);

    void FreeTimer(ClientList<TimerEntry>::Entry* timer);
    void FreeSubscription(ClientList<NotificationSubscriber>::Entry* subscription);

    ControlHost* host_;
    ULONG channel_;
    KMUTEX mutex_;  // the lists
    ClientList<TimerEntry> timers_{kMaxTimers};
    ClientList<NotificationSubscriber> subscriptions_{kMaxSubscriptions};
    PinnedBuffers pinned_;
    ULONG64 images_[kMaxImageReferences] = {};  // 0: a free slot
    DirectVideoCapture capture_;
    DirectAudioCapture audio_;  // under the mutex
};
