/*
 * Creates event objects for ZwCreateEvent: a KEVENT wrapped in a kernel object and reached through
 * a handle.
 */
#include "platform/kernel/event_object.h"

#include "platform/kernel/src/kobject.h"

namespace {

class EventObject final : public plat::detail::KernelObject {
  public:
    EventObject(EVENT_TYPE type, BOOLEAN state) : KernelObject(plat::detail::ObjectKind::Event) {
        KeInitializeEvent(&event, type, state);
    }
    // Lets code that holds only the KernelObject base reach the KEVENT inside.
    void* Body() override { return &event; }

    KEVENT event{};
};

}  // namespace

NTSTATUS ZwCreateEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess,
                       POBJECT_ATTRIBUTES ObjectAttributes, EVENT_TYPE EventType,
                       BOOLEAN InitialState) {
    UNREFERENCED_PARAMETER(DesiredAccess);
    UNREFERENCED_PARAMETER(ObjectAttributes);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwCreateEvent");
    if (EventHandle == nullptr)
        return STATUS_INVALID_PARAMETER;
    // Tested before the allocation, so a bad type leaves the caller's handle variable unwritten
    // and nothing to release.
    if (EventType != NotificationEvent && EventType != SynchronizationEvent) {
        return STATUS_INVALID_PARAMETER;
    }
    auto* object = new EventObject(EventType, InitialState);
    *EventHandle = plat::detail::InsertHandle(object);  // the creation reference is the handle's
    return STATUS_SUCCESS;
}
