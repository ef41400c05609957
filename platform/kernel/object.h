// Handles and object references.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

// Lets a driver name an object, open it and keep it alive. InitializeObjectAttributes fills the
// record that calls such as ZwOpenKey and ZwCreateKey take; the handle they give back is closed
// with ZwClose. ObReferenceObjectByHandle turns a handle into an object pointer, and that
// reference is given up with ObDereferenceObject, separately from closing the handle.
struct OBJECT_TYPE;
using POBJECT_TYPE = OBJECT_TYPE*;

inline constexpr ULONG OBJ_INHERIT = 0x00000002;
inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;
// Check the object's access against the requestor, not the kernel
// (platform/kernel/host/requestor.h).
inline constexpr ULONG OBJ_FORCE_ACCESS_CHECK = 0x00000400;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

// Stores the pointers as given and copies nothing, so the name's UNICODE_STRING and its buffer
// must stay valid until the call that takes the attributes has returned.
inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name,
                                       ULONG flags, HANDLE root, PVOID security) {
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = root;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = security;
    attributes->SecurityQualityOfService = nullptr;
}

struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
};
using POBJECT_HANDLE_INFORMATION = OBJECT_HANDLE_INFORMATION*;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                   POBJECT_TYPE objectType, char accessMode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION handleInformation);
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);
NTSTATUS ZwClose(HANDLE handle);
