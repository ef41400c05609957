// Events behind handles: what a client creates and hands to a driver in a request, and the driver
// references (ObReferenceObjectByHandle with ExEventObjectType) to signal it.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/object.h"

extern POBJECT_TYPE* ExEventObjectType;

// A new event under a new handle (close it with ZwClose); the object lives while a handle or a
// reference remains.
NTSTATUS ZwCreateEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess,
                       POBJECT_ATTRIBUTES ObjectAttributes, EVENT_TYPE EventType,
                       BOOLEAN InitialState);
