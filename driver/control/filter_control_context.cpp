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

}  // namespace

FilterControlContext::FilterControlContext(ControlHost* host, ULONG channel)
    : host_(host), channel_(channel), capture_(host, channel) {
    KeInitializeMutex(&mutex_, 0);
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
        case KSPROPERTY_CAPTURE_USER_BUFFER_PIN:
            return PinBuffer(request);
        case KSPROPERTY_CAPTURE_USER_BUFFER_UNPIN:
            return UnpinBuffer(request);
        case KSPROPERTY_CAPTURE_DIRECT_VIDEO_OPEN:
            return OpenCapture(request);
        case KSPROPERTY_CAPTURE_DIRECT_VIDEO_REQUEST:
            return QueueCapture(request);
        case KSPROPERTY_CAPTURE_DIRECT_VIDEO_RESULT:
            return CaptureResult(request);
        case KSPROPERTY_CAPTURE_DIRECT_VIDEO_CLOSE:
            return CloseCapture();
        case KSPROPERTY_CAPTURE_DIRECT_AUDIO_OPEN:
        case KSPROPERTY_CAPTURE_DIRECT_AUDIO_FRAME:
        case KSPROPERTY_CAPTURE_DIRECT_AUDIO_CLOSE:
            return DirectAudio(request);
        case KSPROPERTY_CAPTURE_OVERLAY_IMAGE_CREATE:
            return CreateImage(request);
        case KSPROPERTY_CAPTURE_OVERLAY_IMAGE_ADDREF:
            return AddImageReference(request);
        case KSPROPERTY_CAPTURE_OVERLAY_IMAGE_RELEASE:
            return ReleaseImage(request);
        case KSPROPERTY_CAPTURE_OVERLAY_IMAGE_UPLOAD:
            return UploadImage(request);
        default:
            return STATUS_NOT_IMPLEMENTED;
    }
}

NTSTATUS FilterControlContext::DirectAudio(ControlRequest& request) {
    KMutexGuard guard(mutex_);
    switch (request.Id()) {
        case KSPROPERTY_CAPTURE_DIRECT_AUDIO_OPEN:
            return audio_.Open(host_ != nullptr ? host_->AudioCapture() : nullptr, channel_);
        case KSPROPERTY_CAPTURE_DIRECT_AUDIO_FRAME: {
            if (request.data == nullptr || request.dataBytes < sizeof(control::AudioFrame))
                return STATUS_BUFFER_TOO_SMALL;
            const NTSTATUS status = audio_.Read(static_cast<control::AudioFrame*>(request.data));
            if (NT_SUCCESS(status))
                request.returned = sizeof(control::AudioFrame);
            return status;
        }
        default:
            audio_.Close();
            return STATUS_SUCCESS;
    }
}

template <typename Resource, typename Make>
NTSTATUS FilterControlContext::Open(ControlRequest& request, ULONG64 eventValue,
                                    ClientList<Resource>& list, Make&& make) {
    if (request.dataBytes < sizeof(ULONG64))
        return STATUS_BUFFER_TOO_SMALL;
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    PKEVENT event = nullptr;
    NTSTATUS status = ReferenceClientEvent(eventValue, &event);
    if (!NT_SUCCESS(status))
        return status;
    KMutexGuard guard(mutex_);
    const ULONG64 id = NextHandleId();
    status = list.Add(event, id, [&] { return make(event); });
    return NT_SUCCESS(status) ? request.Reply(id) : status;
}

// ---- timers ----

NTSTATUS FilterControlContext::CreateTimer(ControlRequest& request) {
    control::HandleParameter event{};
    if (!request.Parameter(&event))
        return STATUS_INVALID_PARAMETER;
    return Open(request, event.handle, timers_,
                [this](PKEVENT e) { return host_->ClockQueue().AllocateEntry(e); });
}

NTSTATUS FilterControlContext::DeleteTimer(ControlRequest& request) {
    ULONG64 id = 0;
    if (!request.Payload(&id))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    auto* timer = timers_.Find(id);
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
    auto* timer = timers_.Find(schedule.timer);
    if (timer == nullptr)
        return STATUS_INVALID_HANDLE;
    // The clock counts up from 0 in 64 bits; a due value past the signed range is no time.
    if (schedule.dueClock > static_cast<ULONG64>(INT64_MAX))
        return STATUS_INVALID_PARAMETER;
    HardwareClockQueue& queue = host_->ClockQueue();
    queue.Cancel(timer->resource);
    return queue.Schedule(static_cast<LONGLONG>(schedule.dueClock), timer->resource)
               ? STATUS_SUCCESS
               : STATUS_INSUFFICIENT_RESOURCES;
}

void FilterControlContext::FreeTimer(ClientList<TimerEntry>::Entry* timer) {
    timers_.Remove(timer, [this](TimerEntry* entry) { host_->ClockQueue().FreeEntry(entry); });
}

// ---- notifications ----

NTSTATUS FilterControlContext::Register(ControlRequest& request) {
    control::NotifyRegisterParameters parameters{};
    if (!request.Parameter(&parameters))
        return STATUS_INVALID_PARAMETER;
    return Open(request, parameters.event, subscriptions_, [&](PKEVENT e) {
        return host_->Notifiers().Subscribe(channel_, parameters.mask, e);
    });
}

NTSTATUS FilterControlContext::Unregister(ControlRequest& request) {
    ULONG64 id = 0;
    if (!request.Payload(&id))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    auto* subscription = subscriptions_.Find(id);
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
    auto* subscription = subscriptions_.Find(handle.handle);
    if (subscription == nullptr)
        return STATUS_INVALID_HANDLE;
    return request.Reply(host_->Notifiers().TakeBits(channel_, subscription->resource));
}

NTSTATUS FilterControlContext::ChangeMask(ControlRequest& request) {
    control::HandleParameter handle{};
    ULONG64 mask = 0;
    if (!request.Parameter(&handle) || !request.Payload(&mask))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    auto* subscription = subscriptions_.Find(handle.handle);
    if (subscription == nullptr)
        return STATUS_INVALID_HANDLE;
    ChannelNotifier* notifier = host_->Notifiers().Channel(channel_);
    if (notifier == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    notifier->SetMask(subscription->resource, mask);
    return STATUS_SUCCESS;
}

void FilterControlContext::FreeSubscription(
    ClientList<NotificationSubscriber>::Entry* subscription) {
    subscriptions_.Remove(subscription, [this](NotificationSubscriber* subscriber) {
        host_->Notifiers().Unsubscribe(channel_, subscriber);
    });
}

// ---- direct video capture ----

NTSTATUS FilterControlContext::OpenCapture(ControlRequest& request) {
    ULONG64 handle = 0;
    if (!request.Payload(&handle))
        return STATUS_INVALID_PARAMETER;
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    KMutexGuard guard(mutex_);
    if (capture_.IsOpen())
        return STATUS_DEVICE_BUSY;
    PKEVENT event = nullptr;
    const NTSTATUS status = ReferenceClientEvent(handle, &event);
    return NT_SUCCESS(status) ? capture_.Open(event) : status;
}

NTSTATUS FilterControlContext::QueueCapture(ControlRequest& request) {
    control::CaptureRequest capture{};
    if (!request.Payload(&capture))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    return capture_.Request(capture, pinned_);
}

NTSTATUS FilterControlContext::CaptureResult(ControlRequest& request) {
    if (request.dataBytes < sizeof(control::CaptureResult))
        return STATUS_BUFFER_TOO_SMALL;
    control::CaptureResult result{};
    KMutexGuard guard(mutex_);
    const NTSTATUS status = capture_.Result(&result, pinned_);
    return NT_SUCCESS(status) ? request.Reply(result) : status;
}

NTSTATUS FilterControlContext::CloseCapture() {
    KMutexGuard guard(mutex_);
    if (!capture_.IsOpen())
        return STATUS_INVALID_DEVICE_STATE;
    capture_.Close(pinned_);
    return STATUS_SUCCESS;
}

// ---- pinned buffers ----

NTSTATUS FilterControlContext::PinBuffer(ControlRequest& request) {
    control::UserBufferPin pin{};
    if (!request.Payload(&pin))
        return STATUS_INVALID_PARAMETER;
    if (host_ == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    KMutexGuard guard(mutex_);
    return pinned_.Pin(*host_, pin.address, pin.bytes);
}

NTSTATUS FilterControlContext::UnpinBuffer(ControlRequest& request) {
    ULONG64 address = 0;
    if (!request.Payload(&address))
        return STATUS_INVALID_PARAMETER;
    KMutexGuard guard(mutex_);
    return pinned_.Unpin(address);
}

// ---- close ----

void FilterControlContext::ReleaseAll() {
    KMutexGuard guard(mutex_);
    capture_.Close(pinned_);
    audio_.Close();
    timers_.RemoveAll([this](TimerEntry* entry) { host_->ClockQueue().FreeEntry(entry); });
    subscriptions_.RemoveAll([this](NotificationSubscriber* subscriber) {
        host_->Notifiers().Unsubscribe(channel_, subscriber);
    });
    ReleaseImages();
    pinned_.UnpinAll();
}
