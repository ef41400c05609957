#include "driver/core/support/registry_access.h"

#include <cstddef>
#include <cstring>

#include "driver/core/support/object_name.h"
#include "driver/core/support/pool_tags.h"
#include "driver/core/support/wide_text.h"
#include "platform/kernel/pool.h"

namespace {

// Room the query asks for beyond the caller's capacity: the record's fixed part and then some.
constexpr ULONG kQuerySlack = 124;

NTSTATUS OpenOrCreate(HANDLE* key, PCWSTR path, ACCESS_MASK access, HANDLE root, bool create,
                      ULONG* disposition) {
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attributes;
    const NTSTATUS status = PrepareNamedOpen(key, path, root, &name, &attributes);
    if (!NT_SUCCESS(status))
        return status;
    if (create) {
        return ZwCreateKey(key, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           disposition);
    }
    return ZwOpenKey(key, access, &attributes);
}

}  // namespace

NTSTATUS RegistryOpenKey(HANDLE* key, PCWSTR path, ACCESS_MASK access, HANDLE root) {
    return OpenOrCreate(key, path, access, root, false, nullptr);
}

NTSTATUS RegistryCreateKey(HANDLE* key, PCWSTR path, ACCESS_MASK access, HANDLE root,
                           ULONG* disposition) {
    return OpenOrCreate(key, path, access, root, true, disposition);
}

NTSTATUS RegistryQueryValue(HANDLE key, PCWSTR name, PVOID data, ULONG capacity, ULONG* length,
                            ULONG* type) {
    if (key == nullptr || name == nullptr || (data == nullptr && capacity > 0) ||
        length == nullptr || type == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *length = 0;
    *type = REG_NONE;
    UNICODE_STRING valueName;
    NTSTATUS status = InitCountedString(&valueName, name);
    if (!NT_SUCCESS(status))
        return status;
    const ULONG64 bytes = ULONG64{capacity} + kQuerySlack;
    if (bytes > 0xFFFFFFFFu)
        return STATUS_INVALID_PARAMETER;
    auto* record = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(
        ExAllocatePoolWithTag(NonPagedPoolNx, bytes, kDriverPoolTag));
    if (record == nullptr)
        return STATUS_DRIVER_INTERNAL_ERROR;
    ULONG result = 0;
    status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, record,
                             static_cast<ULONG>(bytes), &result);
    if (NT_SUCCESS(status)) {
        *length = record->DataLength;
        *type = record->Type;
        if (record->DataLength > capacity) {
            status = STATUS_BUFFER_OVERFLOW;
        } else if (record->DataLength > 0) {
            std::memcpy(data, record->Data, record->DataLength);
        }
    } else if (status == STATUS_BUFFER_OVERFLOW) {
        // Only the fixed part came back: it tells the length.
        *length = record->DataLength;
        *type = record->Type;
    }
    ExFreePoolWithTag(record, kDriverPoolTag);
    return status;
}

NTSTATUS RegistryQueryDword(HANDLE key, PCWSTR name, ULONG* value) {
    if (key == nullptr || name == nullptr || value == nullptr)
        return STATUS_INVALID_PARAMETER;
    UNICODE_STRING valueName;
    NTSTATUS status = InitCountedString(&valueName, name);
    if (!NT_SUCCESS(status))
        return status;
    union {
        KEY_VALUE_PARTIAL_INFORMATION record;
        UCHAR bytes[offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + sizeof(ULONG)];
    } buffer{};
    ULONG result = 0;
    status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, &buffer, sizeof(buffer),
                             &result);
    if (status == STATUS_BUFFER_OVERFLOW)
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (!NT_SUCCESS(status))
        return status;
    if (buffer.record.DataLength != sizeof(ULONG))
        return STATUS_OBJECT_TYPE_MISMATCH;
    std::memcpy(value, buffer.record.Data, sizeof(ULONG));
    return STATUS_SUCCESS;
}

NTSTATUS RegistrySetValue(HANDLE key, PCWSTR name, ULONG type, const void* data, ULONG length) {
    if (key == nullptr || name == nullptr || (data == nullptr && length > 0))
        return STATUS_INVALID_PARAMETER;
    UNICODE_STRING valueName;
    NTSTATUS status = InitCountedString(&valueName, name);
    if (!NT_SUCCESS(status))
        return status;
    return ZwSetValueKey(key, &valueName, 0, type, const_cast<PVOID>(data), length);
}

NTSTATUS RegistrySetValues(HANDLE key, const RegistryValueWrite* writes, ULONG count) {
    if (key == nullptr || (writes == nullptr && count > 0))
        return STATUS_INVALID_PARAMETER;
    const SIZE_T bytes = SIZE_T{count} * (sizeof(QN_KEY_VALUE_ENTRY) + sizeof(UNICODE_STRING));
    if (count == 0)
        return STATUS_SUCCESS;
    auto* entries = static_cast<QN_KEY_VALUE_ENTRY*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, bytes, kDriverPoolTag));
    if (entries == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* names = reinterpret_cast<UNICODE_STRING*>(entries + count);
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < count && NT_SUCCESS(status); ++i) {
        const RegistryValueWrite& w = writes[i];
        if (w.name == nullptr || (!w.remove && w.data == nullptr && w.length > 0)) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        status = InitCountedString(&names[i], w.name);
        entries[i].ValueName = &names[i];
        entries[i].Type = w.type;
        entries[i].Data = const_cast<PVOID>(w.data);
        entries[i].DataSize = w.length;
        entries[i].Delete = w.remove ? TRUE : FALSE;
    }
    if (NT_SUCCESS(status))
        status = QnSetValuesKey(key, entries, count);
    ExFreePool(entries);
    return status;
}

NTSTATUS RegistryDeleteValue(HANDLE key, PCWSTR name) {
    if (key == nullptr || name == nullptr)
        return STATUS_INVALID_PARAMETER;
    UNICODE_STRING valueName;
    NTSTATUS status = InitCountedString(&valueName, name);
    if (!NT_SUCCESS(status))
        return status;
    return ZwDeleteValueKey(key, &valueName);
}

void RegistryCloseKey(HANDLE key) {
    if (key != nullptr)
        ZwClose(key);
}
