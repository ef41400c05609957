// Device interfaces: named entry points of a device in a category, through which clients open
// its filters. A symbolic link reads "\??\<instance path with # for \>#{category}\<reference>";
// links compare without regard to case.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/object.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/ks/guid.h"

// Registers (or finds again) the interface of the physical device object in the category with
// the reference string (may be null). The link's buffer comes from the pool; free it with
// ExFreePool. A new interface starts disabled.
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject,
                                   const GUID* InterfaceClassGuid, PCUNICODE_STRING ReferenceString,
                                   PUNICODE_STRING SymbolicLinkName);

// Enables or disables an interface; clients enumerate and open only enabled ones.
NTSTATUS IoSetDeviceInterfaceState(PCUNICODE_STRING SymbolicLinkName, BOOLEAN Enable);

inline constexpr ULONG DEVICE_INTERFACE_INCLUDE_NONACTIVE = 0x00000001;

// The links of a category (of one physical device object, or of all when null) as a list of
// terminated strings ending with an empty one, in pool memory the caller frees with ExFreePool.
NTSTATUS IoGetDeviceInterfaces(const GUID* InterfaceClassGuid, PDEVICE_OBJECT PhysicalDeviceObject,
                               ULONG Flags, PWSTR* SymbolicLinkList);

// Opens (creating it when needed) the registry key of an interface, where values such as
// "FriendlyName" live. Close the handle with ZwClose.
NTSTATUS IoOpenDeviceInterfaceRegistryKey(PCUNICODE_STRING SymbolicLinkName,
                                          ACCESS_MASK DesiredAccess, PHANDLE DeviceInterfaceKey);
