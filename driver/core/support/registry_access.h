// Registry access of the driver: keys by path, values by name. Every call needs PASSIVE_LEVEL;
// a null argument (handle, path, name or output) gives STATUS_INVALID_PARAMETER.
#pragma once

#include "platform/kernel/registry.h"

// Opens the key at `path`: absolute, or relative to `root` when one is given. Case-insensitive,
// a kernel handle.
NTSTATUS RegistryOpenKey(HANDLE* key, PCWSTR path, ACCESS_MASK access, HANDLE root = nullptr);
// Opens or creates the non-volatile key at `path` (whose parent must exist); `disposition`
// (optional) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
NTSTATUS RegistryCreateKey(HANDLE* key, PCWSTR path, ACCESS_MASK access, HANDLE root = nullptr,
                           ULONG* disposition = nullptr);
// Reads a value's data into `data` (`capacity` bytes), with its length and type. A value longer
// than `capacity` gives STATUS_BUFFER_OVERFLOW with nothing copied and `*length` set to the
// value's length. STATUS_DRIVER_INTERNAL_ERROR when no memory can be had for the query.
NTSTATUS RegistryQueryValue(HANDLE key, PCWSTR name, PVOID data, ULONG capacity, ULONG* length,
                            ULONG* type);
// Reads a value of exactly 4 bytes; STATUS_OBJECT_TYPE_MISMATCH for a value of another length.
NTSTATUS RegistryQueryDword(HANDLE key, PCWSTR name, ULONG* value);
// Writes a value. `data` may be null only for a zero length.
NTSTATUS RegistrySetValue(HANDLE key, PCWSTR name, ULONG type, const void* data, ULONG length);
NTSTATUS RegistryDeleteValue(HANDLE key, PCWSTR name);
// One value of a group written together: set to `type` and `data`, or removed.
struct RegistryValueWrite {
    PCWSTR name = nullptr;
    ULONG type = REG_NONE;
    const void* data = nullptr;
    ULONG length = 0;
    bool remove = false;
};
// Writes a group of values of one key as one change: all of them reach the registry, or none
// does. STATUS_INSUFFICIENT_RESOURCES without memory for the request.
NTSTATUS RegistrySetValues(HANDLE key, const RegistryValueWrite* writes, ULONG count);
// Closes a key handle; null is ignored.
void RegistryCloseKey(HANDLE key);
