#include "driver/core/support/object_name.h"

#include "driver/core/support/wide_text.h"

NTSTATUS PrepareNamedOpen(HANDLE* handle, PCWSTR path, HANDLE root, UNICODE_STRING* name,
                          OBJECT_ATTRIBUTES* attributes) {
    if (handle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *handle = nullptr;
    if (path == nullptr)
        return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = InitCountedString(name, path);
    if (!NT_SUCCESS(status))
        return status;
    InitializeObjectAttributes(attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root,
                               nullptr);
    return STATUS_SUCCESS;
}
