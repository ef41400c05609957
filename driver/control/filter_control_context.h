// What a client of the control protocol opens on one video or audio capture filter and keeps
// beyond a single request: timers on the board clock, notification subscriptions and a direct
// audio capture. Timers and subscriptions are known to the client only by an opaque id, unique
// in the driver and never reused, that is looked up in this filter's own lists; everything still
// open is released when the filter closes. The direct video capture, overlay image and pinned
// buffer items are answered here as well: this driver does not offer them yet and refuses them.
#pragma once

#include "driver/control/client_list.h"
#include "driver/control/control_host.h"
#include "driver/control/control_request.h"
#include "driver/control/direct_audio_capture.h"
#include "platform/kernel/dispatcher.h"

class FilterControlContext {
  public:
    // Opened at once by one filter; more are refused with STATUS_INSUFFICIENT_RESOURCES, so
    // that one client cannot take the board clock's queue or a channel's notifier from the
    // streams.
    static constexpr ULONG kMaxTimers = 16;
    static constexpr ULONG kMaxSubscriptions = 16;

    // `host` may be null (a filter of no device): every session request then fails.
    FilterControlContext(ControlHost* host, ULONG channel);
    ~FilterControlContext();
    FilterControlContext(const FilterControlContext&) = delete;
    FilterControlContext& operator=(const FilterControlContext&) = delete;

    // Answers the session items; STATUS_NOT_IMPLEMENTED for every other id.
    NTSTATUS Handle(ControlRequest& request);
    // Returns every timer and subscription this filter still holds.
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
    // Open, frame and close of the direct audio capture.
    NTSTATUS DirectAudio(ControlRequest& request);

    void FreeTimer(ClientList<TimerEntry>::Entry* timer);
    void FreeSubscription(ClientList<NotificationSubscriber>::Entry* subscription);

    ControlHost* host_;
    ULONG channel_;
    KMUTEX mutex_;  // the lists
    ClientList<TimerEntry> timers_{kMaxTimers};
    ClientList<NotificationSubscriber> subscriptions_{kMaxSubscriptions};
    DirectAudioCapture audio_;  // under the mutex
};
