#include "driver/control/filter_control_context.h"

#include <cstdint>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/access.h"
#include "platform/kernel/event_object.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/pool.h"
#include "shared/control/property_parameters.h"
#include "shared/control/session_records.h"

namespace {

// Ids are unique in the driver and never reused, so that a handle of another filter or one
// already closed is never found in a filter's lists.
volatile LONG64 g_lastHandleId = 0;

ULONG64 NextHandleId() {
    return static_cast<ULONG64>(InterlockedIncrement64(&g_lastHandleId));
}

// The client's event behind the 64-bit value it sent, referenced.
NTSTATUS ReferenceClientEvent(ULONG64 value, PKEVENT* event) {
    PVOID object = nullptr;
    const NTSTATUS status =
        ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)),
                                  SYNCHRONIZE, *ExEventObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    *event = static_cast<PKEVENT>(object);
    return STATUS_SUCCESS;
}

template <typename T>
T* Allocate() {
    return new (NonPagedPoolNx, kDriverPoolTag) T{};
}

}  // namespace

FilterControlContext::FilterControlContext(ControlHost* host, ULONG channel)
    : host_(host), channel_(channel) {
    KeInitializeMutex(&mutex_, 0);
    InitializeListHead(&timers_);
    InitializeListHead(&subscriptions_);
}

FilterControlContext::~FilterControlContext() {
    ReleaseAll();
}

NTSTATUS FilterControlContext::Handle(ControlRequest& request) {
    switch (request.Id()) {
        case KSPROPERTY_CAPTURE_TIMER_CREATE:
            return CreateTimer(request);
        case KSPROPERTY_CAPTURE_TIMER_DELETE:
            return DeleteTimer(request);
        case KSPROPERTY_CAPTURE_TIMER_SCHEDULE:
            return ScheduleTimer(request);
        case KSPROPERTY_CAPTURE_NOTIFY_REGISTER:
            return Register(request);
        case KSPROPERTY_CAPTURE_NOTIFY_UNREGISTER:
            return Unregister(request);
        case KSPROPERTY_CAPTURE_NOTIFY_STATUS:
            return TakeStatus(request);
        case KSPROPERTY_CAPTURE_NOTIFY_MASK:
            return ChangeMask(request);
        case KSPROPERTY_CAPTURE_DIRECT_VIDEO_OPEN:
        case KSPROPERTY_CAPTURE_DIRECT_VIDEO_REQUEST:
        case KSPROPERTY_CAPTURE_DIRECT_VIDEO_RESULT:
        case KSPROPERTY_CAPTURE_DIRECT_VIDEO_CLOSE:
        case KSPROPERTY_CAPTURE_DIRECT_AUDIO_OPEN:
        case KSPROPERTY_CAPTURE_DIRECT_AUDIO_FRAME:
        case KSPROPERTY_CAPTURE_DIRECT_AUDIO_CLOSE:
        case KSPROPERTY_CAPTURE_OVERLAY_IMAGE_CREATE:
        case KSPROPERTY_CAPTURE_OVERLAY_IMAGE_ADDREF:
        case KSPROPERTY_CAPTURE_OVERLAY_IMAGE_RELEASE:
        case KSPROPERTY_CAPTURE_OVERLAY_IMAGE_UPLOAD:
        case KSPROPERTY_CAPTURE_USER_BUFFER_PIN:
        case KSPROPERTY_CAPTURE_USER_BUFFER_UNPIN:
            // Direct capture, overlay images and pinned buffers are not offered yet.
            return STATUS_NOT_SUPPORTED;
        default:
            return STATUS_NOT_IMPLEMENTED;
    }
}

// ---- timers ----

NTSTATUS FilterControlContext::CreateTimer(ControlRequest& request) {
    control::HandleParameter eventValue{};
    if (!request.Parameter(&eventValue))
        return STATUS_INVALID_PARAMETER;
    if (request.dataBytes < sizeof(ULONG64))
        return STATUS_BUFFER_TOO_SMALL;
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    PKEVENT event = nullptr;
    NTSTATUS status = ReferenceClientEvent(eventValue.handle, &event);
    if (!NT_SUCCESS(status))
        return status;

    KMutexGuard guard(mutex_);
    Timer* timer = timerCount_ < kMaxTimers ? Allocate<Timer>() : nullptr;
    TimerEntry* entry = timer != nullptr ? host_->ClockQueue().AllocateEntry(event) : nullptr;
    if (entry == nullptr) {
        if (timer != nullptr)
            PoolDelete(timer, kDriverPoolTag);
        ObDereferenceObject(event);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    timer->id = NextHandleId();
    timer->entry = entry;
    timer->event = event;
    InsertTailList(&timers_, &timer->link);
    ++timerCount_;
    return request.Reply(timer->id);
}

NTSTATUS FilterControlContext::DeleteTimer(ControlRequest& request) {
    ULONG64 id = 0;
    if (!request.Payload(&id))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    Timer* timer = FindTimer(id);
    if (timer == nullptr)
        return STATUS_INVALID_HANDLE;
    FreeTimer(timer);
    return STATUS_SUCCESS;
}

NTSTATUS FilterControlContext::ScheduleTimer(ControlRequest& request) {
    control::TimerSchedule schedule{};
    if (!request.Payload(&schedule))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    Timer* timer = FindTimer(schedule.timer);
    if (timer == nullptr)
        return STATUS_INVALID_HANDLE;
    // The clock counts up from 0 in 64 bits; a due value past the signed range is no time.
    if (schedule.dueClock > static_cast<ULONG64>(INT64_MAX))
        return STATUS_INVALID_PARAMETER;
    HardwareClockQueue& queue = host_->ClockQueue();
    queue.Cancel(timer->entry);
    return queue.Schedule(static_cast<LONGLONG>(schedule.dueClock), timer->entry)
               ? STATUS_SUCCESS
               : STATUS_INSUFFICIENT_RESOURCES;
}

FilterControlContext::Timer* FilterControlContext::FindTimer(ULONG64 id) {
    for (PLIST_ENTRY e = timers_.Flink; e != &timers_; e = e->Flink) {
        Timer* timer = CONTAINING_RECORD(e, Timer, link);
        if (timer->id == id)
            return timer;
    }
    return nullptr;
}

void FilterControlContext::FreeTimer(Timer* timer) {
    RemoveEntryList(&timer->link);
    --timerCount_;
    host_->ClockQueue().FreeEntry(timer->entry);
    ObDereferenceObject(timer->event);
    PoolDelete(timer, kDriverPoolTag);
}

// ---- notifications ----

NTSTATUS FilterControlContext::Register(ControlRequest& request) {
    control::NotifyRegisterParameters parameters{};
    if (!request.Parameter(&parameters))
        return STATUS_INVALID_PARAMETER;
    if (request.dataBytes < sizeof(ULONG64))
        return STATUS_BUFFER_TOO_SMALL;
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    PKEVENT event = nullptr;
    NTSTATUS status = ReferenceClientEvent(parameters.event, &event);
    if (!NT_SUCCESS(status))
        return status;

    KMutexGuard guard(mutex_);
    Subscription* subscription =
        subscriptionCount_ < kMaxSubscriptions ? Allocate<Subscription>() : nullptr;
    NotificationSubscriber* subscriber =
        subscription != nullptr ? host_->Notifiers().Subscribe(channel_, parameters.mask, event)
                                : nullptr;
    if (subscriber == nullptr) {
        if (subscription != nullptr)
            PoolDelete(subscription, kDriverPoolTag);
        ObDereferenceObject(event);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    subscription->id = NextHandleId();
    subscription->subscriber = subscriber;
    subscription->event = event;
    InsertTailList(&subscriptions_, &subscription->link);
    ++subscriptionCount_;
    return request.Reply(subscription->id);
}

NTSTATUS FilterControlContext::Unregister(ControlRequest& request) {
    ULONG64 id = 0;
    if (!request.Payload(&id))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    Subscription* subscription = FindSubscription(id);
    if (subscription == nullptr)
        return STATUS_INVALID_HANDLE;
    FreeSubscription(subscription);
    return STATUS_SUCCESS;
}

NTSTATUS FilterControlContext::TakeStatus(ControlRequest& request) {
    control::HandleParameter handle{};
    if (!request.Parameter(&handle))
        return STATUS_INVALID_PARAMETER;
    if (request.dataBytes < sizeof(ULONG64))
        return STATUS_BUFFER_TOO_SMALL;
    KMutexGuard guard(mutex_);
    Subscription* subscription = FindSubscription(handle.handle);
    if (subscription == nullptr)
        return STATUS_INVALID_HANDLE;
    const ULONG64 bits = host_->Notifiers().TakeBits(channel_, subscription->subscriber);
    return request.Reply(bits);
}

NTSTATUS FilterControlContext::ChangeMask(ControlRequest& request) {
    control::HandleParameter handle{};
    ULONG64 mask = 0;
    if (!request.Parameter(&handle) || !request.Payload(&mask))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    Subscription* subscription = FindSubscription(handle.handle);
    if (subscription == nullptr)
        return STATUS_INVALID_HANDLE;
    ChannelNotifier* notifier = host_->Notifiers().Channel(channel_);
    if (notifier == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    notifier->SetMask(subscription->subscriber, mask);
    return STATUS_SUCCESS;
}

FilterControlContext::Subscription* FilterControlContext::FindSubscription(ULONG64 id) {
    for (PLIST_ENTRY e = subscriptions_.Flink; e != &subscriptions_; e = e->Flink) {
        Subscription* subscription = CONTAINING_RECORD(e, Subscription, link);
        if (subscription->id == id)
            return subscription;
    }
    return nullptr;
}

void FilterControlContext::FreeSubscription(Subscription* subscription) {
    RemoveEntryList(&subscription->link);
    --subscriptionCount_;
    host_->Notifiers().Unsubscribe(channel_, subscription->subscriber);
    ObDereferenceObject(subscription->event);
    PoolDelete(subscription, kDriverPoolTag);
}

// ---- close ----

void FilterControlContext::ReleaseAll() {
    KMutexGuard guard(mutex_);
    while (!IsListEmpty(&timers_))
        FreeTimer(CONTAINING_RECORD(timers_.Flink, Timer, link));
    while (!IsListEmpty(&subscriptions_))
        FreeSubscription(CONTAINING_RECORD(subscriptions_.Flink, Subscription, link));
}
