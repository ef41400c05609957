// What a client of the control protocol opens on one video or audio capture filter and keeps
// beyond a single request: timers on the board clock and notification subscriptions. Each is
// known to the client only by an opaque id, unique in the driver and never reused, that is
// looked up in this filter's own lists; everything still open is released when the filter
// closes. The direct capture, overlay image and pinned buffer items are answered here as well:
// this driver does not offer them yet and refuses them.
#pragma once

#include "driver/control/control_host.h"
#include "driver/control/control_request.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/list.h"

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
    struct Timer {
        LIST_ENTRY link;
        ULONG64 id;
        TimerEntry* entry;
        PKEVENT event;
    };
    struct Subscription {
        LIST_ENTRY link;
        ULONG64 id;
        NotificationSubscriber* subscriber;
        PKEVENT event;
    };

    NTSTATUS CreateTimer(ControlRequest& request);
    NTSTATUS DeleteTimer(ControlRequest& request);
    NTSTATUS ScheduleTimer(ControlRequest& request);
    NTSTATUS Register(ControlRequest& request);
    NTSTATUS Unregister(ControlRequest& request);
    NTSTATUS TakeStatus(ControlRequest& request);
    NTSTATUS ChangeMask(ControlRequest& request);

    Timer* FindTimer(ULONG64 id);
    Subscription* FindSubscription(ULONG64 id);
    void FreeTimer(Timer* timer);
    void FreeSubscription(Subscription* subscription);

    ControlHost* host_;
    ULONG channel_;
    KMUTEX mutex_;  // the lists and their counts
    LIST_ENTRY timers_;
    LIST_ENTRY subscriptions_;
    ULONG timerCount_ = 0;
    ULONG subscriptionCount_ = 0;
};
